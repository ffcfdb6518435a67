// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "terminal/input_encoding.h"

namespace {

using terminal::encode_key;
using terminal::KeyModifiers;
using terminal::KeyPress;

KeyPress key(std::string name, KeyModifiers m = {}, std::optional<std::string> ch = std::nullopt) {
    return {.name = std::move(name), .character = std::move(ch), .modifiers = m};
}

constexpr KeyModifiers shift{.shift = true};
constexpr KeyModifiers alt{.alt = true};
constexpr KeyModifiers ctrl{.control = true};

TEST(KeyEncoder, keys_become_xterm_sequences) {
    struct Case {
        KeyPress press;
        bool application_cursor;
        std::optional<std::string> bytes;
    };
    // The modifier parameter is 1, plus 1 for shift, 2 for alt and 4 for control, so control with
    // alt gives 7. Shift puts the up key back in the CSI form even with application cursor on.
    // Control with a letter keeps the low five bits: c, 0x63, becomes 0x03. An empty optional
    // means the key yields no bytes here. The NUL case builds its string by count because a "\0"
    // literal would give an empty one.
    const std::vector<Case> cases = {
        {key("up"), false, "\x1b[A"},
        {key("up"), true, "\x1bOA"},
        {key("up", shift), true, "\x1b[1;2A"},
        {key("up", {.control = true, .alt = true}), false, "\x1b[1;7A"},
        {key("home"), true, "\x1bOH"},
        {key("end"), true, "\x1bOF"},
        {key("f1"), false, "\x1bOP"},
        {key("f1", shift), false, "\x1b[1;2P"},
        {key("f5"), false, "\x1b[15~"},
        {key("f5", ctrl), false, "\x1b[15;5~"},
        {key("f6"), false, "\x1b[17~"},
        {key("f11"), false, "\x1b[23~"},
        {key("pagedown"), false, "\x1b[6~"},
        {key("pagedown", alt), false, "\x1b[6;3~"},
        {key("tab", shift), false, "\x1b[Z"},
        {key("tab", ctrl), false, "\t"},
        {key("enter", shift), false, "\n"},
        {key("enter", alt), false, "\x1b\r"},
        {key("enter", ctrl), false, "\r"},
        {key("c", ctrl), false, "\x03"},
        {key("c", {.control = true, .shift = true}), false, "\x03"},
        {key("[", ctrl), false, "\x1b"},
        {key("space", ctrl), false, std::string(1, '\0')},
        {key("2", ctrl), false, std::nullopt},
        {key("b", alt, "b"), false,
         "\x1b"
         "b"},
        {key("backspace", alt), false, "\x1b\x7f"},
        {key("escape", alt), false, "\x1b"},
        {key("a", {.platform = true}, "a"), false, std::nullopt},
        {key("unknown-key"), false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_key(c.press, c.application_cursor), c.bytes) << c.press.name;
}

// Control with alt and a character, as AltGr can arrive, counts as text, while control alone does
// not. Control characters are refused even without modifiers: \r, and \xc2\x85, which is U+0085 in
// UTF-8.
TEST(KeyEncoder, printable_text_and_altgr_go_the_text_road) {
    EXPECT_TRUE(terminal::key_is_typed_text(key("a", {}, "a")));
    EXPECT_TRUE(terminal::key_is_typed_text(key("q", {.control = true, .alt = true}, "@")));
    EXPECT_FALSE(terminal::key_is_typed_text(key("a", ctrl, "a")));
    EXPECT_FALSE(terminal::key_is_typed_text(key("enter", {}, "\r")));
    EXPECT_FALSE(terminal::key_is_typed_text(key("x", {}, "\xc2\x85")));
}

TEST(MouseReport, both_encodings) {
    using terminal::MouseButton;
    // The older form sends button, column and row as single bytes offset by 32: button 0 is a
    // space and position 1 an exclamation mark.
    EXPECT_EQ(terminal::mouse_report(MouseButton::Left, true, 1, 1, false), "\x1b[M !!");
    EXPECT_EQ(terminal::mouse_report(MouseButton::Left, true, 1, 1, true), "\x1b[<0;1;1M");
    EXPECT_EQ(terminal::mouse_report(MouseButton::Left, false, 1, 1, true), "\x1b[<0;1;1m");
    // A release in this form does not say which button it was: code 3 plus 32 is #.
    EXPECT_EQ(terminal::mouse_report(MouseButton::Left, false, 2, 3, false), "\x1b[M#\"#");
    // 300 + 32 does not fit in a byte, so the column, the fifth byte, stops at 255.
    EXPECT_EQ(terminal::mouse_report(MouseButton::Left, true, 300, 1, false).substr(4, 1), "\xff");
    EXPECT_EQ(terminal::mouse_report(MouseButton::WheelDown, true, 5, 6, true), "\x1b[<65;5;6M");
}

TEST(Paste, line_ends_and_brackets) {
    EXPECT_EQ(terminal::paste_bytes("a\r\nb\nc\rd", false), "a\rb\rc\rd");
    // ESC is dropped inside the brackets, so pasted text cannot carry its own \x1b[201~ and end
    // the paste early.
    EXPECT_EQ(terminal::paste_bytes("x\x1by", true), "\x1b[200~xy\x1b[201~");
    EXPECT_EQ(terminal::paste_bytes("x\x1by", false), "x\x1by");
    EXPECT_EQ(terminal::paste_bytes("", true), "\x1b[200~\x1b[201~");
}

}  // namespace
