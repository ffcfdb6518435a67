#pragma once

// Key bindings are written with "secondary" for the platform's command
// modifier; this turns them into this platform's keystroke text (Ctrl here)
// before they become bindings.

#include <string_view>
#include <vector>

#include "base/error.h"
#include "gui/keys/keymap.h"

namespace ui {

// `keystroke` must live as long as the program (a literal). The result does
// too: a text without "secondary" is returned itself, any other is made once
// and shared by every later call with the same text.
std::string_view platform_keystroke(std::string_view keystroke);

// The made bindings; a failure is a defect of a fixed table, so the program
// stops with its message rather than start with a key missing.
std::vector<gui::KeyBinding> bindings_or_stop(base::Result<std::vector<gui::KeyBinding>> made);

}  // namespace ui
