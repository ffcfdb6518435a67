/*
 * Finds the explanation that fits a folder's uncommitted work or one commit, draws it or the offer
 * to have one written, and moves it into and out of the repository as a file. Drawing drives the
 * loading: `render` starts `find_explanation` on a background thread, and `apply` brings the
 * result back, picks the state and asks for another drawing. "Add to commit" and "Take out" also
 * run their git and file work in the background, and both end in `finish_commit_change`, which
 * asks for a fresh load. Asking for an explanation only emits an event, so the owner of the view
 * has to answer it and report progress through the setters.
 */
#include "repo_views/explanation_view.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "git/file_queries.h"
#include "git/runner.h"
#include "git/status.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/markdown/view.h"
#include "kit/theme.h"
#include "platform/folder_entries.h"
#include "platform/remove_beneath.h"
#include "platform/root.h"
#include "remote/ssh.h"
#include "repo_views/agent_text_views.h"
#include "review/explanation_files.h"
#include "review/markers.h"
#include "store/records.h"
#include "ui/copy_notice.h"
#include "ui/loader.h"
#include "ui/time_labels.h"
#include "ui/tip.h"

namespace repo_views {

namespace fs = std::filesystem;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

// The length is tested first, which keeps the index of the slash in range. The slash itself keeps
// out siblings whose name merely starts the same way: for a folder "x/notes", "x/notes/a.md" is
// inside while "x/notes-old/a.md" and "x/notes" itself are not.
bool in_explanations_folder(std::string_view path) {
    return path.size() > review::explanations_dir.size() && path.starts_with(review::explanations_dir) &&
           path[review::explanations_dir.size()] == '/';
}

std::string files_word(std::size_t n) { return n == 1 ? "file" : "files"; }

// Committer time of the last commit in Unix seconds, or 0 when git fails or prints anything but
// one whole number. With 0, the age test in `find_for_changes` lets any explanation with a
// non-negative time through, as in a repository that has no commit yet.
std::int64_t head_time(const fs::path& top) {
    auto out = git::git_output(top, {"log", "-1", "--format=%ct"});
    if (!out) return 0;
    std::string_view text = base::trim_unicode_space(*out);
    // `from_chars` takes a minus sign but no plus, so a plus is dropped by hand.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach the end of the text: "1700000000" is taken, while "1700000000 x"
    // parses its first part and still gives 0.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value : 0;
}

// The pairs of one list missing from the other, both ways: a file edited
// since counts with its old pair and its new one.
std::size_t pairs_apart(const std::vector<review::ExplainedFile>& now, const std::vector<review::ExplainedFile>& then) {
    // Sets make the order of the lists and repeated pairs irrelevant. With now {a:2, b:5} and then
    // {a:1, b:5}, a:2 is missing from the old list and a:1 from the new one, so the answer is 2,
    // although one file was edited.
    std::set<review::ExplainedFile> a(now.begin(), now.end());
    std::set<review::ExplainedFile> b(then.begin(), then.end());
    std::size_t apart = 0;
    for (const auto& f : a) apart += b.contains(f) ? 0 : 1;
    for (const auto& f : b) apart += a.contains(f) ? 0 : 1;
    return apart;
}

using ChangedNow = base::Result<std::vector<git::PathHash>>;

// Tries the explanations that match the current changes first and falls back to the newest one
// written for these paths. Files in the shared explanations' folder are left out of the changes,
// or sharing an explanation would itself count as work that moved on. A status that could not be
// read is treated like a folder without changes.
void find_for_changes(const fs::path& top, const store::StoreHandle& store, FoundExplanation& found, ChangedNow now) {
    std::vector<review::ExplainedFile> changes;
    if (now)
        for (git::PathHash& f : *now)
            if (!in_explanations_folder(f.path))
                changes.push_back({.path = std::move(f.path), .blob = std::move(f.id)});
    // Without changes there is nothing to match, so `found` keeps no explanation and the view
    // offers to write one.
    if (changes.empty()) return;
    if (auto best = review::explanations_for_changes(store, top, changes, std::nullopt); !best.empty()) {
        found.explanation = std::move(best.front());
    } else if (auto newest = review::newest_explanation_of_paths(store, top, changes)) {
        // One of these files' histories, unless the last commit came after it.
        if (newest->written >= head_time(top)) found.explanation = std::move(*newest);
    }
    // Counted for either source, so even the best match carries a stale mark when its list of
    // files differs from the changes at hand.
    if (found.explanation) found.changed_files = pairs_apart(changes, found.explanation->files);
}

// Takes the first explanation stored for the commit and counts how many of its files have changed
// since. A failed lookup and an empty list both leave `found` as it was.
void find_for_commit(const fs::path& top, const std::string& commit, const store::StoreHandle& store,
                     FoundExplanation& found) {
    auto of_commit = review::explanations_of_commit(store, top, commit, std::nullopt);
    if (!of_commit || of_commit->empty()) return;
    found.explanation = std::move(of_commit->front());
    found.changed_files = review::stale_files(top, *found.explanation).size();
    // Nothing moved on: there is nothing a newer one could be of.
    if (found.changed_files > 0)
        if (auto newer = review::newer_explanation(store, top, *found.explanation)) found.newer_title = newer->title;
}

}  // namespace

