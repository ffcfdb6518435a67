#pragma once

// A to-do added from outside the window (an agent's tool, the command line)
// shows at once: the main window's inbox reads its to-dos again.

#include <functional>

#include "runtime/app.h"

namespace workspace {

// Installed by the inbox: re-reads the to-dos of the main window's inbox;
// nothing happens when no main window is open.
struct InboxReload {
    std::function<void(runtime::App&)> main_window;
};

void todo_added(runtime::App& app);

}  // namespace workspace
