/*
 * Changes an input's text through its model and moves the keyboard to it.
 */
#include "workspace/screen/input_updates.h"

#include "gui/window.h"

namespace workspace::input_updates {

namespace {

// Empty text finds no other character either, so it counts as blank.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

void set_text(const gui::TextInput& input, std::string_view text) { input.model().set_text(text); }

bool fill(const gui::TextInput& input, std::string_view text) {
    // Typed white space is replaced: " \n" takes the text, " a" keeps its own.
    if (!blank(input.text())) return false;
    set_text(input, text);
    return true;
}

void clear(const gui::TextInput& input) { input.model().set_text({}); }

void focus(const gui::TextInput& input, gui::Window& window, bool clear_first) {
    // Cleared before the focus moves.
    if (clear_first) clear(input);
    window.focus(input.focus_handle());
    // The cursor shows at once instead of at the next blink.
    window.restart_caret_blink();
}

}  // namespace workspace::input_updates