// The pointer leads into `explanation`, so it dies when the result is moved from or replaced.
// Callers that outlive the current drawing copy the string.
const std::string* FoundExplanation::shared_path() const {
    if (!explanation) return nullptr;
    const auto* shared = std::get_if<review::SharedFileSource>(&explanation->source);
    return shared ? &shared->path : nullptr;
}

// Runs in the background job that `render` starts. It settles the top folder first, because the
// store lookup, the matching and the links all depend on it; the steps after the search only
// matter once an explanation was found.
FoundExplanation find_explanation(const fs::path& folder, const ExplanationSubject& subject,
                                  const store::StoreHandle& store) {
    FoundExplanation found;
    // The changes are read in the folder itself while git names the top
    // folder, which it nearly always is; only a folder below the top has
    // them read again there.
    std::optional<ChangedNow> early;
    // Declared after `early`, which its thread writes to: locals are destroyed in reverse order,
    // so the thread is joined before the value goes away, even when the function is left early by
    // an exception.
    std::jthread reader;
    if (!subject) reader = std::jthread([&] { early.emplace(git::status_with_hashes(folder)); });
    const auto top = git::repo_root(folder);
    // Outside a repository the folder itself stands in for the top, so the later steps have a path
    // to work with.
    found.top = top ? *top : folder;
    found.top_on_network_drive = top && remote::map_local_path(found.top).has_value();
    const std::string root = base::lossy_utf8(found.top.string());
    // Store records are looked up by top folder and subject: the commit's hash, or the fixed word
    // "changes" for the work not committed yet.
    const std::string key = subject ? subject->hash : std::string("changes");
    // Only the latest record counts, and only while unfinished and under the age limit of
    // 1,200,000 ms. One started 19 minutes ago (1,140,000 ms) reads as being written; at exactly
    // 20 minutes it no longer does, so a run that died does not block the buttons forever. This is
    // set whether or not an older explanation is found below.
    if (auto newest = store::latest_explanation(store, root, key); newest && *newest && !(*newest)->finished)
        found.writing = std::max<std::int64_t>(store.now_ms(), 0) - (*newest)->created_at < explanation_writing_ms;
    if (subject)
        find_for_commit(found.top, subject->hash, store, found);
    else {
        // `early` belongs to the reader thread until this join; reading it sooner would be a data
        // race.
        reader.join();
        // Compares the folders themselves and not their spelling, so a path through a link still
        // matches the top that git names. If either cannot be looked at, they count as different
        // and the status is read again, which costs time but not correctness.
        const auto same_folder = [&] {
            const auto a = platform::path_facts(found.top);
            const auto b = platform::path_facts(folder);
            return a && b && platform::same_file(*a, *b);
        };
        // No top means `found.top` is `folder`, so the early reading already fits.
        const bool same = !top || same_folder();
        find_for_changes(found.top, store, found,
                         same && early ? std::move(*early) : git::status_with_hashes(found.top));
    }
    if (!found.explanation) return found;
    // Only a shared explanation has a file git could report on; for one kept in the store
    // `uncommitted` stays false.
    if (const std::string* path = found.shared_path()) {
        // Any output for this one path means git sees it as new or changed. Literal pathspecs keep
        // characters such as `*` or `[` in the name from acting as patterns, and asking for
        // untracked files outright overrides a git setting that hides them.
        auto status = git::git_output(
            found.top, {"--literal-pathspecs", "status", "--porcelain=v1", "--untracked-files=all", "--", *path});
        found.uncommitted = status && !base::trim_unicode_space(*status).empty();
    }
    // Kept beside the body, not in place of it: the view draws the linked text, while copying and
    // sharing use the body as written.
    found.linked = review::link_code_references(found.top, found.explanation->body);
    return found;
}

