#pragma once

#include <string>
#include <string_view>

namespace ui {

// A key binding's keystroke text ("secondary-shift-s") as tooltips show it
// ("Ctrl+Shift+S"): known modifier words get their labels, others stay as
// written, and the key is upper-cased.
std::string shortcut_label(std::string_view keystroke);

}  // namespace ui
