#include "workspace/root/unkept_quit.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/log.h"
#include "base/utf8.h"
#include "documents/file_view/file_view.h"
#include "documents/kept_copies.h"
#include "kit/dialog.h"
#include "store/kept_beside.h"
#include "store/kept_typing.h"
#include "workspace/app/app_actions.h"
#include "workspace/app_state.h"
#include "workspace/root/listed.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

// One question at a time; a quit asked for again while it is open waits
// for its answer.
struct UnkeptQuitQuestion {
    bool asking = false;
    // Whether the keeper's file would be taken now, tried off the UI thread
    // before the question: when it would, the text is handed over instead,
    // as at an ending nobody answers, and nothing is lost to ask about.
    bool trying = false;
    std::optional<base::Result<void>> tried;
    // What the documents' keys held before the hand-over (a text an earlier
    // start could not put back), which a cancelled quit puts back in its place.
    std::map<std::string, store::TypedFields, std::less<>> kept_before;
    std::set<std::string, std::less<>> ours_before;
    bool handed_over = false;
};

// The keys this run has kept documents under: a keep touches only these and
// those of the documents it keeps, never a text an earlier start left.
struct OursUnkept {
    std::set<std::string, std::less<>> keys;
};

std::set<std::string, std::less<>> our_unkept_keys(const runtime::App& app) {
    const auto* ours = app.try_global<OursUnkept>();
    return ours ? ours->keys : std::set<std::string, std::less<>>{};
}

constexpr std::string_view question_id = unkept_quit_question;

// Room for the records around the texts.
constexpr std::size_t kept_documents_room = 4096;

// Each unkept document's text by its key.
std::map<std::string, std::string, std::less<>> unkept_document_texts(runtime::App& app);

// The quit goes on without asking once the text is the keeper's; a later
// question cancelled takes it back, or the next start would put back
// changes the user went on with.
void hand_over_unkept_documents(runtime::App& app) {
    const std::set<std::string, std::less<>> ours = our_unkept_keys(app);
    keep_unkept_documents(app);
    app.update_global<UnkeptQuitQuestion>([&](UnkeptQuitQuestion& q) {
        q.tried.reset();
        q.handed_over = true;
        q.ours_before = ours;
    });
    mark_quit_answered(app, question_id);
}

void take_back_unkept_documents(runtime::App& app) {
    if (!app.has_global<UnkeptQuitQuestion>()) return;
    const auto* state = app.try_global<AppState>();
    std::optional<std::map<std::string, store::TypedFields, std::less<>>> before;
    std::set<std::string, std::less<>> ours_before;
    app.update_global<UnkeptQuitQuestion>([&](UnkeptQuitQuestion& q) {
        q.tried.reset();
        if (std::exchange(q.handed_over, false)) {
            before = std::exchange(q.kept_before, {});
            ours_before = std::exchange(q.ours_before, {});
        }
    });
    if (!before || !state) return;
    // Each key the hand-over touched (kept, or let go) holds again what it
    // held before it.
    std::set<std::string, std::less<>> touched = our_unkept_keys(app);
    touched.insert(ours_before.begin(), ours_before.end());
    for (const std::string& key : touched) {
        auto held = before->find(key);
        store::keep_typed(state->store(), key, held == before->end() ? store::TypedFields{} : held->second);
    }
    app.set_global(OursUnkept{.keys = std::move(ours_before)});
}

// None while the try runs; the quit is walked again once it answered.
std::optional<base::Result<void>> keeping_tried(runtime::App& app, std::size_t bytes, std::vector<std::string> keys) {
    if (const UnkeptQuitQuestion& q = app.global<UnkeptQuitQuestion>(); q.tried) return q.tried;
    if (app.global<UnkeptQuitQuestion>().trying) return std::nullopt;
    const auto* state = app.try_global<AppState>();
    if (!state) return base::Result<void>{};
    app.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) { q.trying = true; });
    app.spawn([store = state->store(), bytes, keys = std::move(keys)](runtime::App& a) -> runtime::Task<void> {
           auto trying = a.background().spawn([store, bytes, keys] {
               std::map<std::string, store::TypedFields, std::less<>> kept;
               for (const std::string& key : keys) kept.emplace(key, store::kept_typed(store, key));
               return std::pair(store::try_keeping_beside(store, bytes), std::move(kept));
           });
           auto [tried, kept] = co_await std::move(trying);
           a.update_global<UnkeptQuitQuestion>([&](UnkeptQuitQuestion& q) {
               q.trying = false;
               q.tried = std::move(tried);
               q.kept_before = std::move(kept);
           });
           end_program(a, Ending::Asked);
       })
        .detach();
    return std::nullopt;
}

}  // namespace