// The order of the tests matters: uncommitted work has no commit to name a newer explanation for,
// so it is answered first, and a newer title goes before the bare count. For three changed files
// of uncommitted work the mark reads "The work moved on since (3 files): ask again for it".
std::string stale_mark(const ExplanationSubject& subject, const FoundExplanation& found) {
    const std::size_t n = found.changed_files;
    if (n == 0 || !found.explanation) return {};
    if (!subject) return fmt::format("The work moved on since ({} {}): ask again for it", n, files_word(n));
    if (found.newer_title) return fmt::format("Changed since. Newer: \u201C{}\u201D", *found.newer_title);
    return fmt::format("{} of its {} changed since", n, files_word(n));
}

// Names made of white space count as missing. With only one of author and agent, that one stands
// alone; with neither, the label is just the time, without the separating dot.
std::string byline(const runtime::Clock& clock, const review::ExplanationEntry& explanation) {
    const std::string_view author = base::trim_unicode_space(explanation.author);
    const std::string_view agent = base::trim_unicode_space(explanation.agent);
    std::string who = !author.empty() && !agent.empty() ? fmt::format("{} with {}", author, agent)
                                                        : std::string(author.empty() ? agent : author);
    const std::string when = ui::relative_time_label(clock, explanation.written);
    return who.empty() ? when : who + " \u00b7 " + when;
}

// Writes the file first and touches the index only afterwards. A failing `git add` is therefore
// reported as an error although the file already exists, which is why the view reloads after
// failures too.
base::Result<std::string> write_to_repository(const fs::path& top, const review::ExplanationEntry& explanation) {
    // A missing `user.name` is no error: the file is then written with an empty author, and
    // `byline` shows the agent alone.
    auto name = git::git_output(top, {"config", "user.name"});
    const review::ExplanationFile file{.body = explanation.body,
                                       .author = name ? std::string(base::trim_unicode_space(*name)) : std::string(),
                                       .agent = explanation.agent,
                                       .files = explanation.files,
                                       .written = explanation.written};
    // The top is reached from the workspace the model holds, never opened
    // again by its path: a top above the workspace is outside an agent's
    // reach and is refused.
    base::Result<platform::Root> root = platform::Root::held_folder(top);
    if (!root) return base::fail(std::move(root).error());
    auto path = review::share_explanation(*root, file);
    if (!path) return base::fail(path.error());
    // Joining the staged changes only when there are some: an empty index
    // means the user has not begun a commit this would belong to.
    auto staged = git::git_output(top, {"diff", "--cached", "--name-only"});
    // A failed look at the index is treated like an empty one: the file stays unstaged and the
    // sharing still counts as done.
    if (!staged || base::trim_unicode_space(*staged).empty()) return path;
    // Only this path is added, so other unstaged work of the user stays out of the commit being
    // prepared.
    if (auto added = git::git_output(top, {"--literal-pathspecs", "add", "--", *path}); !added)
        return base::fail(added.error());
    return path;
}

