#pragma once

// What dialogs and forms of the workspace window do to their text inputs
// from outside: replace the text, fill it only while the user has typed
// nothing, clear it, or give it the keyboard focus with its cursor showing
// at once.

#include <string_view>

#include "gui/input.h"

namespace gui {
class Window;
}

namespace workspace::input_updates {

// The caret after the last character, nothing selected.
void set_text(const gui::TextInput& input, std::string_view text);
// Only an input that is empty or holds only white space takes the text;
// whether it did.
bool fill(const gui::TextInput& input, std::string_view text);
// Empty, with the caret at its start.
void clear(const gui::TextInput& input);
void focus(const gui::TextInput& input, gui::Window& window, bool clear_first = false);

}  // namespace workspace::input_updates
