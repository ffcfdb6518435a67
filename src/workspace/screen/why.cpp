/*
 * Finds out why a line of a file is there and shows the answer in a dialog. why_facts locates the
 * repository, takes the line's origin from git blame, or builds one for an untracked file, and
 * settles on one of three answers: Uncommitted, Explained or Unexplained. WhyView::open hands
 * these facts to an entity that the dialog draws through render. Buttons that need the screen, and
 * links to files, go through ask, which closes the dialog and emits an event; reading the full
 * explanation and opening a web page leave it open. why_facts reads files and runs git before it
 * returns, while the full text is prepared in a background task.
 */
#include "workspace/screen/why.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "git/file_queries.h"
#include "git/runner.h"
#include "git/status.h"
#include "gui/services.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/markdown/view.h"
#include "kit/theme.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "remote/ssh.h"
#include "repo_views/agent_text_views.h"
#include "repo_views/explanation_view.h"
#include "review/markers.h"
#include "ui/time_labels.h"

namespace workspace {

namespace fs = std::filesystem;
using line_answer::Explained;
using line_answer::Uncommitted;
using line_answer::Unexplained;

namespace {

// Git blame gives a hash of zeros to a line that is not committed yet. The length is not checked,
// so 40 and 64 digits both work; an empty hash does not count as zeros.
bool all_zeros(std::string_view hash) { return !hash.empty() && hash.find_first_not_of('0') == std::string_view::npos; }

// The line of a file that git does not track, as the working tree has it.
std::optional<std::string> line_of_file(const fs::path& path, std::uint32_t line) {
    // A file of the working tree, of any kind an agent made it: a pipe is
    // refused, and a file past the bound is not read.
    auto read = platform::read_named_file(path, 64 * 1024 * 1024);
    if (!read) return std::nullopt;
    std::string_view rest = *read;
    for (std::uint32_t n = 1; !rest.empty(); ++n) {
        const std::size_t feed = rest.find('\n');
        std::string_view text = rest.substr(0, feed);
        // Without the test for npos, feed + 1 would wrap to 0 and hand back the same text, so a
        // number past the end would read as the last line.
        rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
        if (n == line) {
            // Files with CRLF endings keep the carriage return before the feed; it is no part of
            // the line's text.
            if (text.ends_with('\r')) text.remove_suffix(1);
            return std::string(text);
        }
    }
    return std::nullopt;
}

// Literal pathspecs keep names with * or [ from acting as patterns, and the double dash keeps a
// name from being read as an option. The command lists the index, so a file that is added but not
// yet committed counts as tracked. A git command that fails reads as not tracked.
bool tracked(const fs::path& root, const std::string& relative) {
    auto listed = git::git_output(root, {"--literal-pathspecs", "ls-files", "--", relative});
    return listed && !listed->empty();
}

// `file` inside `top`, component by component; none when it is not inside.
std::optional<fs::path> inside(const fs::path& file, const fs::path& top) {
    std::optional<fs::path> rest = platform::lexically_below(top, file);
    // An empty remainder names no file, so it counts as not inside.
    if (!rest || rest->empty()) return std::nullopt;
    return rest;
}

// Fills two independent halves, the chat turn that wrote the line and an explanation of the file's
// present state. Either may stay empty, and a failed lookup here leaves a gap instead of failing
// the whole answer.
Uncommitted uncommitted_answer(const store::StoreHandle& store, const store::Project& project, const LineFacts& facts,
                               const WhySources& sources) {
    Uncommitted answer;
    // The lookup is optional; without one the answer simply has no turn.
    if (sources.turn_that_wrote)
        answer.turn = sources.turn_that_wrote(store, project, facts.root, facts.path, facts.blame.text);
    std::vector<review::ExplainedFile> changes;
    // The whole list of changes with their hashes goes to the explanation lookup, not just this
    // file. If the status fails the list stays empty and the search below ends the answer early.
    if (auto status = git::status_with_hashes(facts.root))
        for (git::PathHash& f : *status) changes.push_back({.path = std::move(f.path), .blob = std::move(f.id)});
    auto current = std::find_if(changes.begin(), changes.end(),
                                [&](const review::ExplainedFile& f) { return f.path == facts.path; });
    // Without the file's present hash there is nothing to hold an explanation against.
    if (current == changes.end()) return answer;
    const review::ExplainedFile now = *current;
    auto found = review::explanations_for_changes(store, facts.root, changes, facts.path);
    // Only one that explained the file as it is now: an older one is of
    // other lines.
    if (!found.empty() && found.front().covers(now)) answer.explanation = std::move(found.front());
    return answer;
}

// Explained when the blamed commit has an explanation; otherwise Unexplained, with an explanation
// of the file as a hint if there is one. Only the lookup by commit can fail the answer as a whole.
base::Result<LineAnswer> committed_answer(const store::StoreHandle& store, const LineFacts& facts) {
    // Blame's own filename is the name the file had in that commit. For a line that came from
    // old.cpp in a file now called new.cpp, the current path would not match the commit. The
    // lookup by file further down uses the current path instead.
    auto of_commit =
        QM_TRY(review::explanations_of_commit(store, facts.root, facts.blame.commit, facts.blame.filename));
    if (of_commit.empty()) {
        Unexplained answer;
        if (auto of_file = review::explanations_of_file(store, facts.root, facts.path); !of_file.empty())
            answer.newest = std::move(of_file.front());
        return answer;
    }
    Explained answer{.explanation = std::move(of_commit.front())};
    // Stale means that at least one of the explained files has changed since. A newer explanation
    // is looked up only then and may not exist, so stale without newer is a normal state that
    // render words differently.
    answer.stale = !review::stale_files(facts.root, answer.explanation).empty();
    if (answer.stale) answer.newer = review::newer_explanation(store, facts.root, answer.explanation);
    return answer;
}

}  // namespace

// The zeros come either from blame, for an edited line of a tracked file, or from why_facts, for
// an untracked one.
bool LineFacts::committed() const { return !all_zeros(blame.commit); }

// The pointer leads into this object's answer, so it holds only while the facts live and the
// answer is not replaced. For Unexplained it is the file's newest explanation, which is not about
// the blamed commit. Null means there is nothing to read in full.
const review::ExplanationEntry* LineFacts::explanation() const {
    return std::visit(
        [](const auto& a) -> const review::ExplanationEntry* {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Explained>) return &a.explanation;
            if constexpr (std::is_same_v<A, Uncommitted>) return a.explanation ? &*a.explanation : nullptr;
            if constexpr (std::is_same_v<A, Unexplained>) return a.newest ? &*a.newest : nullptr;
        },
        answer);
}