bool may_quit_losing_unkept(runtime::App& app) {
    const std::vector<runtime::Entity<documents::FileView>> unkept = documents::unkept_documents(app);
    if (unkept.empty() || was_answered(app, question_id)) return true;
    // With no window to ask in there is nobody to answer: the quit goes on.
    const std::optional<OpenWindow> main = main_window(app);
    if (!main || !main->window) return true;
    if (!app.has_global<UnkeptQuitQuestion>()) app.set_global(UnkeptQuitQuestion{});
    if (app.global<UnkeptQuitQuestion>().asking) {
        main->window->activate();
        return false;
    }
    std::size_t bytes = kept_documents_room;
    // What a hand-over would touch: these documents' keys, and those this
    // run kept before.
    std::set<std::string, std::less<>> touched = our_unkept_keys(app);
    for (const auto& [key, text] : unkept_document_texts(app)) {
        bytes += text.size();
        touched.insert(key);
    }
    const std::optional<base::Result<void>> tried =
        keeping_tried(app, bytes, std::vector<std::string>(touched.begin(), touched.end()));
    if (!tried) return false;
    if (tried->has_value()) {
        hand_over_unkept_documents(app);
        return true;
    }
    std::vector<std::string> names;
    std::string reason;
    for (const auto& view : unkept) {
        const documents::FileView& v = view.read(app);
        names.push_back(v.identifying_path());
        if (reason.empty() && v.unkept_reason()) reason = *v.unkept_reason();
    }
    // Asked afresh at the next quit: the disk may have room by then.
    app.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) { q.tried.reset(); });
    app.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) { q.asking = true; });
    const std::function<void(runtime::App&)> answered = [](runtime::App& a) {
        a.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) { q.asking = false; });
    };
    confirm_quit(app, *main->window,
                 QuitQuestion{.id = std::string(question_id),
                              .title = "Quit without saving?",
                              .message = "The unsaved changes to " + listed(names) +
                                         " could not be kept for the next start, so quitting loses them. " + reason,
                              .on_quit =
                                  [answered](runtime::App& a) {
                                      answered(a);
                                      // The questions after this one, and the pages' settling, still come.
                                      quit_answered(a, question_id);
                                  },
                              .on_stay = answered});
    return false;
}

void install_unkept_quit_question(runtime::App& app) {
    std::function<bool(runtime::App&)> before;
    if (const auto* check = app.try_global<QuitCheck>()) before = check->may_quit;
    app.set_global(QuitCheck{.may_quit = [before](runtime::App& a) {
        if (before && !before(a)) return false;
        return may_quit_losing_unkept(a);
    }});
    when_quit_cancelled(app, take_back_unkept_documents);
    // Every ending, asked or not, comes here once no window takes more
    // typing: what no kept copy holds then (refused, or not written yet, or
    // typed after the hand-over while a later question was up) goes to the
    // keeper. Only what the user chose to lose at a question stays lost.
    keep_as_the_keeping_starts(app, [](runtime::App& a) {
        const auto* q = a.try_global<UnkeptQuitQuestion>();
        const bool let_go = was_answered(a, question_id) && !(q && q->handed_over);
        if (!let_go) keep_unkept_documents(a);
    });
}

namespace {

struct KeptDocument {
    std::filesystem::path path;
    std::filesystem::path folder;
    std::string text;
};

// A path is bytes: kept so that one that is not UTF-8 comes back whole.
std::string kept_document_text(const documents::FileView& view, std::string text) {
    base::Json kept = base::Json::object();
    kept["path"] = base::base64_encode(std::string_view(view.path().native()));
    kept["folder"] = base::base64_encode(std::string_view(view.kept_copies().folder().native()));
    kept["text"] = std::move(text);
    return base::to_json_text(kept);
}

base::Result<std::filesystem::path> absolute_path_in(const base::Json& json, std::string_view name) {
    const std::optional<std::string> text = base::json_string(json, name);
    if (!text) return base::fail(fmt::format("it names no {}", name));
    std::string bytes = QM_TRY(base::base64_decode(*text));
    if (bytes.empty() || bytes.front() != '/') return base::fail(fmt::format("its {} is no absolute path", name));
    return std::filesystem::path(std::move(bytes));
}

base::Result<KeptDocument> read_kept_document(std::string_view text) {
    const base::Json json = QM_TRY(base::parse_json(text));
    if (!json.is_object()) return base::fail("it is no JSON object");
    std::optional<std::string> body = base::json_string(json, "text");
    if (!body) return base::fail("it holds no text");
    std::filesystem::path path = QM_TRY(absolute_path_in(json, "path"));
    std::filesystem::path folder = QM_TRY(absolute_path_in(json, "folder"));
    return KeptDocument{.path = std::move(path), .folder = std::move(folder), .text = std::move(*body)};
}

}  // namespace

