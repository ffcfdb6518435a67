// The screen's side of explanations and of "Why is this here?": the request
// prepared in the background, its chat started in the chat column, the
// explanation brought to the front in the changes tool, and what the
// explanation and why views ask of the screen.

#include "agent/setup/installed.h"
#include "base/log.h"
#include "gui/window.h"
#include "kit/notification.h"
#include "platform/paths.h"
#include "remote/drive_looks.h"
#include "repo_views/explanation_view.h"
#include "store/paths.h"
#include "store/writer_lane.h"
#include "workspace/screen/active_folder.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

using Cx = WorkspaceScreen::Cx;

// The message carries the causes below the error too, so the user sees what failed underneath as
// well as the step that reported it.
void notify_error(gui::Window& window, std::string id, std::string title, const base::Error& error) {
    kit::notify(window, kit::Notification{.id = std::move(id),
                                          .title = std::move(title),
                                          .message = error.with_causes(),
                                          .kind = gui::NotificationKind::Error});
}

// False for a missing view and for one that shows uncommitted changes. Hash and title must both
// match, since the view may have been given another commit since the caller asked for this one.
bool shows_commit(const std::shared_ptr<ExplanationPage>& view, const explain::CommitSubject& commit,
                  const runtime::App& app) {
    if (!view) return false;
    const explain::ExplainSubject shown = view->subject(app);
    return shown && shown->hash == commit.hash && shown->title == commit.title;
}

}  // namespace

// The path as the files panel names it: relative to the folder that holds
// it (the longest), "/"-separated, after the folder's name when the
// workspace has several.
std::optional<std::string> files_display_path(const std::vector<FolderRoot>& roots, const fs::path& path) {
    const FolderRoot* best = nullptr;
    fs::path best_relative;
    for (const FolderRoot& root : roots) {
        if (!paths_nest(root.path, path)) continue;
        auto relative = platform::lexically_below(root.path, path);
        if (!relative) continue;
        // The folders that hold the path are all beginnings of it, so the longer one is the deeper
        // one. With /w and /w/lib, the path /w/lib/a.cpp goes to lib and is shown as "lib/a.cpp".
        // Of two equal paths the first stays.
        if (!best || root.path.native().size() > best->path.native().size()) {
            best = &root;
            best_relative = std::move(*relative);
        }
    }
    if (!best) return std::nullopt;
    // A "." means the path is the folder itself: it shows as the empty string in a workspace of
    // one folder, and as the folder's name when there are several.
    std::string shown = best_relative == "." ? std::string{} : best_relative.generic_string();
    if (roots.size() > 1) shown = shown.empty() ? best->name : best->name + "/" + shown;
    return shown;
}

