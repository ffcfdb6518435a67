#pragma once

// Moving a workspace out of its window into a window of its own. The screen
// does not go along (the new window builds its own), so a workspace whose
// files hold unsaved changes stays where it is until they are saved or
// closed.

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/app.h"

namespace gui {
class Window;
}

namespace workspace {

class Workspace;

// "Save or close the 1 changed file first." / "... the 3 changed files first."
std::string unsaved_files_text(std::size_t count);

// The window lets go of the workspace and, after this update, opens a new
// window that shows it. The window left behind shows the workspace it showed
// before, else the first listed one no other window shows, else none.
void move_to_new_window(Workspace& root, std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx);

}  // namespace workspace
