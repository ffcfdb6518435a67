#pragma once

// The workspace window's services that the start-up and the program's
// control methods use, until the workspace component exists: a plain main
// window titled "Quillmarch" stands in for the workspace window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

class QMainWindow;

namespace app::pending {

// The main window while it is open, or null.
QMainWindow* main_window();
[[nodiscard]] base::Result<QMainWindow*> open_workspace_window();
// What every new main window gets before it shows (its menus, its view).
void set_main_window_setup(std::function<void(QMainWindow&)> setup);
void remember_main_window(QMainWindow* window);
[[nodiscard]] base::Result<QMainWindow*> open_or_focus_main_window();
// Opens each path in the main window and then brings the application to the
// front; one error names every path that failed.
[[nodiscard]] base::Result<void> open_paths(const std::vector<std::string>& paths);

// What the main window shows, for the app.state snapshot.
struct ScreenSnapshot {
    bool context_panel_open = false;
    std::string context_tab;
    std::uint64_t sessions = 0;
    std::optional<std::int64_t> active_session;
};
struct WorkspaceSnapshot {
    struct Entry {
        std::int64_t id = 0;
        std::string name;
        std::string path;
    };
    std::vector<Entry> projects;
    std::optional<std::int64_t> active_project;
    std::string view;
    bool sidebar_collapsed = false;
    // Present when the window shows a workspace and has its screen.
    std::optional<ScreenSnapshot> screen;
};
// The placeholder window shows no workspace: the workspaces are the store's,
// in its order.
[[nodiscard]] base::Result<WorkspaceSnapshot> snapshot_main_window(const store::StoreHandle& store);
// Whether the interface is drawn in its dark mode.
bool ui_is_dark();

}  // namespace app::pending
