#pragma once

// The files tool's keys, added to the key map after the workspace window's:
// go to a file, go to a symbol and search the workspace from anywhere in
// the window, and the tree's and the files panel's own keys.

#include <optional>
#include <string_view>
#include <vector>

#include "gui/keys/keymap.h"
#include "runtime/app.h"

namespace files {

// Ctrl+P, Ctrl+T and Ctrl+Shift+F in `context`, then the tree's and the
// panel's keys in their own contexts. A key that does not read stops the
// program, as the window's own do.
std::vector<gui::KeyBinding> files_keymap_bindings(std::optional<std::string_view> context);

// Adds them to the application's key map.
void register_files_keymap(runtime::App& app, std::optional<std::string_view> context);

}  // namespace files
