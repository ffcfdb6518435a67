/*
 * Handlers here answer control calls about slide decks with a JSON object whose `text` is written
 * for an agent. Listing and comments finish within the call, while creation checks its arguments
 * first and leaves the waiting and the report to a spawned task. Where a call concerns a
 * workspace, `project_id` leads to its decks, and the app's Decks entity supplies the deck kind
 * that hands out live copies and changes comments. The registration function at the end makes the
 * handlers reachable by name.
 */
#include "slides_views/deck_methods.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "artifacts/hub.h"
#include "artifacts/library.h"
#include "base/shown_text.h"
#include "base/text.h"
#include "control/registry.h"
#include "slides/guide.h"
#include "slides/looks.h"
#include "slides_views/export_deck.h"

namespace slides_views {
namespace fs = std::filesystem;
using artifacts::Artifact;

namespace {

constexpr std::string_view no_slides = "this build has no slides";
constexpr std::string_view missing_project = "missing `project_id`";

std::string deck_name(const Artifact& deck) {
    return fmt::format("“{}” (deck `{}`)", deck.manifest.title, deck.manifest.id);
}

// Reads a slide number written as text. One leading plus is dropped by hand because from_chars
// does not accept it: "+3" and "3" give 3, while "+", "-3" and "3a" give none.
std::optional<std::uint64_t> slide_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Digits alone can still exceed 64 bits; from_chars then reports an error and the text counts
    // as no number.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::optional<std::string> numbered_slide(const std::vector<slides::SlideRef>& slides, std::uint64_t n) {
    // Zero has to be turned away before the subtraction, which would wrap around in an unsigned
    // type. With 3 slides, 3 gives the element at index 2 and 4 gives none.
    if (n == 0 || n > slides.size()) return std::nullopt;
    return slides[n - 1].file;
}

std::string text_argument(const base::Json& params, std::string_view key) {
    return base::json_string(params, key).value_or("");
}

base::Json text_answer(std::string text) {
    base::Json answer = base::Json::object();
    answer["text"] = std::move(text);
    return answer;
}

// A missing or blank `look` means "paper", returned without a search of the list. Otherwise the
// trimmed text is compared in lower case, so a look whose id held a capital could not be chosen.
base::Result<std::string> look_argument(const base::Json& params) {
    const std::string given(base::trim_unicode_space(text_argument(params, "look")));
    if (given.empty()) return std::string("paper");
    std::string ids;
    for (const slides::DeckLook& look : slides::deck_looks()) {
        if (base::ascii_lower(given) == look.id) return std::string(look.id);
        ids += fmt::format("{}{}", ids.empty() ? "" : ", ", look.id);
    }
    return base::fail(fmt::format("`look` is one of {}", ids));
}

// Second half of "deck.create": waits for the deck that create_method started, tells the Decks
// entity about it and words the answer. A failed creation returns before the event, so the views
// are not told of a deck that was not made.
runtime::Task<base::Result<base::Json>> create_report(Decks::Job<Artifact> made, std::int64_t project,
                                                      runtime::App& app) {
    base::Result<Artifact> outcome = co_await std::move(made);
    if (!outcome) co_return base::fail(std::move(outcome.error()));
    const Artifact deck = std::move(*outcome);
    if (auto decks = Decks::global(app))
        decks->update(app, [&](Decks& d, Decks::Cx& cx) {
            // The workspace notes the chat that made it and previews it.
            base::Json made = base::Json::object();
            made["made"] = {{"project", project}};
            cx.emit(DeckEvent{deck.manifest.id, std::move(made)});
            d.show_deck(deck.manifest.id, cx);
        });
    const std::size_t count = workspace_decks(project, app).size();
    std::string report = fmt::format(
        "Made the deck {}. Its files are in {}: deck.json lists the slides, deck.css is its look, each slide is a file "
        "of its own in slides/. You change these files without asking; every change shows to the user at once, "
        "beside this chat, and can be undone there. Read deck_guide once before you write slides, write them, then "
        "call deck_look to see what does not fit. The user opens the deck in its own window (Open in Slides) to "
        "change it by hand, present or export it.",
        deck_name(deck), artifacts::site_folder(deck).string());
    // The count is taken to include the new deck, hence the minus one: 3 speaks of "2 other
    // decks", 2 of "1 other deck", and 1 adds nothing.
    if (count > 1)
        report += fmt::format(
            " This workspace has {} other deck{}: the deck_ tools work on the one changed last unless `deck` names one "
            "(deck_list shows them).",
            count - 1, count - 1 == 1 ? "" : "s");
    base::Json answer = text_answer(std::move(report));
    answer["id"] = deck.manifest.id;
    co_return answer;
}

// The checks run before the creation starts, so a refused call leaves no deck behind. A refusal is
// a reply already finished; an accepted call gives one that ends when create_report does.
control::MethodReply create_method(const base::Json& params, runtime::App& app) {
    using Reply = base::Result<base::Json>;
    const auto refuse = [](std::string message) { return control::MethodReply::ready(Reply(base::fail(message))); };
    const auto project = project_of(params);
    if (!project) return refuse(std::string(missing_project));
    auto decks = Decks::global(app);
    if (!decks) return refuse(std::string(no_slides));
    // A chat that belongs to one deck may not make another: resolve_deck would keep choosing the
    // chat's own deck, and the new one could not be reached from here.
    if (auto own = deck_beside_chat(*project, app))
        return refuse(
            fmt::format("this chat is the deck “{}”'s own: write its slides (deck_guide says how). Another "
                        "deck is made under {} → Artifacts → Slides, or from a workspace's chat.",
                        own->manifest.title, product_name));
    const auto host = artifacts::Hub::global(app);
    const auto workspace = host && host->project ? host->project(*project, app) : std::nullopt;
    if (!workspace) return refuse("this chat has no workspace to make a deck for");
    const std::string title = artifacts::collapsed_title(text_argument(params, "title"));
    if (title.empty()) return refuse("`title` is required: what the deck is called (the user can rename it)");
    // Named in the user's lists and tabs as sent: nothing in it may draw
    // otherwise than it reads.
    if (auto problem = base::shown_line_problem(title, {.characters = 120})) return refuse("the title " + *problem);
    auto look = look_argument(params);
    if (!look) return refuse(std::move(look.error()).with_causes());
    // The folder is the workspace's first, or an empty path when it has none, since front() may
    // not be called on an empty list.
    artifacts::Source source{*project, workspace->first,
                             workspace->second.empty() ? fs::path() : workspace->second.front()};
    auto made =
        decks->update(app, [&](Decks& d, Decks::Cx& cx) { return d.create(title, *look, std::move(source), cx); });
    // The task owns the pending creation and a copy of the project number. It holds nothing that
    // refers to `params`, which may be gone by the time the creation ends.
    return app.spawn([made = std::move(made), project = *project](runtime::App& app) mutable -> control::MethodReply {
        co_return co_await create_report(std::move(made), project, app);
    });
}

}  // namespace

