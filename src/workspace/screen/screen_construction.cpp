#include "workspace/screen/screen_construction.h"

#include <algorithm>
#include <functional>

#include "agent/hub/workspace_chats.h"
#include "agent/notes/record_watches.h"
#include "store/sessions.h"
#include "store/ui_state.h"
#include "workspace/app_state.h"
#include "workspace/operations/tasks.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/active_folder.h"
#include "workspace/screen/chat_commands.h"

namespace workspace {

namespace {

using Cx = runtime::Context<WorkspaceScreen>;

// Whether the chat is marked done in the window of the screen that made the
// panel; the panel's past chats mark it and offer to take the mark off. The
// screen is held weakly, as it owns the panel: once it is closed, or its
// window's root view is gone, no chat is marked.
std::function<bool(std::int64_t, const runtime::App&)> chat_is_settled(runtime::WeakEntity<WorkspaceScreen> screen) {
    return [screen = std::move(screen)](std::int64_t chat_id, const runtime::App& app) {
        auto alive = screen.upgrade();
        if (!alive) return false;
        auto root = alive.read(app).workspace_view.upgrade();
        return root && root.read(app).settled.contains(chat_id);
    };
}

}  // namespace

std::optional<head_watch::WatchInputs> watch_inputs(const WorkspaceScreen& screen, bool forced,
                                                    const runtime::App& app) {
    if (!screen.shown || !(forced || screen.window_active)) return std::nullopt;
    head_watch::WatchInputs inputs;
    if (auto folder = active_work_folder(screen)) inputs.folder = *folder;
    if (screen.store) inputs.task = task_for_workspace(*screen.store, screen.project.id);
    inputs.watched = head_watch::WatchNoModel{};
    if (auto repo = screen.repos.find(screen.active_folder); repo != screen.repos.end() && repo->second) {
        const repo::Repo& r = repo->second.read(app);
        if (r.loaded) {
            if (r.status && r.status->oid && !r.status->oid->empty())
                inputs.watched = *r.status->oid;
            else
                inputs.watched = head_watch::WatchAbsent{};
        }
    }
    return inputs;
}

WorkspaceScreen build_screen(store::Project project, store::StoreHandle store, gui::Window& window,
                             runtime::WeakEntity<Workspace> root, Cx& cx) {
    runtime::App& app = cx;
    WorkspaceScreen screen(project, store);
    screen.workspace_view = std::move(root);

    // A failed read of the state or of the chats opens on the defaults.
    store::ProjectUiState saved = store::load_ui_state(store, project.id).value_or(store::ProjectUiState{});
    if (auto rows = store::sessions_of_project(store, project.id))
        screen.sessions = std::make_shared<const std::vector<store::Session>>(std::move(*rows));
    screen.apply_ui_state(saved, app);

    // The chat panel over the workspace's chats, showing the chosen chat.
    agent::PanelWorkspace<agent::ChatThread> chats =
        agent::prepare_panel_workspace<agent::ChatThread>(app, store, project);
    screen.chat_panel =
        agent::ChatPanel::create(app, agent::PanelSetup{.store = store,
                                                        .chats = chats.chats,
                                                        .workspace = chats.workspace,
                                                        .folder = std::nullopt,
                                                        .sources = std::nullopt,
                                                        .artifact = std::nullopt,
                                                        .pull_requests = {},
                                                        .row_mark = {},
                                                        .done_source = chat_is_settled(cx.weak_entity()),
                                                        .offers_agent_menu = true});
    if (screen.session_id) {
        auto row = std::ranges::find(*screen.sessions, *screen.session_id, &store::Session::id);
        if (row != screen.sessions->end())
            screen.chat_panel.update(app, [copy = *row](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
                panel.open_stored(copy, pcx);
            });
    }
    screen.subscriptions.push_back(cx.subscribe<agent::ChatPanelEvent>(
        screen.chat_panel,
        [win = window.weak_handle()](WorkspaceScreen& s, const agent::ChatPanelEvent& event, Cx& scx) {
            // The window the screen was made in; its events end with it.
            if (auto alive = win.lock(); alive && *alive) s.on_chat_panel_event(event, **alive, scx);
        }));
    // Releasing the screen leaves its chats running, not drawn.
    cx.on_release([weak_chats = chats.chats.downgrade()](WorkspaceScreen&, runtime::App& app) {
        (void)weak_chats.update(app, [](agent::WorkspaceChats& c, runtime::Context<agent::WorkspaceChats>& ccx) {
            (void)c.set_window_active(ccx, false);
        });
    });
    screen.subscriptions.push_back(cx.observe(chats.chats, [](WorkspaceScreen&, Cx& scx) { scx.notify(); }));
    // A turn that ended or a title that changed shows in the chat list and the tabs.
    screen.subscriptions.push_back(cx.subscribe<agent::ChatsChanged>(
        chats.chats, [](WorkspaceScreen& s, const agent::ChatsChanged&, Cx& scx) { s.reload_sessions(scx); }));

    // Review rounds made, finished or deleted elsewhere: the pull requests
    // are read again, and this workspace's own review shows its notes.
    screen.subscriptions.push_back(cx.subscribe<agent::RecordChanged>(
        agent::ReviewRounds::global(app),
        [win = window.weak_handle()](WorkspaceScreen& s, const agent::RecordChanged& changed, Cx& scx) {
            if (auto alive = win.lock(); alive && *alive) s.on_review_round(changed.id, **alive, scx);
        }));

    screen.window_active = window.is_active();
    screen.subscriptions.push_back(
        window.on_activation_changed([weak = cx.weak_entity()](bool active, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](WorkspaceScreen& s, Cx& scx) { s.window_activation_changed(active, scx); });
        }));

    // The watch on the active folder's head, its checks and a task's merge.
    head_watch::WatchHooks hooks{
        .inputs = [weak = cx.weak_entity()](runtime::App& app,
                                            bool forced) -> std::optional<std::optional<head_watch::WatchInputs>> {
            auto screen_now = weak.upgrade();
            if (!screen_now) return std::nullopt;
            return std::optional<std::optional<head_watch::WatchInputs>>(
                watch_inputs(screen_now.read(app), forced, app));
        },
        .apply =
            [weak = cx.weak_entity()](runtime::App& app, const head_watch::ChecksOutcome& outcome,
                                      std::optional<bool> merged) {
                return weak
                    .update(app,
                            [&](WorkspaceScreen& s, Cx& scx) {
                                if (s.watch.apply(outcome, merged)) scx.notify();
                            })
                    .has_value();
            },
    };
    screen.watch_task = app.spawn(head_watch::watch_loop(app, std::move(hooks), store));

    screen.active_folder = screen.repository_folders();
    screen.visible_pages = WorkspaceScreen::initial_pages(screen.context_panel_open, screen.chat_folded,
                                                          screen.tree_open, screen.context_tab);
    screen.shown = true;
    return screen;
}

void start_screen(WorkspaceScreen& screen, gui::Window& window, Cx& cx) {
    screen.make_cli_form(window, cx);
    hand_context_sources(screen, cx);
    if (screen.context_panel_open) screen.ensure_tool_page(screen.context_tab, window, cx);
    if (!screen.project.main_is_scratch) (void)screen.files_page(window, cx);
    if (!screen.work_folders().empty()) (void)screen.switch_folder(screen.active_folder, cx);
    screen.detect_project(cx);
}

}  // namespace workspace