// The order of the arguments does not matter: /a and /a/b nest, /a/b and /a/c do not. The paths
// are compared as written.
bool paths_nest(const fs::path& a, const fs::path& b) {
    return platform::lexically_holds(a, b) || platform::lexically_holds(b, a);
}

// The steps build on each other: the root is needed for the relative path, the path for blame, and
// blame for choosing the answer. A file without a folder, outside a repository or without the
// asked line ends in an error, not in partial facts.
base::Result<LineFacts> why_facts(const store::StoreHandle& store, const store::Project& project, const fs::path& file,
                                  std::uint32_t line, const WhySources& sources) {
    const fs::path folder = file.parent_path();
    // A bare name such as "a.txt" has an empty parent, and a root directory is its own parent;
    // neither gives a folder to start git in.
    if (folder.empty() || folder == file) return base::fail(base::Error("the file has no folder"));
    auto top = git::repo_root(folder);
    if (!top) return base::fail(base::Error("this file is not in a Git repository").with_cause(top.error()));
    LineFacts facts{.root = *top, .line = line == 0 ? 1 : line};
    facts.root_on_network_drive = remote::map_local_path(facts.root).has_value();
    // Both sides are resolved so that a symbolic link on the way does not make the file look as if
    // it lay outside. A path that cannot be resolved is used as given.
    const fs::path real_file = platform::canonical_path(file).value_or(file);
    const fs::path real_top = platform::canonical_path(facts.root).value_or(facts.root);
    auto relative = inside(real_file, real_top);
    // The second try covers a root whose resolved spelling differs from the file's while the one
    // git reported still matches.
    if (!relative) relative = inside(real_file, facts.root);
    if (!relative) return base::fail(base::Error("the file is outside its repository"));
    // Kept relative and with forward slashes, since this text is passed to git and compared with
    // the paths of its status list.
    facts.path = base::lossy_utf8(relative->generic_string());
    std::replace(facts.path.begin(), facts.path.end(), '\\', '/');

    if (!tracked(facts.root, facts.path)) {
        // Git blames no file it does not track; every line of a new file
        // is simply not committed yet.
        auto text = line_of_file(real_file, facts.line);
        // Reached for a line past the end of the file and for a file that could not be read.
        if (!text) return base::fail(base::Error("Git does not know this line"));
        // The zero hash makes committed() false, which sends the line down the uncommitted path
        // below. Author, summary and time stay blank because that answer does not draw them.
        facts.blame = git::LineOrigin{.commit = std::string(40, '0'),
                                      .author = {},
                                      .summary = {},
                                      .filename = facts.path,
                                      .text = std::move(*text),
                                      .author_time = 0};
    } else {
        auto origin = QM_TRY(git::blame_lines(facts.root, facts.path, facts.line));
        // An error from git has already been returned above; here blame ran but had no origin for
        // the line.
        if (!origin) return base::fail(base::Error("Git does not know this line"));
        facts.blame = std::move(*origin);
    }
    // Must come after blame is filled in, because committed() reads the hash from it. A tracked
    // file can take either path, depending on the line.
    if (!facts.committed()) {
        facts.answer = uncommitted_answer(store, project, facts, sources);
    } else {
        facts.answer = QM_TRY(committed_answer(store, facts));
    }
    return facts;
}