std::optional<std::int64_t> project_of(const base::Json& params) { return base::json_i64(params, "project_id"); }

std::vector<Artifact> workspace_decks(std::int64_t project, runtime::App& app) {
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return {};
    std::vector<Artifact> decks;
    // A deck without a source belongs to no workspace, and testing for the source first keeps the
    // project comparison from reading an empty one.
    for (const Artifact& a : entity->read(app).list())
        if (a.manifest.kind == "slides" && a.manifest.source && a.manifest.source->project == project)
            decks.push_back(a);
    // The first element matters beyond display: resolve_deck takes it when no deck is named and
    // list_method marks it as the default, so both depend on this order.
    std::ranges::stable_sort(
        decks, [](const Artifact& a, const Artifact& b) { return a.manifest.updated > b.manifest.updated; });
    return decks;
}

std::optional<Artifact> deck_beside_chat(std::int64_t project, runtime::App& app) {
    return artifacts::Hub::in_project_folders("slides", project, app);
}

base::Result<ResolvedDeck> resolve_deck(const base::Json& params, runtime::App& app) {
    const auto project = project_of(params);
    if (!project) return base::fail(std::string(missing_project));
    auto decks = Decks::global(app);
    if (!decks) return base::fail(std::string(no_slides));
    // The chat's own deck wins before `deck` is even read, so a name given in such a chat has no
    // effect.
    std::optional<Artifact> found = deck_beside_chat(*project, app);
    if (!found) {
        const std::vector<Artifact> list = workspace_decks(*project, app);
        const std::string wanted(base::trim_unicode_space(text_argument(params, "deck")));
        if (wanted.empty()) {
            if (list.empty())
                return base::fail(fmt::format(
                    "this workspace has no deck yet. Make one with deck_create (a title is enough); the deck_ tools "
                    "then work on it. (A deck made under {} → Artifacts → Slides has a chat of its own.)",
                    product_name));
            found = list.front();
        } else {
            if (list.empty()) return base::fail("this workspace has no deck yet: make one with deck_create");
            found = artifacts::pick_by_name(list, wanted);
            if (!found) {
                std::string names;
                for (const Artifact& a : list) names += fmt::format("{}{}", names.empty() ? "" : ", ", deck_name(a));
                return base::fail(fmt::format("this workspace has no deck “{}”. Its decks: {}.", wanted, names));
            }
        }
    }
    const std::shared_ptr<slides::DeckKind> kind = decks->read(app).kind();
    std::shared_ptr<slides::LiveDeck> live = kind->live_deck(found->manifest.id, found->folder);
    // The live copy may lag behind files edited outside the program. Refreshing before the caller
    // reads or changes anything, and announcing what changed, keeps open pages and the caller on
    // the same content; with no change nothing is announced.
    if (auto change = slides::refresh_deck_files(*live))
        kind->announce_deck_change(found->manifest.id, *change, "outside");
    return ResolvedDeck{std::move(*found), *decks, std::move(live)};
}

