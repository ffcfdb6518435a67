/*
 * Checks where each Movement takes the cursor and what it does to the selection. A table covers
 * single moves as before and after strings, and the tests below it cover what one move cannot
 * show: the remembered column, extending, collapsing a selection and correcting offsets that come
 * from outside. Offsets are bytes, but moves go by graphemes and words, so many of the texts hold
 * accents, emoji or flags. Up and Down take a layout in the multi-line tests to learn about lines
 * and columns.
 */
#include <gtest/gtest.h>

#include "gui/text_input/model.h"
#include "gui/text_input/tests/fixtures.h"

namespace gui {
namespace {

using testing::mark;
using testing::MonospaceLayout;
using testing::unmark;

// One row of the table. The name is printed when a check fails, since the strings alone are hard
// to tell apart.
struct MoveCase {
    const char* name;
    std::string_view before;
    Movement movement;
    std::string_view after;
};

// "|" marks the cursor before and after one movement.
const MoveCase move_cases[] = {
    {"right over ascii", "|a\xC3\xA9", Movement::CharacterRight, "a|\xC3\xA9"},
    {"right over a two-byte letter",
     "a|\xC3\xA9"
     "b",
     Movement::CharacterRight, "a\xC3\xA9|b"},
    {"right over an emoji",
     "|\xF0\x9F\x98\x80"
     "b",
     Movement::CharacterRight, "\xF0\x9F\x98\x80|b"},
    {"left over an emoji", "a\xF0\x9F\x98\x80|", Movement::CharacterLeft, "a|\xF0\x9F\x98\x80"},
    {"right over a family emoji", "|\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7x",
     Movement::CharacterRight, "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7|x"},
    {"right over one flag of two", "|\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
     Movement::CharacterRight, "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA|\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
    {"left over a combining accent", "e\xCC\x81|x", Movement::CharacterLeft, "|e\xCC\x81x"},
    {"right at the end stays", "ab|", Movement::CharacterRight, "ab|"},
    {"left at the start stays", "|ab", Movement::CharacterLeft, "|ab"},
    {"right over a line break", "ab|\ncd", Movement::CharacterRight, "ab\n|cd"},
    {"left over a line break", "ab\n|cd", Movement::CharacterLeft, "ab|\ncd"},
    {"word right to the word's end", "|hello w\xC3\xB6rld", Movement::WordRight, "hello| w\xC3\xB6rld"},
    {"word right skips the space", "hello| w\xC3\xB6rld", Movement::WordRight, "hello w\xC3\xB6rld|"},
    {"word right skips punctuation", "foo|, bar", Movement::WordRight, "foo, bar|"},
    {"word right after an emoji", "\xF0\x9F\x98\x80 |h\xC3\xA9llo", Movement::WordRight,
     "\xF0\x9F\x98\x80 h\xC3\xA9llo|"},
    {"word right stops at the line end", "ab|  \ncd", Movement::WordRight, "ab  |\ncd"},
    {"word right at a line end goes to the next line", "ab|\ncd", Movement::WordRight, "ab\n|cd"},
    {"word left to the word's start", "hello w\xC3\xB6rld|", Movement::WordLeft, "hello |w\xC3\xB6rld"},
    {"word left from inside a word", "hello w\xC3\xB6r|ld", Movement::WordLeft, "hello |w\xC3\xB6rld"},
    {"word left skips punctuation", "foo, |bar", Movement::WordLeft, "|foo, bar"},
    {"word left at a line start goes to the previous line", "ab\n|cd", Movement::WordLeft, "ab|\ncd"},
    {"line start", "ab\ncd|e", Movement::LineStart, "ab\n|cde"},
    {"line end", "ab\nc|de\nf", Movement::LineEnd, "ab\ncde|\nf"},
    {"document start", "ab\nc|d", Movement::DocumentStart, "|ab\ncd"},
    {"document end", "a|b\ncd", Movement::DocumentEnd, "ab\ncd|"},
    {"up keeps the column", "abc\nd|e\nf", Movement::Up, "a|bc\nde\nf"},
    {"down counts graphemes", "\xF0\x9F\x98\x80|x\nab", Movement::Down, "\xF0\x9F\x98\x80x\na|b"},
    {"down to a shorter line ends it", "ab|c\nd", Movement::Down, "abc\nd|"},
    {"up on the first line goes to the start", "ab|c\nd", Movement::Up, "|abc\nd"},
    {"down on the last line goes to the end", "abc\nd|ef", Movement::Down, "abc\ndef|"},
};

// Each row gets its own model, so no remembered column or selection leaks into the next. The
// selection must also stay empty, because a move without Extend brings the anchor along with the
// cursor.
TEST(TextInputMovement, MovesTheCursorOnGraphemeAndWordBoundaries) {
    for (const MoveCase& c : move_cases) {
        const auto before = unmark(c.before);
        TextInputModel model;
        model.set_text(before.text);
        model.set_selection({before.cursor, before.cursor});
        // Built after set_text, because the layout has to describe the text the cursor moves in.
        const MonospaceLayout layout(model.text());
        model.move(c.movement, Extend::No, &layout);
        EXPECT_EQ(mark(model.text(), model.cursor()), c.after) << c.name;
        EXPECT_TRUE(model.selection().empty()) << c.name;
    }
}

TEST(TextInputMovement, UpAndDownKeepAimingAtTheFirstColumn) {
    TextInputModel model;
    model.set_text("abcd\nx\nabcd");
    // Starts in column 3. The line "x" has just one column, so the cursor stops at its end, but
    // the next Down still aims at 3 and lands at "abc|d". Had the model taken the column from
    // where it stood, it would have landed at "a|bcd".
    model.set_selection({3, 3});
    const MonospaceLayout layout(model.text());
    model.move(Movement::Down, Extend::No, &layout);
    EXPECT_EQ(mark(model.text(), model.cursor()), "abcd\nx|\nabcd");
    model.move(Movement::Down, Extend::No, &layout);
    EXPECT_EQ(mark(model.text(), model.cursor()), "abcd\nx\nabc|d");
    // Any other movement forgets the column.
    model.move(Movement::CharacterLeft);
    // The move left puts the cursor in column 2, which becomes the new aim. Both Up moves use it,
    // passing the end of "x" on the way to "ab|cd".
    model.move(Movement::Up, Extend::No, &layout);
    model.move(Movement::Up, Extend::No, &layout);
    EXPECT_EQ(mark(model.text(), model.cursor()), "ab|cd\nx\nabcd");
}

// A selection is written as anchor, then head. The anchor stays at 3 while the head goes to 7 and
// then to 0, so the head may lie before the anchor. selected_text still gives the text in reading
// order.
TEST(TextInputMovement, ExtendingMovesOnlyTheHead) {
    TextInputModel model;
    model.set_text("one two");
    model.set_selection({3, 3});
    model.move(Movement::WordRight, Extend::Yes);
    EXPECT_EQ(model.selection(), (TextSelection{3, 7}));
    EXPECT_EQ(model.selected_text(), " two");
    model.move(Movement::DocumentStart, Extend::Yes);
    EXPECT_EQ(model.selection(), (TextSelection{3, 0}));
    EXPECT_EQ(model.selected_text(), "one");
}

// The side is chosen by the arrow and not by the head: in {4, 1} the head is at 1, yet the right
// arrow goes to 4. The arrow is used up by collapsing, so the cursor does not also move one
// character on.
TEST(TextInputMovement, ABareArrowCollapsesTheSelectionToItsSide) {
    TextInputModel model;
    model.set_text("abcdef");
    model.set_selection({4, 1});
    model.move(Movement::CharacterRight);
    EXPECT_EQ(model.selection(), (TextSelection{4, 4}));
    model.set_selection({1, 4});
    model.move(Movement::CharacterLeft);
    EXPECT_EQ(model.selection(), (TextSelection{1, 1}));
    model.select_all();
    EXPECT_EQ(model.selection(), (TextSelection{0, 6}));
}

TEST(TextInputMovement, OutsideOffsetsMoveBackToAGraphemeBoundary) {
    TextInputModel model;
    // "e" with a combining acute, then an emoji.
    model.set_text("e\xCC\x81\xF0\x9F\x98\x80");
    // The accented letter takes bytes 0 to 3 and the emoji 3 to 7. Offset 2 lies inside the first
    // and moves back to 0; 5 lies inside the second and moves back to 3. Offsets past the end,
    // such as 99, are held at the text's size.
    model.set_selection({2, 5});
    EXPECT_EQ(model.selection(), (TextSelection{0, 3}));
    model.set_selection({99, 99});
    EXPECT_EQ(model.cursor(), model.text().size());
}

// No layout is passed here: with a single line there is no row to aim for, so Down goes to the end
// and Up to the start.
TEST(TextInputMovement, SingleLineUpAndDownGoToTheEnds) {
    TextInputModel model(InputMode::SingleLine);
    model.set_text("abc");
    model.set_selection({1, 1});
    model.move(Movement::Down);
    EXPECT_EQ(model.cursor(), 3u);
    model.move(Movement::Up);
    EXPECT_EQ(model.cursor(), 0u);
}

}  // namespace
}  // namespace gui