// Joins author, age and the first eight digits of the hash; a hash shorter than that is shown
// whole.
std::string commit_meta(const runtime::App& app, std::string_view commit, std::string_view author,
                        std::int64_t author_time) {
    return fmt::format("{} \u00b7 {} \u00b7 {}", author, ui::relative_time_label(app.clock(), author_time),
                       commit.substr(0, 8));
}

// The entity has to exist before the dialog, whose body draws it. The dialog's id is known only
// once it is open, so it is written back afterwards; ask needs it to close the right dialog. The
// body holds a strong handle, which keeps the view alive for as long as the body is kept.
runtime::Entity<WhyView> WhyView::open(LineFacts facts, gui::Window& window, runtime::App& app) {
    auto view = app.new_entity<WhyView>([&] { return WhyView{.facts = std::move(facts)}; });
    const std::uint64_t dialog =
        kit::open_dialog(window, kit::Dialog{.id = "why-dialog",
                                             .title = "Why is this here?",
                                             .body = [view](gui::Window&, runtime::App&) { return gui::view(view); },
                                             .width = gui::rem(40)});
    view.update(app, [&](WhyView& v, runtime::Context<WhyView>&) { v.dialog = dialog; });
    return view;
}

// The view carries out none of these requests itself: it closes its dialog and leaves the event to
// whoever subscribed.
void WhyView::ask(WhyViewEvent event, gui::Window& window, runtime::Context<WhyView>& cx) {
    window.close_dialog(dialog);
    cx.emit(std::move(event));
}

// Prepares the full text with its code references turned into links. Until that is done the dialog
// goes on showing the short form; setting full_text is what switches render over. Without an
// explanation it does nothing.
void WhyView::read_all(runtime::Context<WhyView>& cx) {
    const review::ExplanationEntry* shown = facts.explanation();
    if (!shown) return;
    // The root and the text are copied, so the background work does not touch the view. Keeping
    // the task in a member ties it to the view, and another press puts a new task in its place.
    lookup_task = cx.spawn([root = facts.root, markdown = shown->body](runtime::WeakEntity<WhyView> weak,
                                                                       runtime::App& a) -> runtime::Task<void> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto linking = a.background().spawn([root, markdown] { return review::link_code_references(root, markdown); });
        // The view may be gone when this resumes, so it is reached through the weak handle and the
        // result is then dropped.
        std::string linked = co_await std::move(linking);
        (void)weak.update(a, [&](WhyView& v, runtime::Context<WhyView>& vcx) {
            v.full_text = std::move(linked);
            // Without this the new text would wait for some other cause to redraw the dialog.
            vcx.notify();
        });
    });
}

