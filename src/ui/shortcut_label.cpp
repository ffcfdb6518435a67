/*
 * Forwards to the framework's keystroke label and adds nothing to it.
 */
#include "ui/shortcut_label.h"

#include "gui/keys/keystroke.h"

namespace ui {

std::string shortcut_label(std::string_view keystroke) { return gui::keystroke_label(keystroke); }

}  // namespace ui
