#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/url_channel.h"
#include "base/error.h"
#include "runtime/subscription.h"
#include "store/handle.h"
#include "workspace/app_state.h"
#include "workspace/root/windows.h"

class QApplication;
class QMainWindow;

namespace runtime {
class App;
}
namespace gui {
class Keymap;
}

namespace app {

// What the entry hands to the start-up.
// The quit callback that ends the port forwards and then the shared ssh
// connections, kept for the program's life.
struct RemoteQuit {
    std::shared_ptr<runtime::Subscription> on_quit;
};

struct StartArgs {
    std::vector<std::string> paths;
    store::StoreHandle store;
    UrlChannel::Receiver open_urls;
    bool quick_chat = false;
    // This run holds the instance lock: the chats the last quit kept beside
    // the database are stored now, by nobody else.
    bool store_kept_chats = false;
    // The session bus took the connection and never answered: the program
    // runs without it, and the main window says which services are off.
    bool session_bus_silent = false;
};

// One entry of the application menus.
struct MenuItem {
    enum class Edit { None, Cut, Copy, Paste, SelectAll };
    // Empty text and action: a separator.
    std::string text;
    std::string action;
    Edit edit = Edit::None;
    bool separator() const { return action.empty(); }
};
struct Menu {
    std::string name;
    std::vector<MenuItem> items;
};
const std::vector<Menu>& application_menus();
// The keys an entry shows, from its action's name; none for an action
// without a key.
using MenuKeys = std::function<std::optional<std::string>(const std::string& action)>;
// Puts the menus into the window's menu bar; each entry's QAction carries
// the action's name as its object name, and its text the keys that `keys`
// gives after a tab, where the menu shows a shortcut.
void install_menus(QMainWindow& window, const std::vector<Menu>& menus, const MenuKeys& keys = {});
// The keys of the action in the workspace window outside every other view,
// as the shortcuts sheet shows them ("Ctrl+O").
std::optional<std::string> workspace_menu_keys(const gui::Keymap& keymap, const std::string& action);

// Where the program's workspace windows live: how the application state
// lists them and how a root view is put on screen. The program's are main
// windows with the menus; a benchmark's are windows that are never shown.
struct WorkspaceWindows {
    workspace::AppWindows windows;
    workspace::WindowFrames frames;
};
// The start-up's steps up to the first workspace window, in their order:
// fonts, icons and keys, the program's own icons and grammars, the themes
// and the saved preferences, copies' HTML and notices, the control methods
// that need no window, and the workspace component's own start.
void start_workspace_windows(runtime::App& app, const store::StoreHandle& store, WorkspaceWindows windows);

// The start-up callback: runs once on the UI thread before any input.
void run_app(StartArgs args, runtime::App& app, QApplication& application);
// Creates the application object, then takes the start's arguments from
// `wait_for_args` (the database opens on a thread of its own meanwhile) and
// runs it; answers when it quits, or the failure that ended the start before
// the loop ran, once the application object is gone.
base::Result<int> run_application(int argc, char** argv, std::function<base::Result<StartArgs>()> wait_for_args);

// The application object's callbacks. Linux sends no open-URL or reopen
// events; hand-offs of paths reach the same loop through the channel.
void on_open_urls(const UrlChannel::Sender& sender, std::vector<std::string> urls);
void on_reopen(runtime::App& app);
// Drains the channel on the UI thread, opening the file URLs of each list.
using PathOpener = std::function<base::Result<void>(const std::vector<std::string>& paths)>;
void open_url_loop(UrlChannel::Receiver receiver, PathOpener open = {});
std::optional<std::string> file_url_to_path(std::string_view url);

// ["a", "b \"c\""]: a path list as the log messages write it.
std::string debug_paths(const std::vector<std::string>& paths);

}  // namespace app