std::optional<std::string> pick_slide(const std::vector<slides::SlideRef>& slides, const base::Json& value) {
    // Unsigned values are taken first, as a number above the signed 64-bit range would not survive
    // the signed branch. A floating-point value such as 2.0 fits neither branch and ends as none.
    if (value.is_number_unsigned()) return numbered_slide(slides, value.get<std::uint64_t>());
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n < 0 ? std::nullopt : numbered_slide(slides, static_cast<std::uint64_t>(n));
    }
    if (!value.is_string()) return std::nullopt;
    const std::string text(base::trim_unicode_space(value.get_ref<const std::string&>()));
    // Text that reads as a number is only ever a position: with 5 slides "12" gives none even if
    // slides/12.html exists, while "slides/12" reaches that file.
    if (auto n = slide_number(text)) return numbered_slide(slides, *n);
    // "slides/cover" finds slides/cover.html as "cover" does.
    const std::string names[] = {text, fmt::format("slides/{}", text), fmt::format("slides/{}.html", text),
                                 fmt::format("{}.html", text)};
    for (const slides::SlideRef& slide : slides)
        if (std::ranges::find(names, slide.file) != std::end(names)) return slide.file;
    return std::nullopt;
}

base::Result<base::Json> list_method(const base::Json& params, runtime::App& app) {
    const auto project = project_of(params);
    if (!project) return base::fail(std::string(missing_project));
    std::vector<Artifact> list;
    if (auto own = deck_beside_chat(*project, app))
        list.push_back(std::move(*own));
    else
        list = workspace_decks(*project, app);
    if (list.empty()) return text_answer("This workspace has no deck yet. deck_create makes one.");
    auto decks = Decks::global(app);
    if (!decks) return base::fail(std::string(no_slides));
    const std::shared_ptr<slides::DeckKind> kind = decks->read(app).kind();
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Artifact& deck = list[i];
        const std::size_t count = slides::read_deck_json(*kind->live_deck(deck.manifest.id, deck.folder)).slides.size();
        // A line starts like "1. “Plan” (deck `d1`), 4 slides, in" and ends with the folder. The
        // note about the default is left off a single deck, where there is nothing to choose.
        text += fmt::format("{}. {}, {} slide{}, in {}{}\n", i + 1, deck_name(deck), count, count == 1 ? "" : "s",
                            artifacts::site_folder(deck).string(),
                            i == 0 && list.size() > 1
                                ? " (changed last: the deck_ tools work on this one unless `deck` names another)"
                                : "");
    }
    return text_answer(std::string(base::trim_unicode_space_end(text)));
}

