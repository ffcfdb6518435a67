#pragma once

// The actions that change every window at once or end the program: zoom,
// chat width and quit are the application's, whichever window has the
// focus. (The light, dark and system appearance and the settings openers
// are routed by each workspace window to AppState and settings_opening.h.)

#include <chrono>
#include <functional>

#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace workspace {

// Whether every studio window may close now, asked within its own window.
// The studio windows install it; without them nothing holds the quit back.
struct QuitCheck {
    std::function<bool(runtime::App&)> may_quit;
};
QM_HOOK(workspace, QuitCheck);

// The one road out of the program for every end that can be answered: the
// Quit action, the main window's close, the last window's. The quit
// questions are asked; the program ends once each allows it, and stays
// otherwise.
void quit_when_allowed(runtime::App& app);
// Ends the program without asking: after the user answered a quit question
// with Quit, and for an end nobody can answer (a signal, the session's
// end). The one caller of runtime::App::quit. It waits first, at most
// `kept_typing_limit` each, for the forms' typed texts and the writes asked
// of the store's writer lane to be written.
void quit_unasked(runtime::App& app);
inline constexpr std::chrono::milliseconds kept_typing_limit{3000};
// The window's close by the window manager, when no other window would be
// left open, goes the quit road instead: the window stays until the
// questions are answered.
void guard_last_window_close(gui::Window& window, runtime::App& app);

// Once, at the workspace component's start: zoom in, out and back, the
// three chat widths, the quick chat and quit, as app-wide listeners.
void register_app_actions(runtime::App& app);

}  // namespace workspace