// The path has to lie directly in the explanations' folder: the search for a further slash starts
// one past the folder's own, so "a.md" in it is accepted and "sub/a.md" is refused. Unstaging
// comes before the look at the disk, so an error after that point can leave the index already
// changed.
base::Result<void> remove_from_repository(const fs::path& top, const std::string& path) {
    // Only a shared explanation's own file goes: the path comes from a file
    // list a clone may have filled, so nothing outside that folder, and no
    // link, is ever deleted here.
    if (!in_explanations_folder(path) || !review::is_repo_path(path) ||
        path.find('/', review::explanations_dir.size() + 1) != std::string::npos)
        return base::fail(base::Error(fmt::format("{} is not a shared explanation", path)));
    // A file that was never staged makes this fail, which changes nothing.
    (void)git::git_output(top, {"--literal-pathspecs", "restore", "--staged", "--", path});
    // Links are refused here so that the type tested below is that of the entry itself and not of
    // something it points to.
    const auto facts = platform::path_facts(top / path, platform::Links::Refused);
    if (!facts) return base::fail(base::Error(base::errno_text(ENOENT)));
    // Folders, sockets and other special entries stop here, before anything is removed.
    if (!S_ISREG(facts->st_mode)) return base::fail(base::Error(fmt::format("{} is not a regular file", path)));
    // The look above is by path; the removal goes from the explanations
    // folder as reached beneath the top, so a folder on the way made a link
    // meanwhile is refused rather than followed, and only the entry itself
    // goes.
    base::Result<platform::Root> root = platform::Root::held_folder(top);
    if (!root) return base::fail(base::Error(root.error().message()));
    if (auto removed = platform::remove_beneath(*root, path); !removed)
        return base::fail(base::Error(removed.error().message()));
    return {};
}

// `writer` is not set here and stays empty, so until the owner assigns one, `render` names
// `agent_name` as the writer. Nothing is loaded yet; `needs_load` leaves that to the first
// drawing.
Entity<ExplanationView> ExplanationView::create(App& app, fs::path folder, ExplanationSubject subject,
                                                store::StoreHandle store, std::string agent_name) {
    return app.new_entity<ExplanationView>([&](Context<ExplanationView>&) {
        return ExplanationView{.folder = std::move(folder),
                               .subject = std::move(subject),
                               .store = std::move(store),
                               .agent_name = std::move(agent_name),
                               .state = State::Looking,
                               .found = {},
                               .writing_now = false,
                               .getting_ready = false,
                               .needs_load = true,
                               .loading = false,
                               .load_task = {},
                               .loads = 0,
                               .busy = false,
                               .error = std::nullopt,
                               .commit_task = {}};
    });
}

// Only marks the wish and asks for a drawing; `render` starts the load. Calling this several times
// before that drawing gives one load.
void ExplanationView::reload(Context<ExplanationView>& cx) {
    needs_load = true;
    cx.notify();
}

// The flag is not cleared by a load or by `set_writing`, so whoever turns it on must turn it off
// again. While it is on, `ask` does nothing.
void ExplanationView::set_getting_ready(Context<ExplanationView>& cx, bool on, std::string agent) {
    getting_ready = on;
    if (!agent.empty()) agent_name = std::move(agent);
    cx.notify();
}

// Each state keeps its own flag, since the offer reads `writing_now` and the header reads
// `found.writing`. While the first load still runs neither is set, and its result decides. The
// next `apply` replaces both with what the store says.
void ExplanationView::set_writing(Context<ExplanationView>& cx) {
    if (state == State::Unwritten) writing_now = true;
    if (state == State::Shown) found.writing = true;
    cx.notify();
}

void ExplanationView::ask(Context<ExplanationView>& cx) {
    // The buttons are hidden or disabled during the preparation as well; this also stops a click
    // that arrives before they are redrawn.
    if (getting_ready) return;
    cx.emit(ExplanationEvent{ExplanationAsked{.subject = subject}});
}

// `busy` disables the button until `finish_commit_change` clears it, so each path through the task
// has to end there.
void ExplanationView::add_to_commit(Context<ExplanationView>& cx) {
    if (state != State::Shown || !found.explanation) return;
    busy = true;
    error.reset();
    // The job gets copies of the top and the explanation, because a load that ends meanwhile
    // replaces `found`. The view is held weakly, so the running job does not keep it alive.
    commit_task = cx.spawn([top = found.top, explanation = *found.explanation](WeakEntity<ExplanationView> weak,
                                                                               App& a) -> runtime::Task<void> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto job = a.background().spawn([top, explanation] { return write_to_repository(top, explanation); });
        base::Result<std::string> written = co_await std::move(job);
        // The written path is dropped here: the reload finds the shared file by itself, and only
        // success or the error matters to the view.
        base::Result<void> outcome = written ? base::Result<void>{} : base::fail(written.error());
        (void)weak.update(a, [&](ExplanationView& v, Context<ExplanationView>& vcx) {
            v.finish_commit_change(vcx, outcome, "Could not add it to the commit");
        });
    });
    cx.notify();
}

