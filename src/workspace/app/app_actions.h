#pragma once

// The actions that change every window at once or end the program. Zoom,
// chat width and quit are the application's, whichever window has the
// focus; the light, dark and system appearance and the settings openers are
// each workspace window's.

#include <functional>

#include "gui/element.h"
#include "runtime/app.h"

namespace workspace {

class Workspace;

// Whether every studio window may close now, asked within its own window.
// The studio windows install it; without them nothing holds the quit back.
struct QuitCheck {
    std::function<bool(runtime::App&)> may_quit;
};

// Once, at the workspace component's start: zoom in, out and back, the
// three chat widths and quit, as app-wide listeners.
void register_app_actions(runtime::App& app);

// The workspace window's handlers of the appearance actions and of the
// settings, utilities and network-drive openers, on its root element.
void add_window_app_actions(gui::Element& root, runtime::WeakEntity<Workspace> workspace);

}  // namespace workspace
