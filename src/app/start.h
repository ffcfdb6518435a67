#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/url_channel.h"
#include "base/error.h"
#include "store/handle.h"

class QApplication;
class QMainWindow;

namespace runtime {
class App;
}

namespace app {

// What the entry hands to the start-up.
struct StartArgs {
    std::vector<std::string> paths;
    store::StoreHandle store;
    UrlChannel::Receiver open_urls;
    bool quick_chat = false;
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
// Puts the menus into the window's menu bar; each entry's QAction carries
// the action's name as its object name.
void install_menus(QMainWindow& window, const std::vector<Menu>& menus);

// The start-up callback: runs once on the UI thread before any input.
void run_app(StartArgs args, runtime::App& app, QApplication& application);
// Creates the application object and runs it; answers when it quits.
int run_application(int argc, char** argv, StartArgs args);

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
