#pragma once

// What keys, mouse actions and pastes become on a program's input, in the
// forms xterm-compatible programs read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

struct KeyModifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    // The Super key.
    bool platform = false;
    bool function = false;
};

struct KeyPress {
    // Lower-case names as the framework reports them: "enter", "up", "a".
    std::string name;
    // The text the key makes with the current layout and Shift.
    std::optional<std::string> character;
    KeyModifiers modifiers;
};

// The bytes of one key press; none when the key is not the terminal's (it
// then goes on to whatever handles keys around the terminal).
std::optional<std::string> encode_key(const KeyPress& key, bool application_cursor);

// Whether the key's text arrives through text input instead of the encoder:
// printable text, no Super or function key, and Control and Alt either both
// held (AltGr) or both released.
bool key_is_typed_text(const KeyPress& key);

enum class MouseButton : std::uint8_t { Left = 0, LeftDrag = 32, WheelUp = 64, WheelDown = 65 };

// One mouse report at the 1-based column and row.
std::string mouse_report(MouseButton button, bool pressed, unsigned column, unsigned row, bool sgr);

// Pasted text: line ends become carriage returns; with bracketed paste the
// text goes between the brackets without any ESC byte of its own.
std::string paste_bytes(std::string_view text, bool bracketed);

}  // namespace terminal
