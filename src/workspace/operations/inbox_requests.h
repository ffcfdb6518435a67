#pragma once

// A to-do added from outside the window (an agent's tool, the command line)
// shows at once: the main window's inbox reads its to-dos again through the
// inbox's own refresh; nothing happens when no inbox is there to refresh.

#include "runtime/app.h"

namespace workspace {

void todo_added(runtime::App& app);

}  // namespace workspace
