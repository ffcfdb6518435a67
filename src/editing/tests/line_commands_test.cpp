/*
 * Checks the commands that copy, move, delete and open lines, the ranges beside a cursor that word
 * commands use, and the search for a query's next occurrence. A line command returns a LineEdit,
 * which replaces one byte range and sets the selection afterwards; move_lines returns nothing when
 * there is no line to swap with. Tables write texts with the selection marked, and applied joins
 * text and edit into that form for comparing. The last test feeds one edit's result and selection
 * into the opposite command and expects the start again.
 */
#include "editing/line_commands.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "marked_text.h"

namespace editing {
namespace {

using testing::applied;
using testing::crlf;
using testing::parse_marked;

enum class Command { CopyUp, CopyDown, MoveUp, MoveDown, Delete };

struct Row {
    const char* name;
    Command command;
    const char* before;
    const char* after;  // "(none)" when the command has nothing to do
};

// The last argument points in opposite directions: true means down for copy_lines but up for
// move_lines.
std::optional<LineEdit> run(Command command, const testing::Marked& m) {
    switch (command) {
        case Command::CopyUp:
            return copy_lines(m.text, m.start, m.end, false);
        case Command::CopyDown:
            return copy_lines(m.text, m.start, m.end, true);
        case Command::MoveUp:
            return move_lines(m.text, m.start, m.end, true);
        case Command::MoveDown:
            return move_lines(m.text, m.start, m.end, false);
        case Command::Delete:
            return delete_lines(m.text, m.start, m.end);
    }
    return std::nullopt;
}

// A selection that ends at a line start leaves that line out: "[b\nc\n]d" covers b and c, not d.
// Breaks stay between lines when a last line without one is involved: moving b below the empty
// last line turns "a\nb\n" into "a\n\nb", still three lines. After a delete the column is kept as
// far as the landing line reaches, so column 8 becomes 3 on "xyz".
const Row k_rows[] = {
    {"copy up keeps the cursor on the upper copy", Command::CopyUp, "a\nb|c\nd", "a\nb|c\nbc\nd"},
    {"copy down moves the cursor onto the copy", Command::CopyDown, "a\nb|c\nd", "a\nbc\nb|c\nd"},
    {"copy down of a last line without a break", Command::CopyDown, "x\ny|", "x\ny\ny|"},
    {"a selection ending at a line start copies the lines before it", Command::CopyDown, "a\n[b\nc\n]d",
     "a\nb\nc\n[b\nc\n]d"},
    {"move up on the first line does nothing", Command::MoveUp, "a|b\nc", "(none)"},
    {"move up swaps with the line above", Command::MoveUp, "a\nb|\nc", "b|\na\nc"},
    {"move down on a last line without a break does nothing", Command::MoveDown, "a\nb|", "(none)"},
    {"move down moves the empty last line above", Command::MoveDown, "a\nb|\n", "a\n\nb|"},
    {"move down of a selection from line 2 to the start of line 4 moves lines 2 and 3", Command::MoveDown,
     "1\n[2\n3\n]4\n5", "1\n4\n[2\n3\n]5"},
    {"move up of lines 2 and 3", Command::MoveUp, "1\n[2\n3\n]4", "[2\n3\n]1\n4"},
    {"delete keeps the column on the next line", Command::Delete, "abcdefgh|\nxyz\n", "xyz|\n"},
    {"delete of the last line lands on the line before", Command::Delete, "a\nb|", "a|"},
    {"delete of the only line empties the document", Command::Delete, "ab|c", "|"},
    {"delete of lines 2 and 3 only", Command::Delete, "1\n[2\n3\n]4", "1\n|4"},
    {"delete of an empty middle line", Command::Delete, "a\n|\nb", "a\n|b"},
};

TEST(LineCommands, table_in_lf_and_crlf_form) {
    for (const Row& row : k_rows) {
        for (const bool windows : {false, true}) {
            const std::string before = windows ? crlf(row.before) : row.before;
            // string_view compares the characters; comparing the plain pointers would not tell
            // whether the text is "(none)".
            const std::string after = windows && std::string_view(row.after) != "(none)" ? crlf(row.after) : row.after;
            const testing::Marked m = parse_marked(before);
            // The rows that expect "(none)" rely on applied giving that text for an empty result.
            EXPECT_EQ(applied(m.text, run(row.command, m)), after) << row.name << (windows ? " (CR LF)" : "");
        }
    }
}

TEST(LineCommands, copy_down_reuses_the_break_of_the_line_before) {
    // x CR LF y with the cursor on y: CR LF y goes after y, the cursor three bytes on.
    const LineEdit edit = copy_lines("x\r\ny", 3, 3, true);
    EXPECT_EQ(edit.text, "\r\ny");
    EXPECT_EQ(edit.range_start, 4u);
    // The new text is x CR LF y CR LF y, where the second y starts at 6: the insertion point 4
    // plus two bytes of line break.
    EXPECT_EQ(edit.selection_start, 6u);
}

TEST(LineCommands, delete_keeps_no_column_inside_a_character) {
    // Column 1 falls inside "é" of the landing line: the cursor stands before it.
    const testing::Marked m = parse_marked("a|bc\n\xC3\xA9xyz");
    EXPECT_EQ(applied(m.text, delete_lines(m.text, m.start, m.end)), "|\xC3\xA9xyz");
}

TEST(LineCommands, line_block_and_line_end) {
    // The end leaves out the whole line break, so a CR directly before the line feed is not part
    // of the line.
    EXPECT_EQ(line_end("ab\r\ncd", 0), 2u);
    EXPECT_EQ(line_end("ab\r\ncd", 3), 3u);  // on the line feed itself
    EXPECT_EQ(line_end("a\rb", 0), 3u);      // a lone CR is an ordinary character
    // Offset 3 is the start of b, so the selection takes in only the first line, and the block
    // stops before that line's break.
    EXPECT_EQ(line_block("a\r\nb\r\nc", 0, 3), (ByteRange{0, 1}));
    EXPECT_EQ(line_block("a\n\nb", 2, 3), (ByteRange{2, 2}));  // an empty line selected with its break
}

TEST(LineCommands, open_line_inserts_a_lone_line_feed_with_the_indentation) {
    struct Case {
        const char* before;
        bool below;
        const char* after;
    };
    // Opening below inserts in front of the existing break, which is why the first row ends with a
    // lone line feed before the cursor's line and CR LF after it. The rows spell out their breaks
    // because crlf would convert the inserted line feed as well. The indentation is the white
    // space at the start of the line; on a line of blanks only, that is the whole line.
    const Case cases[] = {
        {"\tfo|o\r\nx", true, "\tfoo\n\t|\r\nx"},
        {"\tfo|o\nx", true, "\tfoo\n\t|\nx"},
        {"a\n  b|", false, "a\n  |\n  b"},
        {"a\r\n  b|", false, "a\r\n  |\n  b"},
        {"\xE3\x80\x80x|", true, "\xE3\x80\x80x\n\xE3\x80\x80|"},  // an ideographic space is white space
        {"   |", true, "   \n   |"},
    };
    for (const Case& c : cases) {
        const testing::Marked m = parse_marked(c.before);
        EXPECT_EQ(applied(m.text, open_line(m.text, m.start, c.below)), c.after) << c.before;
    }
}

// A range is expected for two or more blanks beside the cursor or for a line break; a single blank
// or a letter gives none. Blanks and a break are not taken together: in "a\n   |b" the range stops
// at the line start, and in "a|  \nb" before the break. A CR LF counts as one break, so its range
// is a byte longer and later offsets shift by one.
TEST(LineCommands, word_ranges_in_lf_and_crlf_form) {
    struct Case {
        const char* slice;  // the cursor marked with "|"
        bool left;
        std::optional<ByteRange> lf;  // in the LF form
        std::optional<ByteRange> cr_lf;
    };
    const Case cases[] = {
        {"word    |x", true, ByteRange{4, 8}, ByteRange{4, 8}},
        {"word |x", true, std::nullopt, std::nullopt},
        {"word|x", true, std::nullopt, std::nullopt},
        {"a\n|b", true, ByteRange{1, 2}, ByteRange{1, 3}},
        {"a\n   |b", true, ByteRange{2, 5}, ByteRange{3, 6}},
        {"|a", true, std::nullopt, std::nullopt},
        {"a|\nb", false, ByteRange{1, 2}, ByteRange{1, 3}},
        {"a|  \nb", false, ByteRange{1, 3}, ByteRange{1, 3}},
        {"a|  b", false, ByteRange{1, 3}, ByteRange{1, 3}},
        {"a| b", false, std::nullopt, std::nullopt},
        {"ab|", false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const testing::Marked lf = parse_marked(c.slice);
        // Parsed from the converted text, so that the cursor is an offset in the CR LF form.
        const testing::Marked cr = parse_marked(crlf(c.slice));
        const auto fn = c.left ? word_left_range : word_right_range;
        EXPECT_EQ(fn(lf.text, lf.start), c.lf) << c.slice;
        EXPECT_EQ(fn(cr.text, cr.start), c.cr_lf) << c.slice << " (CR LF)";
    }
}

// The third argument is where the search starts, and the last two are the range selected first,
// which is passed over after wrapping. The query stands at 0, 8 and 16, so a search from 19 skips
// 0 and returns 8.
TEST(LineCommands, next_occurrence_adds_the_following_places_and_wraps) {
    const std::string text = "foo bar foo baz foo";
    // The first selected: the second, then the third, then around to the second again.
    EXPECT_EQ(find_next_occurrence(text, "foo", 3, 0, 3), (ByteRange{8, 11}));
    EXPECT_EQ(find_next_occurrence(text, "foo", 11, 0, 3), (ByteRange{16, 19}));
    EXPECT_EQ(find_next_occurrence(text, "foo", 19, 0, 3), (ByteRange{8, 11}));
    EXPECT_EQ(find_next_occurrence(text, "", 0, 0, 0), std::nullopt);
    EXPECT_EQ(find_next_occurrence(text, "Foo", 0, 0, 0), std::nullopt);  // case counts
    // Matches do not overlap, and a match across the start is found by neither pass.
    EXPECT_EQ(find_next_occurrence("aaa", "aa", 0, 0, 2), std::nullopt);
    EXPECT_EQ(find_next_occurrence("xabx", "ab", 2, 9, 9), std::nullopt);
    // A remembered place past the end, or inside a character, still searches.
    EXPECT_EQ(find_next_occurrence("ab ab", "ab", 99, 3, 5), (ByteRange{0, 2}));
    // The bytes are é at 0, x at 2, é at 3 and x at 5. The start 1 lies inside the first é, and
    // the x at 2 is the range selected first, so the x at 5 is found.
    EXPECT_EQ(find_next_occurrence("\xC3\xA9x\xC3\xA9x", "x", 1, 2, 3), (ByteRange{5, 6}));
}

// Random documents of short lines in either line-break form.
std::string random_document(std::mt19937& rng) {
    static constexpr std::string_view pieces[] = {"a", "bc", " ", "\t", "\xC3\xA9"};
    std::string text;
    const int lines = std::uniform_int_distribution(1, 6)(rng);
    // Chosen once for the whole document, so the two break forms are not mixed in one text.
    const bool windows = rng() % 2 == 0;
    for (int i = 0; i < lines; ++i) {
        if (i > 0) text += windows ? "\r\n" : "\n";
        const int n = std::uniform_int_distribution(0, 3)(rng);
        for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    }
    return text;
}

// The start of the text counts even when it is empty, and a final line feed adds text.size() as
// the start of the empty last line.
std::vector<std::size_t> line_starts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') starts.push_back(i + 1);
    }
    return starts;
}

TEST(LineCommands, moving_up_then_down_restores_text_and_selection) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        const std::string text = random_document(rng);
        for (const std::size_t start : line_starts(text)) {
            const auto up = move_lines(text, start, start, true);
            // The first line has nothing above it to swap with, so there is no edit to undo.
            if (!up) continue;
            std::string moved = text;
            // The offsets of an edit refer to the text it was made for: those of up to text, those
            // of down to moved.
            moved.replace(up->range_start, up->range_end - up->range_start, up->text);
            const auto down = move_lines(moved, up->selection_start, up->selection_end, false);
            // A line that has just moved up has at least the swapped line below it, so moving down
            // must be possible.
            ASSERT_TRUE(down) << testing::mark(text, start, start);
            std::string back = moved;
            back.replace(down->range_start, down->range_end - down->range_start, down->text);
            // Comparing the marked forms checks the text and both ends of the selection at once.
            EXPECT_EQ(testing::mark(back, down->selection_start, down->selection_end),
                      testing::mark(text, start, start));
        }
    }
}

}  // namespace
}  // namespace editing