void ExplanationView::take_out(Context<ExplanationView>& cx) {
    if (state != State::Shown || !found.shared_path()) return;
    busy = true;
    error.reset();
    // The path is copied out of `found`, since the pointer from `shared_path` would dangle once a
    // reload replaces the explanation.
    commit_task = cx.spawn([top = found.top, path = *found.shared_path()](WeakEntity<ExplanationView> weak,
                                                                          App& a) -> runtime::Task<void> {
        auto job = a.background().spawn([top, path] { return remove_from_repository(top, path); });
        base::Result<void> outcome = co_await std::move(job);
        (void)weak.update(a, [&](ExplanationView& v, Context<ExplanationView>& vcx) {
            v.finish_commit_change(vcx, outcome, "Could not take it out");
        });
    });
    cx.notify();
}

// Common end of sharing and taking out, run back on the view. The event and the reload follow
// failures too, because a file may have been written before staging failed, or unstaged before its
// removal did. The error survives the reload, as `apply` leaves it alone, and goes with the next
// attempt.
void ExplanationView::finish_commit_change(Context<ExplanationView>& cx, const base::Result<void>& outcome,
                                           std::string_view label) {
    busy = false;
    if (outcome)
        error.reset();
    else
        error = fmt::format("{}: {}", label, outcome.error().with_causes());
    cx.emit(ExplanationEvent{ExplanationFileChanged{}});
    needs_load = true;
    cx.notify();
}

// File links are tried first and are resolved under the top folder found by the last load. Of the
// rest, only http and https addresses go to the desktop; a target such as "mailto:" does nothing.
void ExplanationView::open_link(Context<ExplanationView>& cx, std::string_view target) {
    if (auto link = review::parse_file_link(target)) {
        cx.emit(ExplanationEvent{ExplanationFileOpened{.path = found.top / link->first, .line = link->second}});
        return;
    }
    if (target.starts_with("https://") || target.starts_with("http://"))
        (void)gui::services(cx.app()).desktop->open_url(
            QUrl(QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()))));
}

// `state` and `writing_now` are worked out before `result` is moved away. Clearing `loading` and
// asking for a drawing also lets a reload that was requested during this load start now.
void ExplanationView::apply(Context<ExplanationView>& cx, FoundExplanation result) {
    loading = false;
    state = result.explanation ? State::Shown : State::Unwritten;
    writing_now = !result.explanation && result.writing;
    found = std::move(result);
    cx.notify();
}

namespace {

using AskClick = std::function<void(const gui::ClickEvent&, gui::Window&, App&)>;

gui::Element looking_line(gui::Window& window, App& app, bool commit) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .text_sm()
        .text_color(kit::color(app, "muted.foreground"))
        .child(ui::Loader{.id = "explanation-looking"}.render(window, app))
        .child(gui::div()
                   .id("explanation-looking-text")
                   .child(commit ? "Looking for an explanation of this commit\u2026"
                                 : "Looking for an explanation of these changes\u2026"));
}

