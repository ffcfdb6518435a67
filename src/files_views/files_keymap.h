#pragma once

// The files tool's keys, added to the key map after the workspace window's:
// go to a file, go to a symbol and search the workspace from anywhere in
// the window, and the tree's and the files panel's own keys.

#include <optional>
#include <string_view>
#include <vector>

#include "gui/keys/action.h"
#include "gui/keys/keymap.h"
#include "runtime/app.h"

namespace files {

// The files tool's commands that the window's keys, menus and routing reach
// from anywhere in the window.
QM_ACTION(files, QuickOpen, "Fuzzy-find a file and open it (Ctrl+P).");
QM_ACTION(files, GoToSymbol, "Find a function, class or type by name in the workspace (Ctrl+T).");
QM_ACTION(files, FindInProject, "Search the whole project for text (Ctrl+Shift+F).");
QM_ACTION(files, CloseFile, "Close the active file tab (Ctrl+W).");
QM_ACTION(files, NavigateBack, "Back to where the cursor was before a jump or another file\n(Alt+Left).");
QM_ACTION(files, NavigateForward, "Forward again after Back (Alt+Right).");

// Ctrl+P, Ctrl+T and Ctrl+Shift+F in `context`, then the tree's and the
// panel's keys in their own contexts. A key that does not read stops the
// program, as the window's own do.
std::vector<gui::KeyBinding> files_keymap_bindings(std::optional<std::string_view> context);

// Adds them to the application's key map.
void register_files_keymap(runtime::App& app, std::optional<std::string_view> context);

}  // namespace files