base::Result<base::Json> comments_method(const base::Json& params, runtime::App& app) {
    const ResolvedDeck deck = QM_TRY(resolve_deck(params, app));
    const std::string op = base::json_string(params, "op").value_or("list");
    const std::string id = text_argument(params, "id");
    const std::string text(base::trim_unicode_space(text_argument(params, "text")));
    const std::string given_author = text_argument(params, "author");
    // Trimming only decides whether an author was given: a blank one becomes "Agent", any other is
    // passed on with its spaces as sent.
    const std::string author = base::trim_unicode_space(given_author).empty() ? std::string("Agent") : given_author;
    const std::shared_ptr<slides::DeckKind> kind = deck.decks.read(app).kind();
    // Replying and resolving both write through this helper, with the same deck and author, and an
    // error from change_comments goes back to the branch that called.
    const auto change = [&](base::Json operation) -> base::Result<void> {
        QM_TRY(kind->change_comments(deck.artifact.manifest.id, deck.artifact.folder, operation, author));
        return {};
    };
    const auto reply = [&]() {
        base::Json operation = base::Json::object();
        operation["op"] = "reply";
        operation["id"] = id;
        operation["text"] = text;
        return change(std::move(operation));
    };
    if (op == "list") {
        const std::vector<slides::Comment> comments = slides::read_comments(deck.artifact.folder);
        if (comments.empty()) return text_answer("The deck has no comments.");
        // With 5 comments of which 2 are resolved, the head line says "3 open, 2 resolved." and
        // the three open ones follow; resolved ones are counted but not written out.
        const auto open = std::ranges::count_if(comments, [](const slides::Comment& c) { return !c.resolved; });
        std::string listing =
            fmt::format("{} open, {} resolved.\n", open, static_cast<std::ptrdiff_t>(comments.size()) - open);
        for (const slides::Comment& comment : comments)
            if (!comment.resolved) listing += slides::comment_line(comment);
        return text_answer(std::move(listing));
    }
    if (op == "reply") {
        if (text.empty()) return base::fail("`text` is required: what you answer");
        QM_TRY(reply());
        return text_answer(fmt::format("Answered {}.", id));
    }
    if (op == "resolve") {
        // The answer is optional here and written first; if it fails, the method returns before
        // the comment is marked resolved.
        if (!text.empty()) QM_TRY(reply());
        base::Json operation = base::Json::object();
        operation["op"] = "resolve";
        operation["id"] = id;
        operation["resolved"] = true;
        QM_TRY(change(std::move(operation)));
        return text_answer(fmt::format("Resolved {}.", id));
    }
    return base::fail(fmt::format("deck_comments takes list, reply and resolve, not `{}`", op));
}

void register_deck_methods(runtime::App& app) {
    using control::ControlRegistry;
    using control::MethodKind;
    ControlRegistry::register_method(app, "deck.guide", MethodKind::Immediate,
                                     control::immediate_handler([](const base::Json&, runtime::App&) {
                                         return base::Result<base::Json>(text_answer(slides::deck_guide_text()));
                                     }));
    // A deferred handler gives a reply that may finish later, an immediate one its result at once,
    // so the method kind and the wrapper have to be changed together.
    ControlRegistry::register_method(
        app, "deck.look", MethodKind::Deferred,
        control::deferred_handler([](base::Json params, runtime::App& app) { return look_method(params, app); }));
    ControlRegistry::register_method(app, "deck.comments", MethodKind::Immediate,
                                     control::immediate_handler(comments_method));
    register_export_method(app);
    register_import_method(app);
    ControlRegistry::register_method(
        app, "deck.create", MethodKind::Deferred,
        control::deferred_handler([](base::Json params, runtime::App& app) { return create_method(params, app); }));
    ControlRegistry::register_method(app, "deck.list", MethodKind::Immediate, control::immediate_handler(list_method));
}

}  // namespace slides_views