// Runs in three stages: the checks and the page's "asking" mark here, the draft in the background,
// then the row on the store's writer lane. The result comes back to the screen, which starts the
// chat or reports why there is none.
void WorkspaceScreen::explain(explain::ExplainSubject subject, bool again, gui::Window& window, Cx& cx) {
    const auto active = active_work_folder(*this);
    if (!active) return;
    const fs::path folder = *active;
    // One request at a time for the whole screen; a second one is dropped without a word. Each way
    // out after the flag is set has to clear it again, or no explanation could be asked for until
    // the screen is made anew.
    if (explaining || !store) return;
    explaining = true;

    runtime::App& app = cx;
    // The agent of new chats now; the chat it starts later has the same one.
    const agent::SupportedAgent* chat_agent = explain::explanation_agent(*store);
    if (!chat_agent) {
        // A chat with no agent to start would fail at once.
        explaining = false;
        kit::notify(window, kit::Notification{.id = "explain-failed",
                                              .title = "Explain",
                                              .message = std::string(repo_views::no_agent_to_write),
                                              .kind = gui::NotificationKind::Warning});
        return;
    }
    const std::string agent_name(chat_agent->name);
    std::shared_ptr<ExplanationPage> marked;
    // Finds the open page that is to show the waiting state. Uncommitted changes have a page for
    // each folder; a commit has the one commit page, which counts only while it shows this very
    // commit.
    if (!subject) {
        if (auto it = explanation_views.find(active_folder); it != explanation_views.end()) marked = it->second;
    } else if (auto view = commit_explanation.lock(); shows_commit(view, *subject, app)) {
        marked = std::move(view);
    }
    if (marked) marked->set_asking(true, agent_name, app);
    // The page of uncommitted changes comes to the front at once, already marked as asking. A
    // commit's page is brought up when the preparation ends without an error.
    if (!subject) show_explanation(subject, window, cx);

    explain::ExplanationRequest request{.folder = folder,
                                        .subject = subject,
                                        .store = *store,
                                        .agent_name = agent_name,
                                        .project = project,
                                        .again = again,
                                        .sources = {}};
    // Without installed sources the request keeps empty ones, and the draft falls back to the
    // standard prompt and names no chats.
    if (const auto* sources = app.try_global<explain::ExplainSources>()) request.sources = *sources;
    // Held weakly, so that a page closed during the preparation is not kept alive by it.
    std::weak_ptr<ExplanationPage> kept = marked;
    auto task = cx.spawn([request = std::move(request), subject, kept, chat_agent, handle = window.weak_handle()](
                             runtime::WeakEntity<WorkspaceScreen> weak, runtime::App& a) -> runtime::Task<void> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        const store::StoreHandle db = request.store;
        auto drafting = a.background().spawn([request] { return explain::draft_explanation(request); });
        explain::DraftedExplanation drafted = co_await std::move(drafting);
        // This starting value is also the answer for a draft that came back up to date: neither
        // branch below touches it then.
        explain::PreparedExplanation prepared = explain::UpToDate{};
        if (auto* draft = std::get_if<explain::ExplanationDraft>(&drafted)) {
            // The row on the store's writer lane.
            auto recording = store::write_later(a, db, [draft = std::move(*draft)](const store::StoreHandle& s) {
                return explain::record_explanation(s, draft);
            });
            prepared = co_await std::move(recording);
        } else if (auto* error = std::get_if<base::Error>(&drafted)) {
            prepared = std::move(*error);
        }
        auto alive = handle.lock();
        if (!alive || !*alive) {
            // Nothing to show it in, but the next request must not be dropped.
            (void)weak.update(a, [](WorkspaceScreen& s, Cx&) { s.explaining = false; });
            co_return;
        }
        gui::Window* win = *alive;
        (void)weak.update(a, [&](WorkspaceScreen& s, Cx& scx) {
            s.explaining = false;
            // The waiting mark goes away whatever the outcome. "Writing" follows only with a
            // Ready, because only then does a chat start that writes the text.
            if (auto view = kept.lock()) {
                view->set_asking(false, request.agent_name, scx);
                if (std::holds_alternative<explain::Ready>(prepared)) view->set_writing(scx);
            }
            if (std::holds_alternative<explain::UpToDate>(prepared)) {
                s.show_explanation(subject, *win, scx);
            } else if (const auto* error = std::get_if<base::Error>(&prepared)) {
                notify_error(*win, "explain-failed", "Explain", *error);
            } else {
                const auto& ready = std::get<explain::Ready>(prepared);
                // The chat column is unfolded first, so that the chat about to start can be seen.
                s.chat_folded = false;
                s.layout_changed(scx);
                if (s.chat_panel) {
                    s.chat_panel.update(scx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
                        // The link carries the id of the row just recorded, which ties what this
                        // chat writes to that explanation.
                        panel.start_job_chat(
                            agent::JobLink{agent::Harvest{agent::HarvestKind::Explanation, ready.explanation_id}},
                            chat_agent, ready.root, ready.title, ready.message, ready.prompt, pcx);
                    });
                }
                s.show_explanation(subject, *win, scx);
            }
        });
    });
    // Nobody holds the task, so it may outlive the screen and the window; that is why it reaches
    // both through weak handles and checks them after the waits.
    task.detach();
}

void WorkspaceScreen::show_explanation(const explain::ExplainSubject& subject, gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    // Comes before the lookup, because it may be what creates the changes panel that the lookup is
    // to find.
    ensure_tool_page(ContextTab::Changes, window, cx);
    auto page = changes_panels.find(active_folder);
    if (!subject) {
        // The view reads its explanation again before it is shown, so that a page opened earlier
        // does not come up with its old state.
        if (auto view = explanation_views.find(active_folder); view != explanation_views.end() && view->second)
            view->second->reload(app);
        if (page != changes_panels.end() && page->second) page->second->show_explanation_page(app);
        show_tool(ContextTab::Changes, window, cx);
        return;
    }
    auto view = commit_explanation.lock();
    // The commit page may have been closed or given another commit since the request began. Then
    // nothing is brought to the front, rather than the explanation of the wrong commit.
    if (!shows_commit(view, *subject, app)) return;
    view->reload(app);
    if (page != changes_panels.end() && page->second) page->second->show_commit_explanation(view, app);
    show_tool(ContextTab::Changes, window, cx);
}

void WorkspaceScreen::open_path_at_line(const fs::path& path, std::optional<std::uint32_t> line, gui::Window& window,
                                        Cx& cx) {
    // A path outside the workspace's folders has no display path, and the request ends here.
    auto shown = files_display_path(folder_roots(), path);
    if (!shown) return;
    open_file_at(std::move(*shown), line ? std::optional<std::uint32_t>(*line == 0 ? 0 : *line - 1) : std::nullopt,
                 std::nullopt, window, cx);
}

