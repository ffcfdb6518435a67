/*
 * Checks keystrokes from their two sources, binding texts and Qt key events, and the comparison
 * that brings them together. Parsing turns the spellings of a binding into one form that can be
 * printed, labelled and parsed again. Conversion from Qt produces the same kind of value, along
 * with the text the press would type, and matches then compares a typed keystroke with a bound
 * one. A separate function labels raw text without requiring it to parse.
 */
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>

#include "gui/keys/key_event.h"
#include "gui/keys/keystroke.h"

namespace gui {
namespace {

struct ParseCase {
    const char* text;
    const char* printed;
    const char* label;
};

TEST(Keystroke, ParsesPrintsAndLabelsBindingTexts) {
    // Parsing lowers case and maps aliases: secondary becomes ctrl, and cmd and super become
    // platform. Modifiers print in a fixed order, so "alt-shift-secondary-c" gives
    // "ctrl-alt-shift-c". A dash separates modifiers but can also be the key, which is why
    // "secondary--" is ctrl with "-". A modifier name standing alone, such as "shift", is itself
    // the key.
    const ParseCase cases[] = {
        {"secondary-k", "ctrl-k", "Ctrl+K"},
        {"ctrl-shift-p", "ctrl-shift-p", "Ctrl+Shift+P"},
        {"shift-ctrl-p", "ctrl-shift-p", "Ctrl+Shift+P"},
        {"alt-enter", "alt-enter", "Alt+Enter"},
        {"secondary--", "ctrl--", "Ctrl+-"},
        {"-", "-", "-"},
        {"secondary-=", "ctrl-=", "Ctrl+="},
        {"ctrl-`", "ctrl-`", "Ctrl+`"},
        {"escape", "escape", "Escape"},
        {"f5", "f5", "F5"},
        {"shift-tab", "shift-tab", "Shift+Tab"},
        {"a", "a", "A"},
        {"Ctrl-K", "ctrl-k", "Ctrl+K"},
        {"alt-shift-secondary-c", "ctrl-alt-shift-c", "Ctrl+Alt+Shift+C"},
        {"cmd-fn-f12", "platform-fn-f12", "Super+Fn+F12"},
        {"super-l", "platform-l", "Super+L"},
        {"shift", "shift", "Shift"},
        {"control", "control", "Ctrl"},
        {"secondary-;", "ctrl-;", "Ctrl+;"},
        {"ctrl-shift-5", "ctrl-shift-5", "Ctrl+Shift+5"},
        {"alt-é", "alt-é", "Alt+é"},
        {"ctrl-pagedown", "ctrl-pagedown", "Ctrl+Page Down"},
        {"alt-left", "alt-left", "Alt+Left"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto keystroke = Keystroke::parse(c.text);
        ASSERT_TRUE(keystroke) << keystroke.error().message();
        EXPECT_EQ(keystroke->to_string(), c.printed);
        EXPECT_EQ(keystroke->label(), c.label);
        // The printed form must be a valid binding text that stands for the same keystroke.
        EXPECT_EQ(Keystroke::parse(keystroke->to_string()).value(), *keystroke);
    }
}

TEST(Keystroke, RefusesTextsThatNameNoKey) {
    // The refusals include a missing key, an unknown modifier, a misspelled key, function keys
    // numbered 0 and 36, a control character and a byte that is not valid UTF-8.
    const char* cases[] = {"",   "ctrl-", "ctrl---",   "--",       "hyper-a", "secondaryx-a", "ctrl-enterr",
                           "f0", "f36",   "ctrl-\x01", "ctrl-\xff"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        auto keystroke = Keystroke::parse(text);
        ASSERT_FALSE(keystroke);
        EXPECT_TRUE(keystroke.error().is(KeysErrorKind::InvalidKeystroke));
        EXPECT_EQ(keystroke.error().message().back(), '.');
    }
    EXPECT_EQ(Keystroke::parse("hyper-a").error().message(),
              "\"hyper\" in the keystroke \"hyper-a\" is not a modifier key.");
}

TEST(Keystroke, ChordsAreKeystrokesSeparatedBySpaces) {
    // A run of spaces counts as one separator, so the doubled space adds no empty keystroke.
    auto chord = parse_keystrokes("ctrl-k  secondary-s");
    ASSERT_TRUE(chord);
    ASSERT_EQ(chord->size(), 2u);
    EXPECT_EQ(keystrokes_to_string(*chord), "ctrl-k ctrl-s");
    EXPECT_EQ(keystrokes_label(*chord), "Ctrl+K Ctrl+S");
    // A chord needs at least one keystroke, and one bad keystroke refuses the whole chord, even
    // after a good one.
    EXPECT_FALSE(parse_keystrokes("   "));
    EXPECT_FALSE(parse_keystrokes("ctrl-k nokey-s"));
}

TEST(Keystroke, LabelOfWrittenTextKeepsTheWrittenOrder) {
    // Labels here follow the text: "alt-secondary-r" gives "Alt+Ctrl+R", where a parsed keystroke
    // would put Ctrl first. Repeated modifiers stay repeated, and a name that is not known is
    // copied as it stands, so "hyper-x" gives "hyper+X" although parsing refuses it.
    const std::pair<const char*, const char*> cases[] = {
        {"secondary-shift-s", "Ctrl+Shift+S"},
        {"secondary-o", "Ctrl+O"},
        {"alt-k", "Alt+K"},
        {"secondary-b", "Ctrl+B"},
        {"alt-secondary-r", "Alt+Ctrl+R"},
        {"platform-l", "Super+L"},
        {"cmd-shift-k", "Super+Shift+K"},
        {"super-win-fn-x", "Super+Super+Fn+X"},
        {"control-x", "Ctrl+X"},
        {"secondary-shift--", "Ctrl+Shift+-"},
        {"secondary-=", "Ctrl+="},
        {"secondary", "Ctrl"},
        {"shift-tab", "Shift+Tab"},
        {"hyper-x", "hyper+X"},
        {"secondary--", "Ctrl+-"},
        {"ctrl-k ctrl-s", "Ctrl+K Ctrl+S"},
        {"ctrl-", "Ctrl+"},
        {"ctrl-TAB", "Ctrl+Tab"},
        {"shift-alt-up", "Shift+Alt+Up"},
    };
    for (const auto& [text, label] : cases) EXPECT_EQ(keystroke_label(text), label) << text;
}

struct MatchCase {
    const char* typed;
    const char* bound;
    bool matches;
};

TEST(Keystroke, TypedShiftedSymbolsAnswerToTheirBindings) {
    // For a shifted symbol, shift may be what produced it, so typed ctrl-shift-+ answers to ctrl-+
    // and also to ctrl-shift-=, the key that carries "+" on a US layout. Likewise ctrl-shift-%
    // answers to ctrl-shift-5, but not to ctrl-5, which lacks the shift. Letters get no such
    // allowance: shift-a does not match a.
    const MatchCase cases[] = {
        {"ctrl-k", "secondary-k", true},        {"ctrl-shift-k", "ctrl-k", false},
        {"ctrl-k", "ctrl-shift-k", false},      {"shift-a", "a", false},
        {"ctrl-shift-+", "ctrl-+", true},       {"ctrl-shift-+", "secondary-shift-=", true},
        {"ctrl-shift-%", "ctrl-shift-5", true}, {"ctrl-shift-%", "ctrl-5", false},
        {"ctrl-+", "ctrl-shift-=", false},      {"ctrl-alt-shift-?", "ctrl-alt-?", true},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.bound);
        // The typed keystroke is the receiver and the bound one the argument; the allowance for
        // shift is tested in that direction.
        EXPECT_EQ(Keystroke::parse(c.typed)->matches(*Keystroke::parse(c.bound)), c.matches);
    }
}

struct QtCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    // UTF-16, because QStringView reads the text in that encoding.
    const char16_t* text;
    const char* keystroke;
    // The text the press would type, or nullopt when Qt delivers none or only a control character,
    // as for Ctrl+A with "\x01" or Return with "\r".
    std::optional<std::string> key_char;
};

TEST(Keystroke, FromQtKeyPresses) {
    // Return and the keypad's Enter both become enter, and the keypad modifier leaves no trace.
    // Backtab becomes tab with its shift kept, and Meta becomes platform. A key code above 0xFFFF,
    // such as 0x1F600, must become one character of four UTF-8 bytes.
    const QtCase cases[] = {
        {Qt::Key_A, Qt::NoModifier, u"a", "a", "a"},
        {Qt::Key_A, Qt::ShiftModifier, u"A", "shift-a", "A"},
        {Qt::Key_A, Qt::ControlModifier, u"\x01", "ctrl-a", std::nullopt},
        {Qt::Key_B, Qt::AltModifier, u"b", "alt-b", "b"},
        {Qt::Key_Exclam, Qt::ShiftModifier, u"!", "shift-!", "!"},
        {Qt::Key_Percent, Qt::ControlModifier | Qt::ShiftModifier, u"%", "ctrl-shift-%", "%"},
        {Qt::Key_Minus, Qt::ControlModifier, u"\x1f", "ctrl--", std::nullopt},
        {Qt::Key_QuoteLeft, Qt::ControlModifier, u"", "ctrl-`", std::nullopt},
        {Qt::Key_Return, Qt::NoModifier, u"\r", "enter", std::nullopt},
        {Qt::Key_Enter, Qt::KeypadModifier, u"\r", "enter", std::nullopt},
        {Qt::Key_Backtab, Qt::ShiftModifier, u"", "shift-tab", std::nullopt},
        {Qt::Key_Space, Qt::NoModifier, u" ", "space", " "},
        {Qt::Key_Escape, Qt::NoModifier, u"\x1b", "escape", std::nullopt},
        {Qt::Key_F5, Qt::NoModifier, u"", "f5", std::nullopt},
        {Qt::Key_Up, Qt::MetaModifier, u"", "platform-up", std::nullopt},
        {Qt::Key_Shift, Qt::ShiftModifier, u"", "shift-shift", std::nullopt},
        {Qt::Key_Eacute, Qt::ShiftModifier, u"É", "shift-é", "É"},
        {0x1F600, Qt::NoModifier, u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const QtCase& c : cases) {
        SCOPED_TRACE(c.keystroke);
        auto keystroke = keystroke_from_qt(c.key, c.modifiers, QStringView(c.text));
        ASSERT_TRUE(keystroke);
        EXPECT_EQ(keystroke->to_string(), c.keystroke);
        EXPECT_EQ(keystroke->key_char, c.key_char);
    }
    // A dead key, a media key and an unknown key give no keystroke at all, so callers must test
    // the result before using it.
    EXPECT_FALSE(keystroke_from_qt(Qt::Key_Dead_Acute, Qt::NoModifier, u""));
    EXPECT_FALSE(keystroke_from_qt(Qt::Key_VolumeUp, Qt::NoModifier, u""));
    EXPECT_FALSE(keystroke_from_qt(Qt::Key_unknown, Qt::NoModifier, u""));
}

TEST(Keystroke, FromQKeyEvent) {
    // Qt's text for this press is a control character, so the match has to come from the key code
    // and modifiers.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x10"));
    auto keystroke = keystroke_from_key_event(event);
    ASSERT_TRUE(keystroke);
    EXPECT_TRUE(keystroke->matches(*Keystroke::parse("secondary-shift-p")));
}

}  // namespace
}  // namespace gui
