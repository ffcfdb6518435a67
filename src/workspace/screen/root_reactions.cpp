/*
 * Carries requests aimed at the root view over to the screen, store or window that answers them.
 * Screens are looked up in `root.screens` by workspace id, and an entry with an empty handle
 * counts the same as no entry. Screens are changed inside their own `update`, after the checks
 * that read them. Folder changes take the asynchronous path: the store write runs first, and its
 * result comes back to the root through a weak handle.
 */
#include "workspace/screen/root_reactions.h"

#include <fmt/format.h>

#include "store/paths.h"
#include "store/projects.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/operations/list_operations.h"
#include "workspace/operations/task_operations.h"
#include "workspace/root/open_paths.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/active_folder.h"
#include "workspace/screen/quick_chat/quick_chat_requests.h"
#include "workspace/screen/screen_seams.h"

namespace workspace {

namespace {

using Cx = runtime::Context<Workspace>;

void open_review(std::int64_t review_id, bool findings, gui::Window& window, runtime::App& app) {
    // The start installs the opener; the wiring test asks it.
    const auto* opener = app.try_global<ReviewOpener>();
    if (opener && opener->open) opener->open(review_id, findings, window, app);
}

}  // namespace

void on_screen_event(Workspace&, std::int64_t workspace_id, const ScreenEvent& event, gui::Window& window, Cx& cx) {
    // The last branch takes whatever the tests above leave over and treats it as a folder removal
    // unless it is MakeFolderPrimary. A new event with a `folder` member would compile into it
    // unnoticed, so it needs a branch of its own.
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, screen_event::Changed>) {
                cx.notify();
            } else if constexpr (std::is_same_v<E, screen_event::OpenReview>) {
                open_review(e.review_id, false, window, cx);
            } else if constexpr (std::is_same_v<E, screen_event::OpenReviewFindings>) {
                open_review(e.review_id, true, window, cx);
            } else {
                const auto* state = cx.app().try_global<AppState>();
                if (!state) return;
                constexpr bool primary = std::is_same_v<E, screen_event::MakeFolderPrimary>;
                // On the store's writer lane; the window asked in tells a refusal.
                auto job = store::write_later(
                    cx.app(), state->store(), [workspace_id, folder = e.folder](const store::StoreHandle& store) {
                        return primary ? store::make_primary_folder(store, workspace_id, folder)
                                       : store::remove_folder(store, workspace_id, folder, store::workspaces_dir());
                    });
                // The write may outlast both the window and the root, so the task holds a window
                // id and a weak handle in place of references. A closed window then means no
                // notice, and a root that is gone means no update.
                cx.spawn([job = std::move(job), window_id = window.id()](
                             runtime::WeakEntity<Workspace> self, runtime::App& app) mutable -> runtime::Task<void> {
                      base::Result<store::Project> changed = co_await std::move(job);
                      if (!changed) {
                          std::string text = changed.error().with_causes();
                          if (!primary) text = "Could not remove the folder: " + text;
                          if (gui::Window* shown = find_window(app, window_id))
                              show_notice(*shown, "workspace-folder", text, gui::NotificationKind::Error);
                          co_return;
                      }
                      (void)self.update(app, [&](Workspace& w, Cx& wcx) {
                          // The store has accepted the change by now and `changed` holds the
                          // project it returned, so this root takes it before the other windows
                          // are told to reload.
                          w.replace_project(std::move(*changed), wcx);
                          reload_other_windows(wcx);
                          wcx.notify();
                      });
                  }).detach();
            }
        },
        event);
}

