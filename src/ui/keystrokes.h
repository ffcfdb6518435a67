#pragma once

// Key bindings are written with "secondary" for the platform's command
// modifier; this turns them into this platform's keystroke text (Ctrl here)
// before they become bindings.

#include <string_view>

namespace ui {

// `keystroke` must live as long as the program (a literal). The result does
// too: a text without "secondary" is returned itself, any other is made once
// and shared by every later call with the same text.
std::string_view platform_keystroke(std::string_view keystroke);

}  // namespace ui
