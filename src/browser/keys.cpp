/*
 * Builds the down and up events for one key press. A key found in the table of named keys takes
 * its values from there; any other key must bring text, which is then sent as both key and text.
 * Nothing is kept between calls.
 */
#include "browser/keys.h"

#include <array>
#include <string_view>

#include "base/utf8.h"

namespace browser {

namespace {

struct NamedKey {
    std::string_view name;
    std::string_view key;
    std::string_view code;
    int virtual_code;
    // Enter and Space type text and go down as "keyDown"; the rest are raw.
    std::string_view text;
};

// Names are compared exactly with the press's key, so they must stay lower case. A key without a
// row, such as "f1", gives no events unless it comes with text.
constexpr std::array<NamedKey, 14> named_keys = {{
    {"backspace", "Backspace", "Backspace", 8, ""},
    {"tab", "Tab", "Tab", 9, ""},
    {"enter", "Enter", "Enter", 13, "\r"},
    {"escape", "Escape", "Escape", 27, ""},
    {"space", " ", "Space", 32, " "},
    {"pageup", "PageUp", "PageUp", 33, ""},
    {"pagedown", "PageDown", "PageDown", 34, ""},
    {"end", "End", "End", 35, ""},
    {"home", "Home", "Home", 36, ""},
    {"left", "ArrowLeft", "ArrowLeft", 37, ""},
    {"up", "ArrowUp", "ArrowUp", 38, ""},
    {"right", "ArrowRight", "ArrowRight", 39, ""},
    {"down", "ArrowDown", "ArrowDown", 40, ""},
    {"delete", "Delete", "Delete", 46, ""},
}};

}  // namespace

// The bits add up: Control with Shift is 2 + 8 = 10.
int key_modifiers(const KeyPress& press) {
    return (press.alt ? 1 : 0) | (press.control ? 2 : 0) | (press.platform ? 4 : 0) | (press.shift ? 8 : 0);
}

int character_key_code(char32_t c) {
    // Both cases share the capital's code: 'a' is 97, less 32 is 65, the same as 'A'.
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 32);
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c);
    if (c >= '0' && c <= '9') return static_cast<int>(c);
    return 0;
}

std::optional<std::vector<base::Json>> key_event_params(const KeyPress& press) {
    const int modifiers = key_modifiers(press);
    for (const NamedKey& named : named_keys) {
        // The table is tried before the text, so Enter sends its own "\r" whatever text the press
        // carries.
        if (press.key != named.name) continue;
        base::Json down = base::Json::object();
        down["type"] = named.text.empty() ? "rawKeyDown" : "keyDown";
        down["key"] = named.key;
        down["code"] = named.code;
        down["windowsVirtualKeyCode"] = named.virtual_code;
        down["modifiers"] = modifiers;
        if (!named.text.empty()) {
            down["text"] = named.text;
            down["unmodifiedText"] = named.text;
        }
        base::Json up = base::Json::object();
        up["type"] = "keyUp";
        up["key"] = named.key;
        up["code"] = named.code;
        up["windowsVirtualKeyCode"] = named.virtual_code;
        up["modifiers"] = modifiers;
        return std::vector<base::Json>{std::move(down), std::move(up)};
    }
    if (!press.key_char || press.key_char->empty()) return std::nullopt;
    const std::string& text = *press.key_char;
    // Only the first character decides the code, while the whole text is sent. "é" gets code 0 and
    // still types through its text.
    const int code = character_key_code(base::decode_utf8(text, 0).code_point);
    base::Json down = base::Json::object();
    down["type"] = "keyDown";
    down["key"] = text;
    down["text"] = text;
    down["unmodifiedText"] = text;
    down["windowsVirtualKeyCode"] = code;
    down["modifiers"] = modifiers;
    base::Json up = base::Json::object();
    up["type"] = "keyUp";
    up["key"] = text;
    up["windowsVirtualKeyCode"] = code;
    up["modifiers"] = modifiers;
    return std::vector<base::Json>{std::move(down), std::move(up)};
}

}  // namespace browser
