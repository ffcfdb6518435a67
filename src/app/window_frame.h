#pragma once

// The program's frame of a workspace window: a main window with the
// application menus, its content drawn by the element framework, in the
// theme the user chose. Closing it releases the window's root view.

#include <vector>

#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/root/windows.h"

class QMainWindow;

namespace app {

struct Menu;

// How the program opens, finds and activates its workspace windows; each
// new one gets these menus.
workspace::WindowFrames main_window_frames(runtime::App& app, const std::vector<Menu>& menus);

// The framework window inside a frame, if it has one.
gui::Window* framework_window(const QMainWindow& main);
// The framework windows of every open frame.
std::vector<gui::Window*> framework_windows();

}  // namespace app
