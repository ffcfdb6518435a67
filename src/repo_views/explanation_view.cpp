#include "repo_views/explanation_view.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/text.h"
#include "git/file_queries.h"
#include "git/runner.h"
#include "git/status.h"
#include "kit/button.h"
#include "kit/markdown/view.h"
#include "kit/theme.h"
#include "repo_views/agent_text_views.h"
#include "review/explanation_files.h"
#include "review/markers.h"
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

bool in_explanations_folder(std::string_view path) {
    return path.size() > review::explanations_dir.size() && path.starts_with(review::explanations_dir) &&
           path[review::explanations_dir.size()] == '/';
}

// Files whose blob is not the one explained, and changed files it never saw.
std::size_t moved_on(const fs::path& top, const std::vector<store::ExplanationFile>& explained) {
    auto now = git::status_with_hashes(top);
    if (!now) return 0;
    std::map<std::string, std::string, std::less<>> current;
    for (git::PathHash& f : *now)
        if (!in_explanations_folder(f.path)) current.emplace(std::move(f.path), std::move(f.id));
    std::size_t changed = 0;
    for (const store::ExplanationFile& f : explained) {
        auto it = current.find(f.path);
        if (it == current.end() || it->second != f.blob) ++changed;
        if (it != current.end()) current.erase(it);
    }
    return changed + current.size();
}

std::string files_word(std::size_t n) { return n == 1 ? "file" : "files"; }

// One that a teammate shared as a file, when none was written here: the
// changes' or the commit's files as they are now decide which.
std::optional<store::StoredExplanation> shared_explanation(const fs::path& top, const ExplanationSubject& subject,
                                                           const store::StoreHandle& store, const std::string& key) {
    std::vector<review::ExplanationEntry> entries;
    if (!subject) {
        auto now = git::status_with_hashes(top);
        if (!now) return std::nullopt;
        std::vector<review::ExplainedFile> changes;
        for (git::PathHash& f : *now) changes.push_back({.path = std::move(f.path), .blob = std::move(f.id)});
        entries = review::explanations_for_changes(store, top, changes, std::nullopt);
    } else if (auto of = review::explanations_of_commit(store, top, subject->hash, std::nullopt)) {
        entries = std::move(*of);
    }
    for (review::ExplanationEntry& entry : entries) {
        if (!std::holds_alternative<review::SharedFileSource>(entry.source)) continue;
        store::StoredExplanation shown{.id = 0,
                                       .root = top.string(),
                                       .subject = key,
                                       .title = std::move(entry.title),
                                       .markdown = std::move(entry.body),
                                       .agent = std::move(entry.agent),
                                       .session_id = std::nullopt,
                                       .asked = "[]",
                                       .finished = true,
                                       .created_at = entry.written * 1000,
                                       .files = {}};
        for (review::ExplainedFile& f : entry.files)
            shown.files.push_back({.path = std::move(f.path), .blob = std::move(f.blob)});
        return shown;
    }
    return std::nullopt;
}

}  // namespace

FoundExplanation find_explanation(const fs::path& folder, const ExplanationSubject& subject,
                                  const store::StoreHandle& store) {
    FoundExplanation found;
    auto top = git::repo_root(folder);
    if (!top) return found;
    const std::string key = subject ? subject->hash : std::string("changes");
    if (auto newest = store::latest_explanation(store, top->string(), key); newest && *newest && !(*newest)->finished)
        found.writing = store.now_ms() - (*newest)->created_at < explanation_writing_ms;
    auto finished = store::latest_finished_explanation(store, top->string(), key);
    if (finished && *finished)
        found.explanation = std::move(**finished);
    else
        found.explanation = shared_explanation(*top, subject, store, key);
    if (!found.explanation) return found;
    found.top = *top;
    found.linked = review::link_code_references(*top, found.explanation->markdown);
    const std::string_view body = base::trim_unicode_space(found.explanation->markdown);
    for (const review::SharedExplanation& shared : review::read_shared_explanations(*top)) {
        if (base::trim_unicode_space(shared.file.body) != body) continue;
        found.shared_path = shared.path;
        auto status = git::git_output(
            *top, {"--literal-pathspecs", "status", "--porcelain=v1", "--untracked-files=all", "--", shared.path});
        found.uncommitted = status && !base::trim_unicode_space(*status).empty();
        break;
    }
    if (!subject) {
        found.changed_files = moved_on(*top, found.explanation->files);
        return found;
    }
    const review::ExplanationEntry entry = review::ExplanationEntry::from_stored(*found.explanation);
    found.changed_files = review::stale_files(*top, entry).size();
    if (found.changed_files > 0)
        if (auto newer = review::newer_explanation(store, *top, entry)) found.newer_title = newer->title;
    return found;
}