// What is offered while no explanation is written: what it holds, and
// the button that asks for it, or what the agent is doing meanwhile.
void add_offer(gui::Element& root, const ExplanationView& view, const std::optional<std::string>& writer_now,
               const AskClick& ask_click, gui::Window& window, App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    const bool commit = view.subject.has_value();
    root.child(
        gui::div()
            .id("explanation-heading")
            .text_base()
            .font_medium()
            .child(commit ? "No explanation of this commit yet" : "Understand these changes before you commit them"));
    root.child(gui::div()
                   .id("explanation-offer")
                   .text_sm()
                   .text_color(muted)
                   .whitespace_normal()
                   .child("An agent reads the change and the code around it, and tells you in plain words: "
                          "how this part worked before, what is different now, why it was done this way, "
                          "what was checked, and what is worth a word with your team. It takes a minute or "
                          "two, and stays on this computer unless you add it to a commit."));
    // Tested before `getting_ready`, so once the chat has started its line wins even if the
    // preparation flag is still on. Both cases return before the button, which keeps a second
    // request from being made.
    if (view.writing_now) {
        root.child(gui::div()
                       .id("explanation-writing")
                       .text_sm()
                       .text_color(muted)
                       .child(fmt::format("{}: is reading the change and writing (in the chat beside)\u2026",
                                          view.agent_name)));
        return;
    }
    if (view.getting_ready) {
        root.child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .text_sm()
                       .text_color(muted)
                       .child(ui::Loader{.id = "explanation-ready"}.render(window, app))
                       .child(gui::div()
                                  .id("explanation-getting-ready")
                                  .child(fmt::format("Reading the change and what was asked for, for {}\u2026",
                                                     view.agent_name))));
        return;
    }
    // With no writer the button is still shown but disabled, and the text beside it gives the
    // reason.
    root.child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5))
                   .child(kit::button(window, "explain-ask")
                              .icon("icons/sparkles.svg")
                              .label(commit ? "Explain this commit" : "Explain these changes")
                              .small()
                              .disabled(!writer_now)
                              .on_click(ask_click)
                              .build())
                   .child(gui::div()
                              .id("explanation-agent")
                              .text_xs()
                              .text_color(muted)
                              .child(writer_now ? fmt::format("Written by {}", *writer_now)
                                                : std::string(no_agent_to_write))));
}

// The byline of the explanation shown, its staleness, and its buttons.
gui::Element shown_header(const ExplanationView& view, const std::optional<std::string>& writer_now,
                          const AskClick& ask_click, const WeakEntity<ExplanationView>& weak, gui::Window& window,
                          App& app) {
    // Needs an explanation to be present, since it is dereferenced unchecked; `render` calls this
    // only in the `Shown` state, which `apply` sets only with one.
    const FoundExplanation& found = view.found;
    const review::ExplanationEntry& shown = *found.explanation;
    std::string by = byline(app.clock(), shown);
    if (found.shared_path())
        by += found.uncommitted ? " \u00b7 a file now, not committed yet" : " \u00b7 in the repository";
    gui::Element header =
        gui::div()
            .id("explanation-header")
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .text_xs()
            .text_color(kit::color(app, "muted.foreground"))
            .child(gui::div().id("explanation-byline").min_w(gui::px(0)).truncate().child(std::move(by)));
    if (const std::string mark = stale_mark(view.subject, found); !mark.empty())
        header.child(gui::div()
                         .id("explanation-stale")
                         .min_w(gui::px(0))
                         .truncate()
                         .text_color(kit::color(app, "warning.background"))
                         .child(mark));
    // An empty element that takes the free width and so pushes the buttons to the right edge.
    header.child(gui::div().flex_1());
    // One of three cases: not shared offers "Add to commit", shared but uncommitted offers "Take
    // out", and shared and committed offers neither, as removing it would then be a change to the
    // repository's history of files.
    if (!found.shared_path())
        header.child(kit::button(window, "explain-share")
                         .icon("icons/file-plus.svg")
                         .label("Add to commit")
                         .ghost()
                         .xsmall()
                         .tooltip(ui::wrap_tip_text("Share it with the team: writes it as a file under "
                                                    ".quillmarch/explanations, to commit with your changes"))
                         .disabled(view.busy)
                         .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                             weak.update_if_live(a, [](ExplanationView& v, auto& vcx) { v.add_to_commit(vcx); });
                         })
                         .build());
    else if (found.uncommitted)
        header.child(
            kit::button(window, "explain-unshare")
                .label("Take out")
                .ghost()
                .xsmall()
                .tooltip(ui::wrap_tip_text("Remove its file from the repository again. It stays on this computer."))
                .disabled(view.busy)
                .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                    weak.update_if_live(a, [](ExplanationView& v, auto& vcx) { v.take_out(vcx); });
                })
                .build());
    // Copies the body into the handler, so the click does not depend on `found` still holding this
    // explanation, and gives the text without the links added for display.
    header.child(kit::button(window, "explain-copy")
                     .icon("icons/copy.svg")
                     .label("Copy")
                     .ghost()
                     .xsmall()
                     .tooltip(ui::wrap_tip_text("Copy all of it as Markdown (a part: select it and copy)"))
                     .on_click([markdown = shown.body](const gui::ClickEvent&, gui::Window&, App& a) {
                         ui::copy_with_notice(a, markdown, "the explanation");
                     })
                     .build());
    // The old explanation stays readable while a new one is written; the button's label tells how
    // far that is, with writing named before preparation.
    header.child(kit::button(window, "explain-again")
                     .icon("icons/refresh-cw.svg")
                     .label(found.writing        ? "Writing\u2026"
                            : view.getting_ready ? "Getting ready\u2026"
                                                 : "Again")
                     .ghost()
                     .xsmall()
                     .tooltip(writer_now ? fmt::format("{} writes it again, from the change as it is now", *writer_now)
                                         : std::string(no_agent_to_write))
                     .disabled(found.writing || view.getting_ready || !writer_now)
                     .on_click(ask_click)
                     .build());
    return header;
}

}  // namespace