base::Result<std::string> send_browser_items(Workspace& root, std::vector<agent::ComposerAttachment> items,
                                             bool open_in_front, bool bring_forward, gui::Window& window, Cx& cx) {
    // The quick chat the user works in takes them where it is.
    if (quick_chat::in_front(cx.app()))
        return quick_chat::take_browser_items(cx.app(), std::move(items), bring_forward);
    if (bring_forward) window.activate();
    // Another front view gives way first, so that the screen taking the items is the one on show.
    if (root.front.kind != FrontView::Kind::Workspace) show_front_view(root, FrontView::workspace(), window, cx);
    std::optional<std::int64_t> target = root.current;
    if (!target) target = ensure_chats_workspace(root, cx);
    if (!target) return std::unexpected(no_workspace_error());
    // The lookup comes after the switch; a screen still missing then is reported as an error
    // before any item is moved.
    switch_to_workspace(root, *target, window, cx);
    auto screen = root.screens.find(*target);
    if (screen == root.screens.end() || !screen->second) return base::fail("The workspace could not be opened.");
    runtime::App& app = cx;
    const std::string name = screen->second.read(app).project.name;
    bool fresh = open_in_front;
    // Each test guards the next: the thread is read only from an existing panel, and the chat only
    // once there is a thread. With `open_in_front` false and a started chat, `fresh` stays false
    // and the items join that chat.
    if (!fresh) {
        const auto& panel = screen->second.read(app).chat_panel;
        fresh = !panel || !panel.read(app).thread() || !agent::ChatPanel::has_started(panel.read(app).chat(app));
    }
    screen->second.update(app, [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) {
        if (fresh) s.focus_chat(scx);
        s.chat_folded = false;
        s.layout_changed(scx);
        if (!s.chat_panel) return;
        s.chat_panel.update(app, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
            for (auto& item : items) panel.add_attachment(std::move(item), pcx);
        });
    });
    cx.notify();
    if (fresh) return fmt::format("a new chat in \u201c{}\u201d", name);
    return fmt::format("the chat in \u201c{}\u201d", name);
}

bool show_browser_tool(Workspace& root, std::int64_t workspace_id, gui::Window& window, Cx& cx) {
    auto screen = root.screens.find(workspace_id);
    if (screen == root.screens.end() || !screen->second) return false;
    runtime::App& app = cx;
    // Checked before the update, so a switched-off tool leaves the screen as it was.
    if (!screen->second.read(app).tool_enabled(ContextTab::Browser, app)) return false;
    screen->second.update(
        app, [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) { s.show_tool(ContextTab::Browser, window, scx); });
    return true;
}

void open_workspace_or_chat(Workspace& root, std::int64_t workspace_id, std::optional<std::int64_t> chat_id,
                            gui::Window& window, Cx& cx) {
    // Presence decides, not the value: an id of 0 still opens as a chat.
    if (chat_id)
        root.open_chat_of_workspace(workspace_id, *chat_id, window, cx);
    else
        switch_to_workspace(root, workspace_id, window, cx);
}

void reload_when_not_listed(Workspace& root, std::int64_t workspace_id, gui::Window& window, Cx& cx) {
    if (!root.is_listed(workspace_id)) reload_workspaces(root, window, cx);
}

void close_switcher_flag(Workspace& root, Cx& cx) {
    if (!root.switcher_open) return;
    root.switcher_open = false;
    cx.notify();
}

void new_task_for(Workspace& root, std::int64_t workspace_id, gui::Window& window, Cx& cx) {
    const store::Project* project = root.find_workspace(workspace_id);
    // An unknown id ends quietly; the notice below is for a known workspace with no repository
    // folder.
    if (!project) return;
    // Folders are tried in the order `all_folders` gives. With three folders of which the second
    // and third count as repositories, the dialog opens for the second and the loop ends.
    for (const auto& folder : project->all_folders()) {
        if (!counts_as_repository(folder)) continue;
        ask_new_task(root, workspace_id, window, cx, folder);
        return;
    }
    show_notice(window, "new-task", "A task needs a workspace whose folder is a Git repository.",
                gui::NotificationKind::Error);
}

void network_drives_changed(Workspace& root, Cx& cx) {
    for (auto& [id, screen] : root.screens) {
        // An empty handle has nothing to refresh; the root itself redraws once, after the loop.
        if (!screen) continue;
        screen.update(cx.app(), [](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) { s.refresh_repos(scx); });
    }
    cx.notify();
}

}  // namespace workspace
