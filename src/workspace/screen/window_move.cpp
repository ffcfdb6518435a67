/*
 * Moves a workspace into another window in two stages. The request is refused with a warning while
 * the workspace's screen reports unsaved files. Otherwise the work is deferred, and just the two
 * ids are carried over to it. The deferred step makes the old window drop the screen and pick what
 * to show next, calls Windows::forget_shown, and then opens the new window. If that fails, the old
 * window gets a notice when it can still be found, and an attempt is made to switch it back to the
 * workspace.
 */
#include "workspace/screen/window_move.h"

#include <optional>

#include "base/log.h"
#include "gui/window.h"
#include "kit/notification.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

using Cx = runtime::Context<Workspace>;

// A workspace with no screen here, an empty handle or no files panel counts as 0, so it passes the
// check in move_to_new_window.
std::size_t unsaved_files_of(const Workspace& root, std::int64_t id, const runtime::App& app) {
    auto it = root.screens.find(id);
    if (it == root.screens.end() || !it->second) return 0;
    const WorkspaceScreen& screen = it->second.read(app);
    return screen.files_panel ? screen.files_panel->unsaved_files(app) : 0;
}

void let_go_of(Workspace& root, std::int64_t id, gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    if (auto it = root.screens.find(id); it != root.screens.end()) {
        // Erasing the entry destroys the map's own handle, so a copy is taken first to tell the
        // screen it is no longer shown.
        runtime::Entity<WorkspaceScreen> screen = it->second;
        root.screens.erase(it);
        if (screen) screen.update(app, [](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) { s.set_shown(false, scx); });
    }
    root.left_at.erase(id);
    // A successor is needed just when the workspace on view leaves; letting go of another one
    // keeps the current view.
    if (root.current == id) {
        root.current.reset();
        std::optional<std::int64_t> next;
        if (root.previous && *root.previous != id && root.is_listed(*root.previous)) {
            next = root.previous;
        } else {
            for (const store::Project& p : root.workspaces) {
                // With 3, 5 and 7 listed, 3 leaving and 5 shown by another window, this picks 7.
                if (p.id != id && !Windows::window_showing(app, p.id, window.id())) {
                    next = p.id;
                    break;
                }
            }
        }
        if (next) {
            switch_to_workspace(root, *next, window, cx);
        } else {
            // A front view of the workspace kind would have nothing to show now, so it becomes the
            // bridge; other kinds stay.
            if (root.front.kind == FrontView::Kind::Workspace) root.front = FrontView::bridge();
            root.focus.focus(window);
        }
    }
    cx.notify();
}

}  // namespace

std::string unsaved_files_text(std::size_t count) {
    return "Save or close the " + std::to_string(count) + " changed file" + (count == 1 ? "" : "s") + " first.";
}

void move_to_new_window(Workspace& root, std::int64_t id, gui::Window& window, Cx& cx) {
    if (const std::size_t unsaved = unsaved_files_of(root, id, cx); unsaved > 0) {
        kit::notify(window, kit::Notification{.id = "open-in-new-window",
                                              .title = std::string("Open in new window"),
                                              .message = unsaved_files_text(unsaved),
                                              .kind = gui::NotificationKind::Warning});
        return;
    }
    // The id is kept instead of the reference because the window may be gone when the deferred
    // step runs.
    const std::uint64_t here = window.id();
    // Opening a window inside this update would render into a view that is
    // being changed: it opens once the update is over, after this window
    // let go of the workspace so that the new one shows it.
    cx.defer([id, here](runtime::App& app) {
        (void)update_in_window(app, here,
                               [id](Workspace& w, gui::Window& win, Cx& wcx) { let_go_of(w, id, win, wcx); });
        Windows::forget_shown(app, id);
        auto opened = open_workspace_window(app, id);
        if (opened) return;
        QM_ERROR("opening a window failed: {}", opened.error().with_causes());
        if (gui::Window* win = find_window(app, here)) {
            show_notice(*win, "new-window-failed", "Could not open the window: " + opened.error().with_causes(),
                        gui::NotificationKind::Error);
        }
        // The workspace is not lost between two windows: it comes back here.
        (void)update_in_window(app, here,
                               [id](Workspace& w, gui::Window& win, Cx& wcx) { switch_to_workspace(w, id, win, wcx); });
    });
}

}  // namespace workspace