std::string stale_mark(const ExplanationSubject& subject, const FoundExplanation& found) {
    const std::size_t n = found.changed_files;
    if (n == 0 || !found.explanation) return {};
    if (!subject) return fmt::format("The work moved on since ({} {}): ask again for it", n, files_word(n));
    if (found.newer_title) return fmt::format("Changed since. Newer: \u201C{}\u201D", *found.newer_title);
    return fmt::format("{} of its {} changed since", n, files_word(n));
}

base::Result<std::string> write_to_repository(const fs::path& top, const store::StoredExplanation& explanation) {
    auto name = git::git_output(top, {"config", "user.name"});
    review::ExplanationFile file{.body = explanation.markdown,
                                 .author = name ? std::string(base::trim_unicode_space(*name)) : std::string(),
                                 .agent = explanation.agent,
                                 .files = {},
                                 .written = explanation.created_at / 1000};
    for (const store::ExplanationFile& f : explanation.files)
        file.files.push_back(review::ExplainedFile{.path = f.path, .blob = f.blob});
    auto path = review::share_explanation(top, file);
    if (!path) return base::fail(path.error());
    // Joining the staged changes only when there are some: an empty index
    // means the user has not begun a commit this would belong to.
    auto staged = git::git_output(top, {"diff", "--cached", "--name-only"});
    if (!staged || base::trim_unicode_space(*staged).empty()) return path;
    if (auto added = git::git_output(top, {"--literal-pathspecs", "add", "--", *path}); !added)
        return base::fail(added.error());
    return path;
}

base::Result<void> remove_from_repository(const fs::path& top, const std::string& path) {
    // A file that was never staged makes this fail, which changes nothing.
    (void)git::git_output(top, {"--literal-pathspecs", "restore", "--staged", "--", path});
    std::error_code error;
    if (!fs::remove(top / path, error) || error)
        return base::fail(base::Error(error ? error.message() : std::string("No such file or directory")));
    return {};
}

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

void ExplanationView::reload(Context<ExplanationView>& cx) {
    needs_load = true;
    cx.notify();
}

void ExplanationView::set_getting_ready(Context<ExplanationView>& cx, bool on, std::string agent) {
    getting_ready = on;
    if (!agent.empty()) agent_name = std::move(agent);
    cx.notify();
}

void ExplanationView::set_writing(Context<ExplanationView>& cx) {
    if (state == State::Unwritten) writing_now = true;
    if (state == State::Shown) found.writing = true;
    cx.notify();
}

void ExplanationView::ask(Context<ExplanationView>& cx) {
    if (getting_ready) return;
    cx.emit(ExplanationEvent{ExplanationAsked{.subject = subject}});
}

void ExplanationView::add_to_commit(Context<ExplanationView>& cx) {
    if (state != State::Shown || !found.explanation) return;
    busy = true;
    error.reset();
    commit_task = cx.spawn([top = found.top, explanation = *found.explanation](WeakEntity<ExplanationView> weak,
                                                                               App& a) -> runtime::Task<void> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto job = a.background().spawn([top, explanation] { return write_to_repository(top, explanation); });
        base::Result<std::string> written = co_await std::move(job);
        base::Result<void> outcome = written ? base::Result<void>{} : base::fail(written.error());
        (void)weak.update(a, [&](ExplanationView& v, Context<ExplanationView>& vcx) {
            v.finish_commit_change(vcx, outcome, "Could not add it to the commit");
        });
    });
    cx.notify();
}

