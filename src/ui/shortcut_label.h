#pragma once

#include <string>
#include <string_view>

namespace ui {

// A key binding's keystroke text ("secondary-shift-s") as tooltips show it
// ("Ctrl+Shift+S"): the framework's one keystroke label, with the Linux names
// of the modifiers.
std::string shortcut_label(std::string_view keystroke);

}  // namespace ui
