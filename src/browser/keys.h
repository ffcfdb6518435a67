#pragma once

// One keystroke as the page's key events: the parameters of the two
// "Input.dispatchKeyEvent" commands, key down and key up. The panel's keys
// and the agents' key presses both go through it.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace browser {

struct KeyPress {
    // The key's lower-case name ("enter", "a", "pageup").
    std::string key;
    // The text the key produces, when it produces any.
    std::optional<std::string> key_char;
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;
};

// The DevTools modifier bits: Alt 1, Control 2, Meta 4, Shift 8.
int key_modifiers(const KeyPress& press);
// The virtual key code that a character is sent with. Letters and digits
// have their own; any other character is 0, because the page would otherwise
// run it as whatever Windows key shares its number ("." as Delete).
int character_key_code(char32_t c);
// Down then up, or none for a key that is neither named nor types text.
std::optional<std::vector<base::Json>> key_event_params(const KeyPress& press);

}  // namespace browser
