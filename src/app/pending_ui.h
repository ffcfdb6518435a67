#pragma once

// The workspace window's services that the start-up and the program's
// control methods use, until the workspace component exists: a plain main
// window titled "Quillmarch" stands in for the workspace window.

#include <string>
#include <vector>

#include "base/error.h"

class QMainWindow;

namespace app::pending {

// The main window while it is open, or null.
QMainWindow* main_window();
[[nodiscard]] base::Result<QMainWindow*> open_workspace_window();
void remember_main_window(QMainWindow* window);
[[nodiscard]] base::Result<QMainWindow*> open_or_focus_main_window();
// Opens each path in the main window and then brings the application to the
// front; one error names every path that failed.
[[nodiscard]] base::Result<void> open_paths(const std::vector<std::string>& paths);

}  // namespace app::pending
