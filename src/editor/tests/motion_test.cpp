/*
 * Checks how cursors and selections move over a text, how clicks and drags pick units of it, and
 * the character properties beneath both. Offsets are bytes throughout, while the column a vertical
 * move aims for counts characters. Motions run from a table in which each row builds its own text
 * and makes one move, so no row depends on another. The last test goes through every code point to
 * check a quick scan for right-to-left text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QChar>

#include "base/utf8.h"
#include "editor/motion.h"
#include "editor/unicode.h"

namespace editor {
namespace {

struct Case {
    const char* name;
    std::string text;
    Selection from;
    Motion motion;
    bool extend;
    Selection to;
};

const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";                                            // 8 bytes

Selection at(std::size_t offset) { return Selection::cursor(offset); }
Selection span(std::size_t anchor, std::size_t head) { return {anchor, head, std::nullopt}; }
// The goal is the column a vertical move keeps aiming for, so it can be larger than the column of
// the offset when the line is short.
Selection aimed(std::size_t offset, std::size_t goal) { return {offset, offset, goal}; }

TEST(Motion, moves_the_cursor_by_unit) {
    const std::string lines = "abcdef\nab\nabcdefgh\n\nxyz";
    const std::vector<Case> cases = {
        {"emoji joined by ZWJ is one step", "a" + family + "b", at(1), Motion::CharRight, false, at(19)},
        {"and back", "a" + family + "b", at(19), Motion::CharLeft, false, at(1)},
        {"regional indicator pair", flag + "x", at(0), Motion::CharRight, false, at(8)},
        {"combining mark stays with its letter", "e\xCC\x81x", at(0), Motion::CharRight, false, at(3)},
        {"CRLF is one step", "a\r\nb", at(1), Motion::CharRight, false, at(3)},
        {"CRLF back", "a\r\nb", at(3), Motion::CharLeft, false, at(1)},
        {"left collapses a selection", "abcdef", span(1, 4), Motion::CharLeft, false, at(1)},
        {"right collapses a selection", "abcdef", span(4, 1), Motion::CharRight, false, at(4)},
        {"shift extends", "abcdef", span(1, 4), Motion::CharRight, true, span(1, 5)},
        {"ends stay put", "ab", at(2), Motion::CharRight, false, at(2)},
        {"word right skips punctuation", "foo(bar  baz", at(3), Motion::WordRight, false, at(7)},
        {"word right stops at a full stop between letters", "self.value", at(0), Motion::WordRight, false, at(4)},
        {"word right keeps snake_case whole", "  snake_case x", at(0), Motion::WordRight, false, at(12)},
        {"word right at a line end goes to the next line", "ab\r\ncd", at(2), Motion::WordRight, false, at(4)},
        {"word right with no word left goes to the line end", "ab  ;;\nx", at(2), Motion::WordRight, false, at(6)},
        {"word left", "foo(bar  baz", at(9), Motion::WordLeft, false, at(4)},
        {"word left stops after an apostrophe", "it's", at(4), Motion::WordLeft, false, at(3)},
        {"word left over letters with accents", "naïve café", at(12), Motion::WordLeft, false, at(7)},
        {"word left at a line start goes to the previous end", "ab\r\ncd", at(4), Motion::WordLeft, false, at(2)},
        {"word left with shift", "one two", at(7), Motion::WordLeft, true, span(7, 4)},
        {"down keeps the column", lines, at(4), Motion::LineDown, false, aimed(9, 4)},
        {"through a short line it aims at the goal", lines, aimed(9, 4), Motion::LineDown, false, aimed(14, 4)},
        {"up from the first line goes to the start", lines, at(3), Motion::LineUp, false, aimed(0, 3)},
        {"down from the last line goes to the end", lines, at(21), Motion::LineDown, false, aimed(23, 1)},
        {"down counts characters", "é€x\nabcd", at(5), Motion::LineDown, false, aimed(9, 2)},
        {"down stops before a CR of CRLF", "abcd\r\nab\r\n", at(3), Motion::LineDown, false, aimed(8, 3)},
        {"page down", lines, at(1), Motion::PageDown, false, aimed(19, 1)},
        {"page up past the top", lines, at(21), Motion::PageUp, true, {21, 8, 1}},
        {"line start", lines, at(13), Motion::LineStart, false, at(10)},
        {"line end stops before CRLF", "ab\r\ncd", at(0), Motion::LineEnd, false, at(2)},
        {"document end with shift", lines, at(3), Motion::DocumentEnd, true, span(3, 23)},
        {"document start", lines, span(3, 9), Motion::DocumentStart, false, at(0)},
    };
    for (const Case& c : cases) {
        const Rope text(c.text);
        EXPECT_EQ(move(text, c.from, c.motion, {.extend = c.extend, .lines_per_page = 3}), c.to) << c.name;
    }
}

TEST(Motion, clicks_select_by_unit_and_drags_extend_by_it) {
    const Rope text("let snake_case = a.b;\n  second line\n");
    EXPECT_EQ(unit_range_at(text, 6, Granularity::Word), (Range{4, 14}));
    // Offset 14 is the space right after the word; a click there still takes the word that ends at
    // it.
    EXPECT_EQ(unit_range_at(text, 14, Granularity::Word), (Range{4, 14}));
    EXPECT_EQ(unit_range_at(text, 15, Granularity::Word), (Range{15, 16}));
    EXPECT_EQ(unit_range_at(text, 3, Granularity::Word), (Range{0, 3}));
    EXPECT_EQ(unit_range_at(text, 25, Granularity::Line), (Range{22, 36}));
    // The text is 36 bytes long, so an offset past the end counts as the end, on the empty last
    // line.
    EXPECT_EQ(unit_range_at(text, 37, Granularity::Line), (Range{36, 36}));
    EXPECT_EQ(unit_range_at(text, 9, Granularity::Character), (Range{9, 9}));

    // A double click on "snake_case" dragged back into "let" and forward
    // into the "a" of "a.b".
    const Range origin{4, 14};
    // The word first clicked stays selected whichever way the drag goes: backwards the anchor is
    // its end, 14, and forwards its start, 4. The head goes to the far edge of the unit under the
    // pointer.
    EXPECT_EQ(drag_selection(text, origin, 1, Granularity::Word), (Selection{14, 0, std::nullopt}));
    EXPECT_EQ(drag_selection(text, origin, 17, Granularity::Word), (Selection{4, 18, std::nullopt}));
    EXPECT_EQ(drag_selection(text, {0, 22}, 30, Granularity::Line), (Selection{0, 36, std::nullopt}));

    // Cursors that meet after a move merge.
    const Selections two({Selection::cursor(1), Selection::cursor(2)}, 1);
    EXPECT_EQ(move_all(text, two, Motion::LineStart).all(), std::vector<Selection>{Selection::cursor(0)});
}

TEST(Unicode, character_properties_follow_unicode) {
    EXPECT_TRUE(is_white_space(U'\u00A0'));
    EXPECT_TRUE(is_white_space(U'\u2003'));
    EXPECT_FALSE(is_white_space(U'x'));
    EXPECT_TRUE(is_word_char(U'ж'));
    EXPECT_TRUE(is_word_char(U'_'));
    // A combining accent has to count as part of a word, or a letter written as base plus mark
    // would split it.
    EXPECT_TRUE(is_word_char(U'\u0301'));
    EXPECT_FALSE(is_word_char(U'.'));
    const Rope text("e\xCC\x81" + family);
    EXPECT_EQ(floor_grapheme(text, 2), 0u);
    // The accented "e" fills bytes 0 to 2 and the joined emoji 3 to 20, so any offset inside the
    // emoji goes back to 3.
    EXPECT_EQ(floor_grapheme(text, 10), 3u);
    EXPECT_EQ(previous_grapheme(text, text.size()), 3u);
}

// The quick look at a text's bytes never misses a character that runs
// right to left, whatever stands around it, and lets the scripts written
// left to right through.
TEST(Unicode, the_bytes_tell_every_character_that_runs_right_to_left) {
    for (char32_t c = 0; c < 0x110000; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QChar::Direction d = QChar::direction(c);
        if (d != QChar::DirR && d != QChar::DirAL && d != QChar::DirRLE && d != QChar::DirRLO) continue;
        // At every place of a block of bytes looked at together.
        std::string text(std::size_t(c % 37), 'a');
        // A left-to-right character of three bytes stands right before the tested one, which
        // therefore starts at byte c % 37 + 3. For U+05D0, 1488 % 37 is 8, so it starts at 11.
        text += "\u4e2d";
        base::append_utf8(text, c);
        EXPECT_TRUE(may_run_right_to_left(text + std::string(17, 'b'))) << std::hex << std::uint32_t(c);
        // The last four bytes alone may begin in the middle of the character before: with a
        // two-byte c they start with two continuation bytes, and the answer must still be true.
        EXPECT_TRUE(may_run_right_to_left(text.substr(text.size() - 4))) << std::hex << std::uint32_t(c);
    }
    // Without these, a function that always returned true would pass.
    for (const std::string_view text :
         {"call(na\u00efve,\tcaf\u00e9); \u4e2d\u6587 \u03c9\u03bc\u03ad\u03b3\u03b1 ",
          "\u3072\u3089\u304c\u306a \ud55c\uad6d\uc5b4 \u2192 \U0001F600", "plain ASCII\t"})
        EXPECT_FALSE(may_run_right_to_left(text)) << text;
}

}  // namespace
}  // namespace editor