gui::Element ExplanationView::render(gui::Window& window, Context<ExplanationView>& cx) {
    App& app = cx.app();
    // One load at a time: a request made while one runs keeps `needs_load` set, and the drawing
    // that `apply` asks for picks it up. `state` is not reset to `Looking`, so a reload leaves the
    // present text on screen until the new result arrives.
    if (needs_load && !loading) {
        needs_load = false;
        loading = true;
        ++loads;
        // Folder, subject and store are captured by value because the search runs on another
        // thread while the view may change or go away.
        load_task = cx.spawn([folder = folder, subject = subject, store = store](
                                 runtime::WeakEntity<ExplanationView> weak, App& a) -> runtime::Task<void> {
            // Named first: g++ 12 destroys a capturing lambda made inside a
            // co_await expression twice.
            auto finding =
                a.background().spawn([folder, subject, store] { return find_explanation(folder, subject, store); });
            FoundExplanation result = co_await std::move(finding);
            (void)weak.update(
                a, [&](ExplanationView& v, Context<ExplanationView>& vcx) { v.apply(vcx, std::move(result)); });
        });
    }
    // A `writer` that answers with nothing means nobody can write it and disables the buttons; an
    // unset `writer` falls back to `agent_name`.
    const std::optional<std::string> writer_now = writer ? writer(app) : std::optional<std::string>(agent_name);
    gui::Element root = gui::div().id("explanation").flex_col().gap(gui::rem(0.5)).p(gui::rem(0.75)).w_full();
    const AskClick ask_click = [weak = cx.weak_entity()](const gui::ClickEvent&, gui::Window&, App& a) {
        (void)weak.update(a, [](ExplanationView& v, Context<ExplanationView>& vcx) { v.ask(vcx); });
    };
    switch (state) {
        case State::Looking:
            return root.child(looking_line(window, app, subject.has_value()));
        case State::Unwritten:
            add_offer(root, *this, writer_now, ask_click, window, app);
            return root;
        case State::Shown:
            break;
    }
    const WeakEntity<ExplanationView> weak = cx.weak_entity();
    kit::markdown::Hooks hooks;
    // The hook outlives this drawing, so it holds the view weakly and reaches `open_link` only
    // while the view is alive.
    hooks.link = [weak](std::string_view url, gui::Window&, App& a) {
        weak.update_if_live(a, [&](ExplanationView& v, auto& vcx) { v.open_link(vcx, url); });
    };
    root.child(shown_header(*this, writer_now, ask_click, weak, window, app));
    // The failure stands above the text, where the buttons that caused it are.
    if (error)
        root.child(gui::div()
                       .id("explanation-error")
                       .text_xs()
                       .whitespace_normal()
                       .text_color(kit::color(app, "danger.background"))
                       .child(*error));
    // Falls back to the plain body when there is no linked text, so the explanation is shown
    // either way.
    root.child(
        gui::div()
            .id("explanation-body")
            .w_full()
            .text_sm()
            .child(markdown_view(window, "explanation-text",
                                 found.linked.empty() ? found.explanation->body : found.linked, std::move(hooks))));
    return root;
}

}  // namespace repo_views