void WorkspaceScreen::on_explanation_view_event(const ExplanationViewEvent& event, gui::Window& window, Cx& cx) {
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, explanation_event::Explain>) {
                // Asked from the page itself, so `again` is true and an earlier explanation that
                // still covers the files does not stop it.
                explain(e.subject, true, window, cx);
            } else if constexpr (std::is_same_v<E, explanation_event::OpenFile>) {
                open_path_at_line(e.path, e.line, window, cx);
            } else {
                // Every other event of the view leads here: the changes panel of the active folder
                // reads its state again, if there is one.
                if (auto page = changes_panels.find(active_folder); page != changes_panels.end() && page->second)
                    page->second->refresh(cx);
            }
        },
        event);
}

void WorkspaceScreen::set_commit_explanation(std::shared_ptr<ExplanationPage> view, gui::Window& window, Cx& cx) {
    commit_explanation = view;
    // Dropped before the new view is followed, so that the view just replaced no longer reaches
    // the screen. With no new view it stays empty.
    commit_explanation_events = {};
    if (!view) return;
    commit_explanation_events = view->subscribe_events([weak = cx.weak_entity(), win = window.weak_handle()](
                                                           const ExplanationViewEvent& event, runtime::App& app) {
        auto alive = win.lock();
        if (!alive || !*alive) return;
        (void)weak.update(app, [&](WorkspaceScreen& s, Cx& scx) { s.on_explanation_view_event(event, **alive, scx); });
    });
}

// ----- Why is this here?

void WorkspaceScreen::why_is_this_here(fs::path path, std::uint32_t line, gui::Window& window, Cx& cx) {
    // The facts are looked up in the store, so without one the question has no answer to show.
    if (!store) return;
    WhySources sources;
    // Copied into the task, because the work runs on another thread and must not read the app's
    // globals there.
    if (const auto* installed = cx.app().try_global<WhySources>()) sources = *installed;
    auto task = cx.spawn(
        [path = std::move(path), line, store = *store, project = project, sources, handle = window.weak_handle()](
            runtime::WeakEntity<WorkspaceScreen> weak, runtime::App& app) -> runtime::Task<void> {
            // Named first: g++ 12 destroys a capturing lambda made inside a
            // co_await expression twice.
            // Git and the file are asked where the file lies: on its drive's
            // own thread when it is on one.
            auto gathering = remote::look_at(app, path.parent_path(), [path, line, store, project, sources] {
                return why_facts(store, project, path, line, sources);
            });
            base::Result<LineFacts> facts = co_await std::move(gathering);
            auto alive = handle.lock();
            // With the window gone there is nowhere to open the view, and no flag was set that
            // would need clearing.
            if (!alive || !*alive) co_return;
            gui::Window* win = *alive;
            (void)weak.update(app, [&](WorkspaceScreen& s, Cx& scx) {
                if (!facts) {
                    notify_error(*win, "why-failed", "Why is this here?", facts.error());
                    return;
                }
                // Copied before the next line moves the facts into the view. The subscription
                // needs it later to find the folder the answer belongs to.
                fs::path kept = facts->root;
                auto view = WhyView::open(std::move(*facts), *win, scx);
                // Only the view opened last speaks to the screen.
                s.why_subscription = {};
                s.why_subscription = scx.subscribe<WhyViewEvent>(
                    view, [kept, w = win->weak_handle()](WorkspaceScreen& sc, const WhyViewEvent& event, Cx& sccx) {
                        if (auto open = w.lock(); open && *open) sc.on_why_view_event(kept, event, **open, sccx);
                    });
            });
        });
    task.detach();
}

void WorkspaceScreen::on_why_view_event(const fs::path& kept_path, const WhyViewEvent& event, gui::Window& window,
                                        Cx& cx) {
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, why_event::OpenSession>) {
                open_session(e.chat_id, cx);
                chat_folded = false;
                layout_changed(cx);
            } else if constexpr (std::is_same_v<E, why_event::Explain>) {
                // The explanation is made for the active folder, so the folder that nests with the
                // place asked about has to be selected first. The first match in list order wins,
                // and one that is already active is not selected again. Without a match the active
                // folder stays.
                const auto folders = folder_list();
                for (std::size_t i = 0; i < folders.size(); ++i) {
                    if (!paths_nest(folders[i], kept_path)) continue;
                    if (i != active_folder) select_folder(i, window, cx);
                    break;
                }
                explain(e.subject, true, window, cx);
            } else {
                open_path_at_line(e.path, e.line, window, cx);
            }
        },
        event);
}

}  // namespace workspace