void ExplanationView::take_out(Context<ExplanationView>& cx) {
    if (state != State::Shown || !found.shared_path) return;
    busy = true;
    error.reset();
    commit_task = cx.spawn(
        [top = found.top, path = *found.shared_path](WeakEntity<ExplanationView> weak, App& a) -> runtime::Task<void> {
            auto job = a.background().spawn([top, path] { return remove_from_repository(top, path); });
            base::Result<void> outcome = co_await std::move(job);
            (void)weak.update(a, [&](ExplanationView& v, Context<ExplanationView>& vcx) {
                v.finish_commit_change(vcx, outcome, "Could not take it out");
            });
        });
    cx.notify();
}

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

void ExplanationView::open_link(Context<ExplanationView>& cx, std::string_view target) {
    auto link = review::parse_file_link(target);
    if (!link) return;
    cx.emit(ExplanationEvent{ExplanationFileOpened{.path = found.top / link->first, .line = link->second}});
}

void ExplanationView::apply(Context<ExplanationView>& cx, FoundExplanation result) {
    loading = false;
    state = result.explanation ? State::Shown : State::Unwritten;
    writing_now = !result.explanation && result.writing;
    found = std::move(result);
    cx.notify();
}

gui::Element ExplanationView::render(gui::Window& window, Context<ExplanationView>& cx) {
    App& app = cx.app();
    if (needs_load && !loading) {
        needs_load = false;
        loading = true;
        ++loads;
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
    const QColor muted = kit::color(app, "muted.foreground");
    const bool commit = subject.has_value();
    gui::Element root = gui::div().id("explanation").flex_col().gap(gui::rem(0.5)).p(gui::rem(0.75)).w_full();
    auto ask_click = [weak = cx.weak_entity()](const gui::ClickEvent&, gui::Window&, App& a) {
        (void)weak.update(a, [](ExplanationView& v, Context<ExplanationView>& vcx) { v.ask(vcx); });
    };
    switch (state) {
        case State::Looking:
            return root.child(gui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(gui::rem(0.5))
                                  .text_sm()
                                  .text_color(muted)
                                  .child(ui::Loader{.id = "explanation-looking"}.render(window, app))
                                  .child(gui::div()
                                             .id("explanation-looking-text")
                                             .child(commit ? "Looking for an explanation of this commit\u2026"
                                                           : "Looking for an explanation of these changes\u2026")));
        case State::Unwritten: {
            root.child(gui::div()
                           .id("explanation-heading")
                           .text_base()
                           .font_medium()
                           .child(commit ? "No explanation of this commit yet"
                                         : "Understand these changes before you commit them"));
            root.child(gui::div()
                           .id("explanation-offer")
                           .text_sm()
                           .text_color(muted)
                           .whitespace_normal()
                           .child("An agent reads the change and the code around it, and tells you in plain words: "
                                  "how this part worked before, what is different now, why it was done this way, "
                                  "what was checked, and what is worth a word with your team. It takes a minute or "
                                  "two, and stays on this computer unless you add it to a commit."));
            if (writing_now)
                return root.child(
                    gui::div()
                        .id("explanation-writing")
                        .text_sm()
                        .text_color(muted)
                        .child(fmt::format("{}: is reading the change and writing (in the chat beside)\u2026",
                                           agent_name)));
            if (getting_ready)
                return root.child(
                    gui::div()
                        .flex_row()
                        .items_center()
                        .gap(gui::rem(0.5))
                        .text_sm()
                        .text_color(muted)
                        .child(ui::Loader{.id = "explanation-ready"}.render(window, app))
                        .child(gui::div()
                                   .id("explanation-getting-ready")
                                   .child(fmt::format("Reading the change and what was asked for, for {}\u2026",
                                                      agent_name))));
            return root.child(gui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(gui::rem(0.5))
                                  .child(kit::button(window, "explain-ask")
                                             .icon("icons/sparkles.svg")
                                             .label(commit ? "Explain this commit" : "Explain these changes")
                                             .small()
                                             .on_click(ask_click)
                                             .build())
                                  .child(gui::div()
                                             .id("explanation-agent")
                                             .text_xs()
                                             .text_color(muted)
                                             .child(fmt::format("Written by {}", agent_name))));
        }
        case State::Shown:
            break;
    }
    const store::StoredExplanation& shown = *found.explanation;
    std::string byline = shown.agent.empty() ? std::string("An agent") : shown.agent;
    byline += " \u00b7 " + ui::relative_time_label(app.clock(), shown.created_at / 1000);
    if (found.shared_path)
        byline += found.uncommitted ? " \u00b7 a file now, not committed yet" : " \u00b7 in the repository";
    gui::Element header =
        gui::div()
            .id("explanation-header")
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .text_xs()
            .text_color(muted)
            .child(gui::div().id("explanation-byline").min_w(gui::px(0)).truncate().child(std::move(byline)));
    if (const std::string mark = stale_mark(subject, found); !mark.empty())
        header.child(gui::div()
                         .id("explanation-stale")
                         .min_w(gui::px(0))
                         .truncate()
                         .text_color(kit::color(app, "warning.background"))
                         .child(mark));
    header.child(gui::div().flex_1());
    const WeakEntity<ExplanationView> weak = cx.weak_entity();
    if (!found.shared_path)
        header.child(kit::button(window, "explain-share")
                         .icon("icons/file-plus.svg")
                         .label("Add to commit")
                         .ghost()
                         .xsmall()
                         .tooltip(ui::wrap_tip_text("Share it with the team: writes it as a file under "
                                                    ".quillmarch/explanations, to commit with your changes"))
                         .disabled(busy)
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
                .disabled(busy)
                .on_click([weak](const gui::ClickEvent&, gui::Window&, App& a) {
                    weak.update_if_live(a, [](ExplanationView& v, auto& vcx) { v.take_out(vcx); });
                })
                .build());
    const std::string markdown = shown.markdown;
    header.child(kit::button(window, "explain-copy")
                     .icon("icons/copy.svg")
                     .label("Copy")
                     .ghost()
                     .xsmall()
                     .tooltip(ui::wrap_tip_text("Copy all of it as Markdown (a part: select it and copy)"))
                     .on_click([markdown](const gui::ClickEvent&, gui::Window&, App& a) {
                         ui::copy_with_notice(a, markdown, "the explanation");
                     })
                     .build());
    header.child(kit::button(window, "explain-again")
                     .icon("icons/refresh-cw.svg")
                     .label(found.writing   ? "Writing\u2026"
                            : getting_ready ? "Getting ready\u2026"
                                            : "Again")
                     .ghost()
                     .xsmall()
                     .tooltip(fmt::format("{} writes it again, from the change as it is now", agent_name))
                     .disabled(found.writing || getting_ready)
                     .on_click(ask_click)
                     .build());
    kit::markdown::Hooks hooks;
    hooks.link = [weak](std::string_view url, gui::Window&, App& a) {
        weak.update_if_live(a, [&](ExplanationView& v, auto& vcx) { v.open_link(vcx, url); });
    };
    root.child(std::move(header))
        .child(gui::div()
                   .id("explanation-body")
                   .w_full()
                   .text_sm()
                   .child(markdown_view(window, "explanation-text",
                                        found.linked.empty() ? shown.markdown : found.linked, std::move(hooks))));
    if (error)
        root.child(gui::div()
                       .id("explanation-error")
                       .text_xs()
                       .whitespace_normal()
                       .text_color(kit::color(app, "danger.background"))
                       .child(*error));
    return root;
}

}  // namespace repo_views