// A target that parses as a file link is opened through ask, which closes the dialog; web links
// are tried only after that.
void WhyView::open_link(std::string_view target, gui::Window& window, runtime::Context<WhyView>& cx) {
    if (auto link = review::parse_file_link(target)) {
        std::optional<std::uint32_t> line;
        if (link->second && *link->second <= std::numeric_limits<std::uint32_t>::max())
            line = static_cast<std::uint32_t>(*link->second);
        ask(why_event::OpenFile{.path = facts.root / link->first, .line = line}, window, cx);
        return;
    }
    // Only web addresses reach the desktop; another kind of target is ignored. The length is
    // passed along because a string_view need not end in a null.
    if (target.starts_with("https://") || target.starts_with("http://"))
        (void)gui::services(cx.app()).desktop->open_url(
            QUrl(QString::fromUtf8(target.data(), qsizetype(target.size()))));
}

namespace {

// What the blocks of one drawing share. It holds references to the window and the app, so it must
// not outlive the render call; click handlers therefore capture the weak handle and not this
// object.
struct Drawing {
    gui::Window& window;
    runtime::App& app;
    runtime::WeakEntity<WhyView> weak;
    QColor muted;
    QColor border;

    // Makes a click handler that sends the event through ask. The handler keeps its own copy of
    // the event and passes on a copy at each click; once the view is gone a click does nothing.
    std::function<void(const gui::ClickEvent&, gui::Window&, runtime::App&)> asking(WhyViewEvent event) const {
        return [weak = weak, event = std::move(event)](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            weak.update_if_live(a, [&](WhyView& v, runtime::Context<WhyView>& vcx) { v.ask(event, w, vcx); });
        };
    }

    gui::Element asked_block(const review::Asked& asked, std::string_view label) const {
        auto block = gui::div().id("why-asked").flex_col().gap(gui::rem(0.25));
        block.child(gui::div()
                        .id("why-asked-in")
                        .text_xs()
                        .text_color(muted)
                        .child(fmt::format("{} \u201C{}\u201D with {}:", label, base::trim_unicode_space(asked.chat),
                                           base::trim_unicode_space(asked.agent))));
        const std::string_view request = base::trim_unicode_space(asked.request);
        // Shows at most the first 400 characters. The sizes differ only if something was cut, so a
        // request of exactly 400 characters gets no ellipsis, however many bytes it takes.
        std::string shown(base::first_chars(request, 400));
        if (shown.size() < request.size()) shown += "\u2026";
        block.child(gui::div()
                        .id("why-request")
                        .text_sm()
                        .whitespace_normal()
                        .min_w(gui::px(0))
                        .overflow_hidden()
                        .border_l(2)
                        .border_color(border)
                        .pl(gui::rem(0.5))
                        .child(std::move(shown)));
        // The button needs a session to open; without one the request is shown alone.
        if (asked.session)
            block.child(gui::div().flex_row().child(kit::button(window, "why-chat")
                                                        .icon("icons/message-square.svg")
                                                        .label("Open the chat")
                                                        .small()
                                                        .on_click(asking(why_event::OpenSession{*asked.session}))
                                                        .build()));
        return block;
    }

