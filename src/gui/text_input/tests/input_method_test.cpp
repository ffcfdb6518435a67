/*
 * Feeds composition events to TextInputModel as an input method would. Pre-edit text appears in
 * what display() returns but stays out of the value, the events and the history until a commit
 * arrives. Input methods count in UTF-16 units while the model counts UTF-8 bytes, so several
 * tests use an emoji, which is two units but four bytes, to show up a missing conversion.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui/text_input/model.h"
#include "gui/text_input/utf16.h"

namespace gui {
namespace {

// Without a cursor the model shows it at the end of the pre-edit.
InputMethodInput preedit(const char* text, std::optional<int> cursor = std::nullopt) {
    InputMethodInput input;
    input.preedit = QString::fromUtf8(text);
    input.preedit_cursor = cursor;
    return input;
}

InputMethodInput commit(const char* text) {
    InputMethodInput input;
    input.commit = QString::fromUtf8(text);
    return input;
}

TEST(TextInputMethod, PreeditShowsAtTheCursorAndTheCommitReplacesIt) {
    TextInputModel model;
    int changes = 0;
    model.set_event_sink([&](TextInputEvent event) { changes += event == TextInputEvent::Changed ? 1 : 0; });
    model.insert_text("ab");
    model.set_selection({1, 1});
    // Typing "ab" has already fired an event, so the count restarts here.
    changes = 0;

    model.input_method_event(preedit("ni"));
    model.input_method_event(preedit("ni'h"));
    EXPECT_EQ(model.text(), "ab");
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(model.shows_placeholder());
    DisplayText shown = model.display();
    EXPECT_EQ(shown.text, "ani'hb");
    // The pre-edit's four bytes sit after the "a", so they run from 1 to 5.
    EXPECT_EQ(shown.preedit_start, 1u);
    EXPECT_EQ(shown.preedit_end, 5u);
    EXPECT_EQ(shown.cursor, 5u);

    model.input_method_event(commit("\xE4\xBD\xA0\xE5\xA5\xBD"));
    EXPECT_EQ(model.text(),
              "a\xE4\xBD\xA0\xE5\xA5\xBD"
              "b");
    // Two characters of three bytes each after the "a": 1 + 6 = 7.
    EXPECT_EQ(model.cursor(), 7u);
    EXPECT_EQ(model.preedit(), "");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.display().preedit_start, model.display().preedit_end);

    // The pre-edit never reached the history: one undo takes the commit back.
    model.undo();
    EXPECT_EQ(model.text(), "ab");
    EXPECT_EQ(model.cursor(), 1u);
}

TEST(TextInputMethod, PreeditTakesThePlaceOfTheSelectionUntilCommitted) {
    TextInputModel model;
    model.set_text("hello world");
    model.set_selection({6, 11});
    // The cursor inside the pre-edit is in UTF-16: after the emoji.
    model.input_method_event(preedit("\xF0\x9F\x98\x80xy", 2));
    const DisplayText shown = model.display();
    EXPECT_EQ(shown.text, "hello \xF0\x9F\x98\x80xy");
    // The pre-edit starts at byte 6, and its cursor of 2 units passes the four-byte emoji: 6 + 4 =
    // 10.
    EXPECT_EQ(shown.cursor, 10u);
    EXPECT_TRUE(shown.selection.empty());
    EXPECT_EQ(model.text(), "hello world");

    model.input_method_event(commit("there"));
    EXPECT_EQ(model.text(), "hello there");
    model.undo();
    // The pre-edit hid the selection without deleting it, so undoing the commit finds it again.
    EXPECT_EQ(model.selection(), (TextSelection{6, 11}));
}

TEST(TextInputMethod, ReplacementRangeCountsUtf16FromTheCursor) {
    TextInputModel model;
    model.insert_text(
        "x\xF0\x9F\x98\x80"
        "ab");
    InputMethodInput input = commit("Z");
    // The cursor is 5 units in, so -4 gives unit 1, and a length of 2 covers just the emoji.
    input.replacement_start = -4;
    input.replacement_length = 2;
    model.input_method_event(input);
    EXPECT_EQ(model.text(), "xZab");
    // A range past the text's ends is cut to them.
    input.replacement_start = -50;
    input.replacement_length = 100;
    model.input_method_event(input);
    EXPECT_EQ(model.text(), "Z");
}

TEST(TextInputMethod, SurroundingTextIsTheCursorLineInUtf16) {
    TextInputModel model;
    model.set_text("first\nh\xC3\xA9\xF0\x9F\x98\x80llo");
    const std::size_t line = 6;
    // Selects the accented letter and the emoji, 2 + 4 bytes. In UTF-16 they take 1 + 2 units, so
    // the cursor is at 4.
    model.set_selection({line + 1, line + 7});
    const SurroundingText around = model.input_method_surrounding();
    EXPECT_EQ(around.text, QString::fromUtf8("h\xC3\xA9\xF0\x9F\x98\x80llo"));
    EXPECT_EQ(around.anchor, 1);
    EXPECT_EQ(around.cursor, 4);
    EXPECT_EQ(around.selection, QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80"));
    // An anchor on an earlier line is held at the line's start.
    model.set_selection({2, line + 2});
    EXPECT_EQ(model.input_method_surrounding().anchor, 0);
    EXPECT_EQ(model.input_method_surrounding().cursor, 1);
}

// The value was empty throughout; the placeholder returns because the pre-edit that hid it is
// gone.
TEST(TextInputMethod, BlurDropsTheComposition) {
    TextInputModel model;
    model.set_focused(true);
    model.input_method_event(preedit("ka"));
    model.set_focused(false);
    EXPECT_EQ(model.preedit(), "");
    EXPECT_TRUE(model.shows_placeholder());
}

TEST(TextInputMethod, SingleLineFoldsLineBreaksOfACommit) {
    TextInputModel model(InputMode::SingleLine);
    model.input_method_event(commit("a\nb"));
    EXPECT_EQ(model.text(), "a b");
}

}  // namespace
}  // namespace gui
