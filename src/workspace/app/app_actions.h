#pragma once

// The actions that change every window at once or end the program: zoom,
// chat width and quit are the application's, whichever window has the
// focus. (The light, dark and system appearance and the settings openers
// are routed by each workspace window to AppState and settings_opening.h.)

#include <functional>

#include "runtime/app.h"
#include "runtime/hooks.h"

namespace workspace {

// Whether every studio window may close now, asked within its own window.
// The studio windows install it; without them nothing holds the quit back.
struct QuitCheck {
    std::function<bool(runtime::App&)> may_quit;
};
QM_HOOK(workspace, QuitCheck);

// Once, at the workspace component's start: zoom in, out and back, the
// three chat widths, the quick chat and quit, as app-wide listeners.
void register_app_actions(runtime::App& app);

}  // namespace workspace