namespace {

// A document's own key: its path and the folder of its copies, so that a
// keep replaces only its own text.
std::string unkept_document_key_of(const std::filesystem::path& folder, const std::filesystem::path& path) {
    std::string identity(folder.native());
    identity.push_back('\0');
    identity += path.native();
    return fmt::format("{}{:016x}", unkept_document_prefix, documents::fnv1a_64(identity));
}

std::string unkept_document_key(const documents::FileView& view) {
    return unkept_document_key_of(view.kept_copies().folder(), view.path());
}

std::map<std::string, std::string, std::less<>> unkept_document_texts(runtime::App& app) {
    std::map<std::string, std::string, std::less<>> texts;
    for (const auto& entity : documents::uncopied_documents(app)) {
        const documents::FileView& view = entity.read(app);
        texts.emplace(unkept_document_key(view), kept_document_text(view, view.editor().read(app).text().to_string()));
    }
    return texts;
}

}  // namespace

void keep_unkept_documents(runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    if (!state) return;
    std::map<std::string, std::string, std::less<>> texts = unkept_document_texts(app);
    for (const auto& entity : documents::uncopied_documents(app))
        QM_INFO("keeping the unsaved changes of {}, which no kept copy holds",
                base::lossy_utf8(entity.read(app).path().native()));
    // A document this run kept that has a copy again, or was saved or
    // closed, has its text let go; every other key (a copy an earlier start
    // could not write) stays as it is for the next.
    for (const std::string& key : our_unkept_keys(app))
        if (!texts.contains(key)) store::forget_typed(state->store(), key);
    OursUnkept ours;
    for (auto& [key, text] : texts) {
        ours.keys.insert(key);
        store::keep_typed(state->store(), key, {{std::string(unkept_document_field), std::move(text)}});
    }
    app.set_global(std::move(ours));
}

store::TypedFields kept_unkept_documents(const store::StoreHandle& store) {
    store::TypedFields kept;
    for (const std::string& key : store::kept_typed_keys(store, unkept_document_prefix)) {
        const store::TypedFields fields = store::kept_typed(store, key);
        if (auto text = fields.find(unkept_document_field); text != fields.end()) kept.emplace(key, text->second);
    }
    return kept;
}

void put_back_unkept_documents(const store::StoreHandle& store) {
    // Those an older version kept together under one key, which goes once
    // each is put back or kept under its own, then the texts as this program
    // keeps them, each under its document's key: newer, so put back last.
    std::vector<std::pair<std::optional<std::string>, std::string>> kept;
    const store::TypedFields together = store::kept_typed(store, unkept_documents_key);
    const store::TypedFields own = kept_unkept_documents(store);
    for (const auto& [field, text] : together) kept.emplace_back(std::nullopt, text);
    for (const auto& [key, text] : own) kept.emplace_back(key, text);
    for (const auto& [key, text] : kept) {
        auto document = read_kept_document(text);
        if (!document) {
            QM_WARN("unsaved changes kept when Quillmarch last ended do not read, and are let go: {}",
                    document.error().with_causes());
            if (key) store::forget_typed(store, *key);
            continue;
        }
        const documents::KeptCopies copies(document->folder);
        if (auto written = copies.keep(document->path, document->text); !written) {
            QM_WARN(
                "the unsaved changes of {} kept when Quillmarch last ended could not be put back, and stay kept: {}",
                base::lossy_utf8(document->path.native()), written.error().with_causes());
            // Under its own key, unless a newer text has that key already.
            if (std::string own_key = unkept_document_key_of(document->folder, document->path);
                !key && !own.contains(own_key))
                store::keep_typed(store, std::move(own_key), {{std::string(unkept_document_field), text}});
            continue;
        }
        if (key) store::forget_typed(store, *key);
    }
    if (!together.empty()) store::forget_typed(store, std::string(unkept_documents_key));
}

}  // namespace workspace
