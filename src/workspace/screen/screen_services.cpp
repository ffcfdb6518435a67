/*
 * Carries out several of the screen's services: finding the source file of a stack frame,
 * reviewing the folder's own changes, and shaping pull requests, findings and agent sessions for
 * display. The frame lookup and the review run as tasks kept in members of the screen; they do
 * their slow work elsewhere and come back through a weak handle to the screen. A lookup ends in an
 * opened file or a notification. A review is drafted, then recorded, and take_self_review hands it
 * either to the command-line form or to the chat panel.
 */
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "agent/connection/supported_agents.h"
#include "agent/setup/installed.h"
#include "base/log.h"
#include "base/text.h"
#include "git/names.h"
#include "git/runner.h"
#include "gui/window.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "platform/path_facts.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "search/walk.h"
#include "store/paths.h"
#include "store/reviews.h"
#include "store/writer_lane.h"
#include "ui/time_labels.h"
#include "workspace/screen/active_folder.h"
#include "workspace/screen/panel_requests.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace fs = std::filesystem;

// ----- Open pull requests for the composer

std::vector<agent::ChatPullRequest> open_pull_summaries(const std::vector<PullRequest>& pulls) {
    std::vector<agent::ChatPullRequest> out;
    for (const PullRequest& pr : pulls) {
        // Pull requests in any other state are dropped; the rest keep their order, and one without
        // a body gets an empty description.
        if (pr.state != "open") continue;
        out.push_back(agent::ChatPullRequest{
            .title = pr.title,
            .author = pr.author_login,
            .branches = pr.head_ref + " \u2192 " + pr.base_ref,
            .detail = pr.html_url,
            .description = pr.body.value_or(std::string{}),
            .number = pr.number,
        });
    }
    return out;
}

// ----- Stack frame source lookup