    // In full mode the title, the summary and the reading button are left out, because render puts
    // the whole text at the end of the dialog; the byline and the note stay in both modes.
    gui::Element explanation_block(bool full, const review::ExplanationEntry& e,
                                   std::optional<std::string> note) const {
        auto block = gui::div().id("why-explanation").flex_col().gap(gui::rem(0.375));
        if (!full) {
            block.child(
                gui::div().id("why-explanation-title").text_sm().font_semibold().whitespace_normal().child(e.title));
            block.child(gui::div()
                            .id("why-explanation-short")
                            .text_sm()
                            .whitespace_normal()
                            .child(review::in_short_summary(e.body)));
        }
        auto meta = gui::div().flex_row().flex_wrap().gap(gui::rem(0.5)).text_xs().text_color(muted);
        meta.child(gui::div().id("why-explanation-byline").child(repo_views::byline(app.clock(), e)));
        if (note)
            meta.child(gui::div()
                           .id("why-explanation-note")
                           .text_color(kit::color(app, "warning.background"))
                           .child(std::move(*note)));
        block.child(std::move(meta));
        if (!full)
            block.child(gui::div().flex_row().child(
                kit::button(window, "why-read")
                    .label("Read all of it")
                    .small()
                    .on_click([weak = weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                        weak.update_if_live(a, [](WhyView& v, runtime::Context<WhyView>& vcx) { v.read_all(vcx); });
                    })
                    .build()));
        return block;
    }

    // A subject without a value stands for the uncommitted changes, one with a value for that
    // commit, and the label follows it.
    gui::Element explain_button(const explain::ExplainSubject& subject) const {
        // Asked anew at each drawing. When no agent could do it, the button stays visible but
        // disabled, with the reason beside it.
        const bool can = explain::an_agent_could_explain();
        gui::Element row = gui::div().flex_row().items_center().gap(gui::rem(0.5));
        row.child(kit::button(window, "why-explain")
                      .icon("icons/sparkles.svg")
                      .label(subject ? "Explain this commit" : "Explain these changes")
                      .small()
                      .disabled(!can)
                      .on_click(asking(why_event::Explain{subject}))
                      .build());
        if (!can)
            row.child(gui::div()
                          .id("why-explain-no-agent")
                          .text_xs()
                          .text_color(muted)
                          .child(std::string(repo_views::no_agent_to_write)));
        return row;
    }
};

}  // namespace

