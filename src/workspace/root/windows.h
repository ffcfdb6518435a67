#pragma once

// The program's workspace windows: how one is opened, the registry of every
// one opened, and the main window that every service reaches the user
// through. A window counts as open exactly as long as its root view exists:
// closing the window releases the view.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "gui/view.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/root/workspace.h"

namespace workspace {

// How this program puts a root view on screen, a global that the program
// installs (a main window with its menus) and tests replace (windows that
// are never shown).
struct WindowFrames {
    std::function<base::Result<gui::Window*>(runtime::App&, const runtime::Entity<Workspace>& root,
                                             const gui::WindowOptions&)>
        open;
    // The open window with this id, or null.
    std::function<gui::Window*(std::uint64_t id)> find;
    // The window that has the keyboard, or null.
    std::function<gui::Window*()> active;
    // Brings the program in front of the other programs.
    std::function<void()> activate_application;
};

// One workspace window: its framework window and its root view.
struct WindowEntry {
    std::uint64_t window_id = 0;
    runtime::WeakEntity<Workspace> workspace;
    friend bool operator==(const WindowEntry& a, const WindowEntry& b) { return a.window_id == b.window_id; }
};

// Every workspace window opened, in opening order, and which window shows
// which workspace.
class Windows {
public:
    std::vector<WindowEntry> entries;
    std::unordered_map<std::int64_t, std::uint64_t> shown;

    // Drops the entries whose root view is gone and the pairs of `shown`
    // whose window is not one of the kept entries.
    static void prune(runtime::App& app);
    // The root view of that window, when it still exists; does not prune.
    static runtime::Entity<Workspace> workspace_of(const runtime::App& app, std::uint64_t window_id);
    // Prunes, then every live root view in opening order.
    static std::vector<runtime::Entity<Workspace>> workspaces(runtime::App& app);
    // Notes that the window shows the workspace.
    static void set_shown(runtime::App& app, std::int64_t workspace_id, std::uint64_t window_id);
    static void forget_shown(runtime::App& app, std::int64_t workspace_id);
    // The window that shows the workspace, other than `except`, while its
    // view exists.
    static std::optional<std::uint64_t> window_showing(const runtime::App& app, std::int64_t workspace_id,
                                                       std::uint64_t except);
};

// The window remembered as the main window.
struct MainWindow {
    WindowEntry entry;
};

// A live workspace window with its root view.
struct OpenWindow {
    gui::Window* window = nullptr;
    runtime::Entity<Workspace> workspace;
};

// The fixed options of a workspace window.
gui::WindowOptions workspace_window_options();

// Opens a workspace window whose root view is built from the saved state,
// showing `show` first when it is given, and registers it; never makes it
// the main window.
[[nodiscard]] base::Result<WindowEntry> open_workspace_window(runtime::App& app,
                                                              std::optional<std::int64_t> show = std::nullopt);
// The remembered main window while its view exists, else the oldest live
// workspace window, else none.
std::optional<OpenWindow> main_window(const runtime::App& app);
void remember_main_window(runtime::App& app, const WindowEntry& entry);
// The main window, opening and remembering one when none is open.
[[nodiscard]] base::Result<OpenWindow> main_window_or_open(runtime::App& app);

// The framework window with this id, or null.
gui::Window* find_window(const runtime::App& app, std::uint64_t id);
// Closes the window with this handle (gui::Window::id()) once the current
// update is over; "window not found" when no open window has it.
[[nodiscard]] base::Result<void> close_window(std::uint64_t window_id, runtime::App& app);
// Every framework window that shows a live root view, in opening order.
std::vector<gui::Window*> workspace_windows(const runtime::App& app);

// Runs `fn(Workspace&, gui::Window&, Context&)` in that window's root view;
// false when the window or its view has gone.
bool update_in_window(runtime::App& app, std::uint64_t window_id,
                      const std::function<void(Workspace&, gui::Window&, runtime::Context<Workspace>&)>& fn);

// A notification in the window, drawn by the component library.
void show_notice(gui::Window& window, std::string id, std::string text,
                 gui::NotificationKind kind = gui::NotificationKind::Info);

// Brings the program to the front; shows what the target text names, or
// else activates the main window (opening one when none is open).
void bring_main_window_forward(runtime::App& app, std::optional<std::string_view> target = std::nullopt);

// What a target text of a notification or the companion names.
struct NotificationTarget {
    enum class Kind { TerminalAgent, Schedule, Chat, Todo };
    Kind kind = Kind::Chat;
    // The workspace (terminal agent, chat), the schedule or the to-do.
    std::int64_t id = 0;
    // The chat of a chat target.
    std::int64_t chat = 0;
    // The pane of a terminal agent.
    std::string pane;
    friend bool operator==(const NotificationTarget&, const NotificationTarget&) = default;
};
// None for a text that matches no form or has a number that does not read.
std::optional<NotificationTarget> parse_notification_target(std::string_view text);
void open_notification_target(runtime::App& app, std::string_view target);

// Applies the saved appearance to the companion's window and keeps it above
// the other windows without activating it.
void prepare_companion_window(gui::Window& window, runtime::App& app);

// Shows a chat of a workspace in the window, or in the main window when
// this window has no root view (a companion window).
void show_chat_entry_in_window(runtime::App& app, std::uint64_t window_id, std::int64_t workspace_id,
                               std::int64_t chat_id);

// An address for the built-in browser of a workspace, from a window: the
// window shows the workspace with its Browser tool in front, which opens it.
void show_in_window_browser(runtime::App& app, std::int64_t workspace_id, std::string_view address,
                            std::uint64_t window_id);

// The workspace window in front: the active window when it shows a root
// view, else the main window.
std::optional<OpenWindow> front_workspace_window(const runtime::App& app);

}  // namespace workspace