namespace {

// Tests every part of the path, not just the file name, so "src/.cache/a.txt" is hidden too. The
// leading dot also covers ".git".
bool hidden_or_git(const fs::path& relative) {
    for (const auto& part : relative) {
        const std::string name = store::path_text(part);
        if (!name.empty() && name.front() == '.') return true;
    }
    return false;
}

// The files of a folder, relative to it, as the project search walks them:
// hidden entries and ".git" left out, and inside a repository what its
// ignore rules (also of parent folders, the exclude file and the user's
// global excludes) leave out.
std::vector<fs::path> walk_files(const fs::path& folder) {
    std::vector<fs::path> files;
    if (git::in_repository(folder)) {
        // Lists tracked files plus untracked ones that are not ignored. With -z the names come
        // unquoted and end in a NUL, so a newline or a quote in a name does no harm.
        auto listed = git::git_output(folder, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"});
        if (listed) {
            std::string_view rest = *listed;
            while (!rest.empty()) {
                const auto end = rest.find('\0');
                const std::string_view entry = rest.substr(0, end);
                // An entry without a closing NUL is taken whole and ends the loop.
                rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
                if (entry.empty()) continue;
                fs::path relative = fs::path(std::string(entry));
                if (hidden_or_git(relative)) continue;
                auto facts = platform::path_facts(folder / relative, platform::Links::Refused);
                // Git's index can still name a file that is gone from the disk, and it lists a
                // submodule as one entry that is a directory. Only regular files pass.
                if (facts && S_ISREG(facts->st_mode)) files.push_back(std::move(relative));
            }
            // An empty listing is an answer too and is returned as it is; only a failed git call
            // falls through to the plain walk.
            return files;
        }
    }
    // The project search's own walk, which never follows a link (one into a
    // drive included) and asks nothing of an entry by its path.
    search::walk(folder, {}, [&] {
        // The outer lambda makes the visitor that the walk calls for its entries. Returning
        // Continue throughout means the walk is not cut short, even after a hidden entry.
        return [&](const search::WalkEntry& file) {
            fs::path relative{std::string(file.relative)};
            if (!hidden_or_git(relative)) files.push_back(std::move(relative));
            return search::WalkAction::Continue;
        };
    });
    return files;
}

// "com.example.app.Main" -> "com/example/app"; none for a class in no package.
std::optional<std::string> package_path_of(const std::optional<std::string>& class_name) {
    if (!class_name) return std::nullopt;
    auto dot = class_name->rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string package = class_name->substr(0, dot);
    std::ranges::replace(package, '.', '/');
    return package;
}

// Compares the end of the file's folder with the package: "/w/src/com/example/app/Main.java" is in
// "com/example/app". Without a package nothing matches, so callers fall back to the file name
// alone.
bool in_package(const fs::path& full, const std::optional<std::string>& package_path) {
    if (!package_path || !full.has_parent_path()) return false;
    std::string parent = store::path_text(full.parent_path());
    // The package path is built with forward slashes, so the folder's text must use them as well.
    std::ranges::replace(parent, '\\', '/');
    return parent.ends_with(*package_path);
}

}  // namespace

// A file in the class's package ends the search at once. Otherwise every folder is walked to its
// end, and the first file with exactly this name is the answer, or none.
std::optional<fs::path> find_frame_source(const std::vector<fs::path>& folders, std::string_view file_name,
                                          const std::optional<std::string>& class_name) {
    const std::optional<std::string> package_path = package_path_of(class_name);
    std::optional<fs::path> first_match;
    for (const fs::path& folder : folders) {
        for (const fs::path& relative : walk_files(folder)) {
            if (store::path_text(relative.filename()) != file_name) continue;
            fs::path full = folder / relative;
            if (in_package(full, package_path)) return full;
            if (!first_match) first_match = std::move(full);
        }
    }
    return first_match;
}

void WorkspaceScreen::open_frame_source(std::string file_name, std::optional<std::string> class_name,
                                        std::uint32_t line, gui::Window& window, Cx& cx) {
    // Everything the task needs is captured by value, because it goes on after this call has
    // returned. The window is held weakly, so the lookup does not keep it open.
    frame_lookup = cx.spawn([folders = folder_list(), file_name = std::move(file_name),
                             class_name = std::move(class_name), line, handle = window.weak_handle()](
                                runtime::WeakEntity<WorkspaceScreen> weak, runtime::App& app) -> runtime::Task<void> {
        // Each folder is walked on its own drive's thread, all at once, so
        // that a drive that does not answer holds only its own walk; a file
        // in the class's package wins, in the folders' order, over the
        // first file of the name.
        // A drive mounted inside a folder is walked on that drive's thread.
        std::vector<runtime::Task<remote::Walked<std::optional<fs::path>>>> searches;
        searches.reserve(folders.size());
        for (const fs::path& folder : folders)
            searches.push_back(remote::walk_handing_over(app, {folder}, [folder, file_name, class_name] {
                // Each search is given one folder only; choosing between the folders is left to
                // the loop below.
                return find_frame_source({folder}, file_name, class_name);
            }));
        const std::optional<std::string> package_path = package_path_of(class_name);
        std::optional<fs::path> found;
        // Why a part of the folders was not walked: "not in this workspace"
        // would not be known then.
        std::optional<std::string> unanswered;
        // Awaits the searches in the folders' order, so the choice does not depend on which one
        // finishes first. If the first folder has only "test/Main.java" and the second has the
        // file in its package, the second wins.
        for (auto& search : searches) {
            remote::Walked<std::optional<fs::path>> walked = co_await std::move(search);
            // Only the first reason is kept, as the notification has room for one.
            if (walked.unanswered && !unanswered) unanswered = walked.unanswered->message();
            std::optional<fs::path> here = walked.found ? std::move(*walked.found) : std::nullopt;
            // The package is tested again because a search's result does not tell whether it
            // matched by package or only by name.
            if (here && in_package(*here, package_path)) {
                found = std::move(here);
                break;
            }
            // Keeps the earliest match by name while later folders may still bring one in the
            // package.
            if (!found) found = std::move(here);
        }
        auto alive = handle.lock();
        // The window may have closed while the searches ran; then there is nowhere to show a
        // result.
        if (!alive || !*alive) co_return;
        gui::Window* win = *alive;
        (void)weak.update(app, [&](WorkspaceScreen& s, Cx& scx) {
            // A file that was found is opened even if some folder gave no answer. The missing
            // answers matter only here, where they decide which of the two messages is true.
            if (!found) {
                kit::notify(*win,
                            kit::Notification{.message = unanswered ? file_name + " was not found on this computer. " +
                                                                          *unanswered
                                                                    : file_name + " is not in this workspace."});
                return;
            }
            s.open_path_at_line(*found, line, *win, scx);
        });
    });
}

// ----- Reviews of the folder's own changes

namespace {

// Also drops the carriage return of a Windows line ending: "a\r\nb" gives "a". Text without a
// newline comes back unchanged.
std::string first_line_of(const std::string& text) {
    auto end = text.find('\n');
    std::string line = text.substr(0, end);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::uint32_t> line_of(const std::optional<std::int64_t>& line) {
    // The range is checked before the cast, which would otherwise wrap: -1 would become
    // 4294967295. Zero passes.
    if (!line || *line < 0 || *line > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<std::uint32_t>(*line);
}

}  // namespace

std::vector<FindingNote> finding_notes(const std::vector<store::PrFinding>& findings) {
    std::vector<FindingNote> notes;
    for (const auto& f : findings) {
        // A note is attached to a place in a file, so a finding without a path is skipped here;
        // finding_entries keeps it.
        if (f.status != "open" || f.path.empty()) continue;
        std::string text = f.label + " [" + f.severity + "] " + f.title;
        if (!f.suggestion.empty()) text += ". Fix: " + f.suggestion;
        notes.push_back(FindingNote{.path = f.path,
                                    .line = line_of(f.line).value_or(1),
                                    .text = std::move(text),
                                    .first_line = first_line_of(f.evidence),
                                    .kind = 1});
    }
    return notes;
}

std::vector<FindingEntry> finding_entries(const std::vector<store::PrFinding>& findings) {
    std::vector<FindingEntry> entries;
    for (const auto& f : findings) {
        if (f.status != "open") continue;
        std::string advice = f.suggestion;
        // Suggested code follows the suggestion as a fenced Markdown block, trimmed so that no
        // blank lines stand inside the fences. Code of nothing but white space counts as none.
        if (!base::is_blank(f.suggested_code))
            advice = f.suggestion + "\n\n```\n" + std::string(base::trim_unicode_space(f.suggested_code)) + "\n```";
        // Unlike in finding_notes, a missing or unusable line stays empty instead of becoming 1.
        entries.push_back(FindingEntry{.label = f.label,
                                       .severity = f.severity,
                                       .title = f.title,
                                       .path = f.path,
                                       .body = f.body,
                                       .advice = std::move(advice),
                                       .line = line_of(f.line)});
    }
    return entries;
}

void WorkspaceScreen::show_review_notes(std::int64_t review_id, gui::Window& window, Cx& cx) {
    std::vector<store::PrFinding> findings;
    if (store) {
        // Without a store, or when the read fails, the list stays empty and the panel is still
        // told to show the review.
        if (auto read = store::findings_of_review(*store, review_id)) findings = std::move(*read);
    }
    // Must come before the lookup, which only finds a panel that already exists. The check after
    // it covers the case that there is still none for the active folder.
    ensure_tool_page(ContextTab::Changes, window, cx);
    auto page = changes_panels.find(active_folder);
    if (page == changes_panels.end() || !page->second) return;
    page->second->show_review(finding_notes(findings), finding_entries(findings), cx);
}

// ----- Agent session rows

gui::Element render_agent_session_row(const agent::CliSession& session,
                                      std::function<void(const agent::CliSession&, gui::Window&, runtime::App&)> go_on,
                                      gui::Window&, runtime::App& app) {
    // The row's element ids are built from the session's id, so sessions drawn together need
    // distinct ids.
    const std::string group = "agent-session-row-" + session.id;
    // The title takes the spare width and may shrink to nothing, which lets it be truncated; the
    // date keeps its own width.
    return gui::div()
        .id("agent-session-" + session.id)
        .group(group)
        .flex_row()
        .items_center()
        .h(gui::rem(2))
        .px(gui::rem(0.5))
        .gap(gui::rem(0.75))
        .rounded(gui::px(kit::active_theme(app).radius))
        .cursor_pointer()
        .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
        .on_click([copy = session, go_on = std::move(go_on)](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            // Works on the handler's own copy of the session, since the reference passed to the
            // function may be gone by the time of a click. An empty callback makes the click do
            // nothing.
            if (go_on) go_on(copy, w, a);
        })
        .child(gui::div()
                   .id("agent-session-title-" + session.id)
                   .flex_1()
                   .min_w(gui::px(0))
                   .truncate()
                   .text_size(gui::rem(0.875))
                   .child(session.title))
        .child(gui::div()
                   .id("agent-session-date-" + session.id)
                   .flex_none()
                   .text_size(gui::rem(0.75))
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(ui::short_date_label(app.clock(), session.modified_ms)));
}

}  // namespace workspace

namespace workspace {

void WorkspaceScreen::review_own_changes(gui::Window&, Cx& cx) {
    const auto folder = active_work_folder(*this);
    if (!folder) return;
    // Unfolds the chat before the work starts, since the outcome, a new chat or an error, is shown
    // there. With no active folder the layout is left alone.
    chat_folded = false;
    layout_changed(cx);
    runtime::App& app = cx;
    const auto* prompts = app.try_global<ReviewPrompts>();
    // The start installs the prompts and gives every screen the store.
    if (!prompts || !store) return;
    // Collects all that drafting needs up front, so the background work does not have to reach
    // back into the screen.
    SelfReviewInput input{.folder = *folder,
                          .store = *store,
                          .project_id = project.id,
                          .agent_id = std::string(agent::default_agent(*store).id),
                          .prompts = *prompts};
    self_review = cx.spawn(
        [input = std::move(input)](runtime::WeakEntity<WorkspaceScreen> weak, runtime::App& a) -> runtime::Task<void> {
            // Named first: g++ 12 destroys a capturing lambda made inside a
            // co_await expression twice.
            const store::StoreHandle db = input.store;
            // Drafting runs on the background executor, and this task only waits for it.
            auto drafting = a.background().spawn([input] { return draft_self_review(input); });
            base::Result<SelfReviewDraft> draft = co_await std::move(drafting);
            // Holds an error until one of the two branches below replaces it.
            base::Result<LocalReview> review = base::fail("The review was not prepared.");
            if (draft) {
                // Recording is a separate step on the store's write path and happens only for a
                // draft that succeeded.
                auto recording = store::write_later(a, db, [draft = std::move(*draft)](const store::StoreHandle& s) {
                    return record_self_review(s, draft);
                });
                review = co_await std::move(recording);
            } else {
                // Passes the drafting error on in the review's place, so take_self_review reports
                // both kinds of failure in one way.
                review = std::unexpected(std::move(draft).error());
            }
            (void)weak.update(a, [&](WorkspaceScreen& s, Cx& scx) { s.take_self_review(std::move(review), scx); });
        });
}

void WorkspaceScreen::take_self_review(base::Result<LocalReview> review, Cx& cx) {
    if (!chat_panel) return;
    // Null when the review failed or its agent is not a supported one; either way the command-line
    // path below is skipped.
    const auto* agent = review ? agent::supported_agent(review->agent_id) : nullptr;
    if (agent && cli_form && store && cli_form->wants_cli(agent->id, cx.app())) {
        // The form tells this screen of the chat it makes: after this update.
        cx.defer([form = cli_form, agent, review = std::move(*review), db = *store,
                  panel = chat_panel.downgrade()](runtime::App& app) {
            // Runs after the current update has ended. The agent's chat has to exist first,
            // because the review is bound to the id that sending returns.
            auto sent = form->send_to_cli(*agent, review.folder, review.title, review.prompt, app);
            if (sent) bind_review_to_cli(app, db, review.review_id, sent->id);
            // Reports both outcomes: no value for a start that worked, or the error with its
            // causes.
            panel_requests::report_review_start(panel, sent ? std::nullopt : std::optional(sent.error().with_causes()),
                                                app);
        });
        // The review has been moved into the deferred call, so the chat path below must not run
        // after it.
        return;
    }
    // Reached by failed reviews as well as by those meant for the chat panel, so the error is
    // handled first.
    chat_panel.update(cx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
        if (!review) {
            panel.show_error("Could not start the review: " + review.error().with_causes(), pcx);
            return;
        }
        const auto* agent = agent::supported_agent(review->agent_id);
        // The job link carries the review's id into the new chat, which is how the chat is tied to
        // the recorded review.
        panel.start_job_chat(agent::JobLink{agent::ReviewRoundJob{review->review_id}}, agent, review->folder,
                             review->title, review->opening_message, review->prompt, pcx);
    });
    cx.notify();
}

}  // namespace workspace