// Draws the line itself, then the block for the kind of answer, then the full text once it is
// loaded. The outer element scrolls within a fixed height, so a long explanation does not stretch
// the dialog.
gui::Element WhyView::render(gui::Window& window, runtime::Context<WhyView>& cx) {
    runtime::App& app = cx;
    const Drawing d{.window = window,
                    .app = app,
                    .weak = cx.weak_entity(),
                    .muted = kit::color(app, "muted.foreground"),
                    .border = kit::color(app, "border")};
    const theme::AppliedTheme& theme = kit::active_theme(app);
    const bool full = full_text.has_value();

    auto root = gui::div().id("why-here").flex_col().gap(gui::rem(0.75)).max_h(gui::rem(32.5)).overflow_y_scroll();
    // The text is trimmed, which hides the line's indentation, and a very long line is cut after
    // three rows.
    root.child(
        gui::div()
            .id("why-line")
            .font_family(theme.mono_font_family.empty() ? "monospace" : theme.mono_font_family)
            .text_xs()
            .bg(kit::color(app, "muted.background"))
            .rounded(gui::px(theme.radius))
            .py(gui::rem(0.25))
            .px(gui::rem(0.5))
            .whitespace_normal()
            .line_clamp(3)
            .child(fmt::format("{}:{}  {}", facts.path, facts.line, base::trim_unicode_space(facts.blame.text))));

    auto body = gui::div().id("why-body").flex_col().gap(gui::rem(0.75));
    const git::LineOrigin& blame = facts.blame;
    // The branch is chosen at compile time for each alternative, with the last one taking
    // Unexplained. A new kind of answer would land there too and need the fields used in it.
    std::visit(
        [&]<class A>(const A& a) {
            if constexpr (std::is_same_v<A, Uncommitted>) {
                body.child(gui::div().id("why-state").text_sm().child("This line is not committed yet."));
                if (a.turn)
                    body.child(d.asked_block(*a.turn, "It was written in"));
                else
                    body.child(gui::div()
                                   .id("why-no-chat")
                                   .text_xs()
                                   .text_color(d.muted)
                                   .whitespace_normal()
                                   .child("No chat here shows an edit of this file: it was written by hand, in a "
                                          "terminal, or by an agent whose edits are not recorded."));
                if (a.explanation)
                    body.child(d.explanation_block(full, *a.explanation, std::nullopt));
                else
                    body.child(d.explain_button(std::nullopt));
            } else if constexpr (std::is_same_v<A, Explained>) {
                // No note while the explanation still fits the files; otherwise the note names the
                // newer explanation if one was found, or says only that parts changed.
                std::optional<std::string> note;
                if (a.stale)
                    note = a.newer ? fmt::format("Parts of this changed since. Newer: \u201C{}\u201D", a.newer->title)
                                   : std::string("Parts of this changed since it was written");
                body.child(d.explanation_block(full, a.explanation, std::move(note)));
                // Several requests may be recorded with an explanation; the last of them is shown.
                if (const auto asked = review::read_asked(a.explanation.asked); !asked.empty())
                    body.child(d.asked_block(asked.back(), "Asked for in"));
                body.child(gui::div()
                               .id("why-commit")
                               .text_xs()
                               .text_color(d.muted)
                               .whitespace_normal()
                               .child(fmt::format("From the commit \u201C{}\u201D ({})", blame.summary,
                                                  commit_meta(app, blame.commit, blame.author, blame.author_time))));
            } else {
                body.child(
                    gui::div()
                        .id("why-commit")
                        .flex_col()
                        .gap(gui::rem(0.125))
                        .child(gui::div().id("why-commit-title").text_sm().whitespace_normal().child(blame.summary))
                        .child(gui::div()
                                   .id("why-commit-meta")
                                   .text_xs()
                                   .text_color(d.muted)
                                   .child(commit_meta(app, blame.commit, blame.author, blame.author_time))));
                body.child(gui::div()
                               .id("why-state")
                               .text_sm()
                               .text_color(d.muted)
                               .child("Nobody has explained this change. Git only knows the above."));
                // The subject is the commit blamed for this line, so the request concerns that
                // commit and not the file's present state.
                body.child(d.explain_button(explain::CommitSubject{.hash = blame.commit, .title = blame.summary}));
                // The hint is about the file, so its label places it in time against the commit:
                // written at 200 for a commit authored at 100 reads "about a later change",
                // written at 50 reads "written before this change".
                if (a.newest)
                    body.child(gui::div()
                                   .id("why-newest")
                                   .flex_col()
                                   .gap(gui::rem(0.375))
                                   .pt(gui::rem(0.75))
                                   .border_t(1)
                                   .border_color(d.border)
                                   .child(gui::div()
                                              .id("why-newest-label")
                                              .text_xs()
                                              .text_color(d.muted)
                                              .child(fmt::format("The newest explanation of this file, {}:",
                                                                 a.newest->written > blame.author_time
                                                                     ? "about a later change"
                                                                     : "written before this change")))
                                   .child(d.explanation_block(full, *a.newest, std::nullopt)));
            }
        },
        facts.answer);
    // Moved in only now, after the visit has added its blocks to it.
    root.child(std::move(body));

    if (full_text) {
        kit::markdown::Hooks hooks;
        // Links in the text come back through open_link, which resolves file targets against the
        // repository root. The weak handle keeps the hook from holding on to the view.
        hooks.link = [weak = d.weak](std::string_view url, gui::Window& w, runtime::App& a) {
            weak.update_if_live(a, [&](WhyView& v, runtime::Context<WhyView>& vcx) { v.open_link(url, w, vcx); });
        };
        root.child(gui::div()
                       .id("why-full")
                       .pt(gui::rem(0.75))
                       .border_t(1)
                       .border_color(d.border)
                       .text_sm()
                       .child(repo_views::markdown_view(window, "why-full-text", *full_text, std::move(hooks))));
    }
    return root;
}

}  // namespace workspace
