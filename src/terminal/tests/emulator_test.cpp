// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "terminal/emulator.h"
#include "terminal/faint_scanner.h"

namespace {

using terminal::Emulator;
using terminal::GridPoint;
using terminal::SearchDirection;
using terminal::SearchQuery;
using terminal::SelectionRange;
using terminal::SelectionType;
using terminal::Side;

void print_lines(Emulator& e, int from, int to) {
    for (int i = from; i < to; ++i) e.feed(fmt::format("line {}\r\n", i));
}

TEST(Emulator, history_is_a_bounded_ring_and_the_view_stays_put_while_output_streams) {
    Emulator e(5, 20, 100);
    print_lines(e, 0, 50);
    EXPECT_EQ(e.history_size(), 46);
    EXPECT_EQ(e.row_text(-46), "line 0");
    EXPECT_EQ(e.row_text(0), "line 46");
    e.scroll_display(10);
    EXPECT_EQ(e.row_text(e.line_of_row(0)), "line 36");
    print_lines(e, 50, 53);
    EXPECT_EQ(e.row_text(e.line_of_row(0)), "line 36") << "the shown lines stay while output streams";
    print_lines(e, 53, 500);
    EXPECT_EQ(e.history_size(), 100);
    EXPECT_EQ(e.row_text(-100), "line 396");
    EXPECT_LE(e.display_offset(), e.history_size());
    e.scroll_display(-1000);
    EXPECT_EQ(e.display_offset(), 0);
}

TEST(Emulator, a_selection_keeps_its_text_while_output_streams_and_ends_when_its_lines_leave) {
    Emulator e(4, 20, 10);
    print_lines(e, 0, 3);
    e.start_selection(SelectionType::Simple, {1, 0}, Side::Left);
    e.update_selection({1, 5}, Side::Right);
    EXPECT_EQ(e.selection_text(), "line 1");
    print_lines(e, 3, 8);
    EXPECT_EQ(e.selection_text(), "line 1") << "anchored in absolute lines";
    print_lines(e, 8, 30);
    EXPECT_EQ(e.selection_range(), std::nullopt);
}

TEST(Emulator, word_line_and_simple_selections) {
    Emulator e(3, 30);
    e.feed("see src/lib.rs:42 (here)\r\nsecond line   ");
    e.start_selection(SelectionType::Semantic, {0, 6}, Side::Left);
    EXPECT_EQ(e.selection_text(), "src/lib.rs");
    e.start_selection(SelectionType::Lines, {1, 3}, Side::Left);
    EXPECT_EQ(e.selection_text(), "second line\n");
    // Right half of one cell to the left half of the next: nothing.
    e.start_selection(SelectionType::Simple, {0, 2}, Side::Right);
    e.update_selection({0, 3}, Side::Left);
    EXPECT_TRUE(e.selection_is_empty());
    EXPECT_EQ(e.selection_text(), std::nullopt);
    // Backwards over two lines.
    e.start_selection(SelectionType::Simple, {1, 5}, Side::Right);
    e.update_selection({0, 18}, Side::Left);
    EXPECT_EQ(e.selection_text(), "(here)\nsecond");
    e.select_all();
    EXPECT_EQ(e.selection_text(), "see src/lib.rs:42 (here)\nsecond line\n");
    // Ending inside a row: the blanks the program wrote are kept, the cells
    // past them that nothing wrote are not.
    e.start_selection(SelectionType::Simple, {1, 7}, Side::Left);
    e.update_selection({1, 20}, Side::Right);
    EXPECT_EQ(e.selection_text(), "line   ");
    e.start_selection(SelectionType::Simple, {0, 19}, Side::Left);
    e.update_selection({1, 25}, Side::Right);
    EXPECT_EQ(e.selection_text(), "here)\nsecond line   ");
}

// Everything selected, without the empty rows below the last text.
std::string all_text(Emulator& e) {
    e.select_all();
    std::string text = e.selection_text().value_or("");
    while (text.ends_with('\n')) text.pop_back();
    return text;
}

TEST(Emulator, a_wrapped_line_copies_as_one_line_and_a_full_line_ended_by_the_program_does_not) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::string copied;
    };
    const std::string w90(90, 'W');
    const Case cases[] = {
        {"a long line over three rows", {w90 + "\r\nnext"}, w90 + "\nnext"},
        {"split over writes at the edge",
         {std::string(20, 'a'), std::string(5, 'b') + "\r\n$"},
         std::string(20, 'a') + "bbbbb\n$"},
        {"a colour between the two halves",
         {std::string(20, 'a') + "\x1b[31m", "b\x1b[0m\r\n$"},
         std::string(20, 'a') + "b\n$"},
        {"a blank at the wrap is the text's own", {std::string(19, 'a') + " b\r\n$"}, std::string(19, 'a') + " b\n$"},
        {"a wide character that does not fit",
         {std::string(19, 'a') + "\xe4\xb8\xad\r\n$"},
         std::string(19, 'a') + "\xe4\xb8\xad\n$"},
        {"a full row the program ends itself", {std::string(20, 'a') + "\r\nb\r\n$"}, std::string(20, 'a') + "\nb\n$"},
        {"a row rewritten after a wrap", {std::string(25, 'a') + "\x1b[2J\x1b[Hshort\r\nrow\r\n$"}, "short\nrow\n$"},
    };
    for (const Case& c : cases) {
        // Four rows: the long line scrolls the first rows into the history.
        Emulator e(4, 20);
        for (const std::string& bytes : c.writes) e.feed(bytes);
        EXPECT_EQ(all_text(e), c.copied) << c.name;
    }
    // The marks stay with their rows when the screen gets shorter and back.
    Emulator e(6, 20);
    e.feed(std::string(30, 'x') + "\r\n$ ");
    e.resize(3, 20);
    EXPECT_EQ(all_text(e), std::string(30, 'x') + "\n$");
    e.resize(6, 20);
    EXPECT_EQ(all_text(e), std::string(30, 'x') + "\n$");
}

TEST(Emulator, combining_marks_stay_with_their_cells_in_copy_text_and_history) {
    Emulator e(2, 12);
    e.feed("cafe\xcc\x81 x\xcc\xa3\xcc\x87!\r\n\r\n");
    ASSERT_EQ(e.history_size(), 1);
    EXPECT_EQ(e.row_text(-1), "cafe\xcc\x81 x\xcc\xa3\xcc\x87!");
    EXPECT_EQ(e.text_lines(3), "cafe\xcc\x81 x\xcc\xa3\xcc\x87!");
    e.start_selection(SelectionType::Simple, {-1, 0}, Side::Left);
    e.update_selection({-1, 3}, Side::Right);
    EXPECT_EQ(e.selection_text(), "cafe\xcc\x81");
    EXPECT_EQ(e.chars(e.cell({-1, 3})), U"e\u0301");
    EXPECT_EQ(e.chars(e.cell({-1, 0})), U"c");
    // Back on the screen from the history, the marks come along.
    e.resize(4, 12);
    EXPECT_EQ(e.screen_text().substr(0, 8), "cafe\xcc\x81 x");
    EXPECT_EQ(e.chars(e.cell({0, 5})), U"x\u0323\u0307");
    SearchQuery query = *SearchQuery::make("cafe");
    EXPECT_TRUE(e.search(query, std::nullopt, SearchDirection::Older)) << "the search reads the base letters";
}

TEST(Emulator, resizing_keeps_history_and_selection_and_gives_lines_back) {
    Emulator e(5, 20);
    print_lines(e, 0, 20);
    e.start_selection(SelectionType::Lines, {-2, 0}, Side::Left);
    const auto before = e.selection_text();
    ASSERT_EQ(before, "line 14\n");
    e.resize(10, 30);
    EXPECT_EQ(e.selection_text(), before);
    EXPECT_EQ(e.rows(), 10);
    e.resize(3, 10);
    EXPECT_EQ(e.selection_text(), before);
    EXPECT_EQ(e.text_lines(2), "line 18\nline 19");
}

// The note a terminal starts with is drawn, wrapped or not, but what is kept
// of the terminal at the quit holds only what the program wrote.
TEST(Emulator, a_start_note_is_drawn_but_is_no_part_of_the_written_lines) {
    const std::string note = "The login shell has not given its environment yet, so this terminal started.";
    for (int columns : {100, 30}) {
        Emulator e(6, columns);
        e.write_start_note("\x1b[2m" + note + "\x1b[22m\r\n");
        e.feed("$ ls\r\nfile\r\n$ ");
        EXPECT_EQ(e.written_lines(10), "$ ls\nfile\n$") << columns;
        EXPECT_EQ(e.written_lines(2), "file\n$") << columns;
        // Rows drop the space they end at, so the words are compared alone.
        const auto words = [](std::string text) {
            std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
            return text;
        };
        EXPECT_TRUE(words(e.text_lines(10)).starts_with(words(note))) << columns << ": " << e.text_lines(10);
    }
    // A program that writes the same words later has them kept.
    Emulator e(6, 100);
    e.write_start_note(note + "\r\n");
    e.feed("$ echo\r\n" + note + "\r\n");
    EXPECT_EQ(e.written_lines(10), "$ echo\n" + note);
}

// A screen that gets narrower and wider again, as a view does while a
// window settles, loses no cell: the parser cuts its rows, the emulator
// keeps what it cut until the program writes to the row.
TEST(Emulator, a_narrower_screen_keeps_the_cells_it_cuts_for_a_wider_one_and_the_history) {
    std::string long_line;
    for (int i = 0; i < 120; ++i) long_line.push_back(static_cast<char>('a' + i % 26));
    const std::string row(90, 'R');
    const std::string written = long_line + "\r\n" + row + "\r\n$ ";
    const std::string kept = long_line.substr(0, 90) + "\n" + long_line.substr(90) + "\n" + row + "\n$";
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> sizes;
    };
    const Case cases[] = {
        {"narrower", {{6, 78}}},
        {"narrower twice", {{6, 78}, {6, 40}}},
        {"wider, then narrower", {{6, 100}, {6, 78}}},
        {"narrower and shorter", {{2, 40}}},
        {"shorter, then narrower", {{3, 90}, {3, 30}, {2, 60}}},
    };
    for (const Case& c : cases) {
        Emulator e(6, 90);
        e.feed(written);
        for (auto [rows, columns] : c.sizes) {
            e.resize(rows, columns);
            EXPECT_EQ(e.text_lines(10), kept) << c.name << " at " << columns << ": the rows keep what is hidden";
            EXPECT_EQ(e.written_lines(10), long_line + "\n" + row + "\n$") << c.name << " at " << columns;
        }
        e.resize(6, 90);
        EXPECT_EQ(e.text_lines(10), kept) << c.name;
        EXPECT_EQ(all_text(e), long_line + "\n" + row + "\n$") << c.name << ": drawn and copied whole again";
    }

    // Rows that leave for the history at the narrower width leave whole.
    Emulator e(6, 90);
    e.feed(written);
    e.resize(6, 78);
    for (int i = 0; i < 6; ++i) e.feed("\r\nnext");
    ASSERT_EQ(e.history_size(), 4);
    e.resize(6, 90);
    EXPECT_EQ(e.row_text(-2), row) << "back from the history at its width";
    EXPECT_EQ(e.text_lines(100).substr(0, kept.size() - 2), kept.substr(0, kept.size() - 2));

    // What the program writes to a row replaces what was kept of it; the
    // rows it leaves alone come back.
    Emulator w(6, 90);
    w.feed(written);
    w.resize(6, 78);
    w.feed("\x1b[3;1Hxyz");
    w.resize(6, 90);
    EXPECT_EQ(w.row_text(2), "xyz" + row.substr(3, 75));
    EXPECT_EQ(w.row_text(0), long_line.substr(0, 90));
    // The other screen starts without any and leaves the main screen's be.
    w.resize(6, 78);
    w.feed("\x1b[?1049h\x1b[Hfull screen");
    w.resize(6, 90);
    EXPECT_EQ(w.row_text(0), "full screen");
    w.resize(6, 78);
    w.feed("\x1b[?1049l");
    w.resize(6, 90);
    EXPECT_EQ(w.row_text(0), long_line.substr(0, 90));
}

TEST(Emulator, text_of_screen_and_history) {
    Emulator e(6, 10);
    e.feed("a  \r\n\r\nb\r\n\xe4\xb8\xad|");
    EXPECT_EQ(e.screen_text(), "a\n\nb\n\xe4\xb8\xad|");
    EXPECT_TRUE(e.cell({3, 0}).wide());
    EXPECT_TRUE(e.cell({3, 1}).spacer());
    EXPECT_EQ(e.row_columns(3), "\xe4\xb8\xad |" + std::string(7, ' '));
    Emulator blank(3, 5);
    EXPECT_EQ(blank.screen_text(), "");
    Emulator history(3, 10);
    print_lines(history, 0, 10);
    EXPECT_EQ(history.text_lines(3), "line 7\nline 8\nline 9");
}

TEST(Emulator, search_is_literal_caseless_without_capitals_and_wraps_around) {
    Emulator e(4, 30);
    e.feed("an Error here\r\nERROR again\r\na.b axb\r\nback\\slash");
    auto find = [&](std::string_view q, std::optional<SelectionRange> from = std::nullopt,
                    SearchDirection d = SearchDirection::Older) {
        auto query = SearchQuery::make(q);
        return query ? e.search(*query, from, d) : std::nullopt;
    };
    auto last = find("error");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->start, (GridPoint{1, 0}));
    auto earlier = find("error", last);
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->start, (GridPoint{0, 3}));
    EXPECT_EQ(find("error", earlier)->start, (GridPoint{1, 0})) << "wraps to the newest";
    EXPECT_EQ(find("error", earlier, SearchDirection::Newer)->start, (GridPoint{1, 0}));
    auto exact = find("Error");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->start, (GridPoint{0, 3}));
    EXPECT_EQ(find("Error", exact)->start, (GridPoint{0, 3})) << "the only match";
    EXPECT_EQ(find("a.b")->start, (GridPoint{2, 0}));
    EXPECT_EQ(find("\\s")->start, (GridPoint{3, 4}));
    EXPECT_EQ(e.selection_text(), "\\s");
    EXPECT_EQ(find("nowhere"), std::nullopt);
}

TEST(Emulator, search_scrolls_a_match_in_the_history_into_view) {
    Emulator e(3, 20);
    e.feed("needle\r\n");
    print_lines(e, 0, 10);
    auto query = SearchQuery::make("needle");
    auto match = e.search(*query, std::nullopt, SearchDirection::Older);
    ASSERT_TRUE(match);
    EXPECT_EQ(e.row_text(e.line_of_row(0)), "needle");
}

TEST(Emulator, clearing_moves_the_cursor_line_to_the_top_and_drops_the_history) {
    Emulator e(6, 20);
    print_lines(e, 0, 10);
    e.feed("prompt$ ");
    e.scroll_display(3);
    e.clear_history();
    EXPECT_EQ(e.history_size(), 0);
    EXPECT_EQ(e.display_offset(), 0);
    EXPECT_EQ(e.row_text(0), "prompt$");
    EXPECT_EQ(e.cursor().line, 0);
    EXPECT_EQ(e.cursor().column, 8);
    Emulator alt(4, 20);
    alt.feed("\x1b[?1049h\x1b[3;1Hfull screen");
    terminal::TerminalModes modes;
    modes.alternate_screen = true;
    alt.set_modes(modes);
    alt.clear_history();
    EXPECT_EQ(alt.row_text(2), "full screen");
}

// Each character written shows as 'd' when its cell is dim and '.' when not.
std::string dim_marks(const Emulator& e, int line) {
    std::string marks;
    for (int c = 0; c < e.columns(); ++c) {
        auto cell = e.cell({line, c});
        if (cell.ch == 0) break;
        marks.push_back(cell.dim() ? 'd' : '.');
    }
    return marks;
}

TEST(Emulator, faint_text_is_dim_until_a_reset_or_22) {
    struct Case {
        std::vector<std::string_view> feeds;
        std::string marks;
    };
    const Case cases[] = {
        {{"\x1b[2mA\x1b[22mB"}, "d."},
        {{"\x1b[2mA\x1b[0mB\x1b[2mC\x1b[mD\x1b[2mE\x1b[2;mF\x1b[;2mG"}, "d.d.d.d"},
        {{"\x1b[1;2;31mA\x1b[1mB"}, "dd"},
        {{"\x1b[", "2mA\x1b", "[1;", "2", "2mB\x1b[2", "m", "C"}, "d.d"},
        // The program's own fonts are not faint, nor do they end it.
        {{"\x1b[11mA\x1b[2mB\x1b[10mC\x1b[12;22mD\x1b[19mE"}, ".dd.."},
        // Colour parameters that happen to be 2.
        {{"\x1b[38;5;2mA\x1b[48;2;2;2;2mB\x1b[38:2::2:2:2mC\x1b[58;5;2mD\x1b[38;5;1;2mE"}, "....d"},
        // Not SGR: private ones (key modifiers) and one with an intermediate.
        {{"\x1b[>4;2mA\x1b[2 mB\x1b[?2mC"}, "..."},
        // A title split over feeds, its end starting the next sequence.
        {{"\x1b]0;x", "y\x1b[2mA"}, "d"},
        // Restoring the cursor restores faint with the rest of the pen.
        {{"\x1b[2mA\0337\x1b[22mBC\0338D"}, "dd."},
    };
    for (const auto& c : cases) {
        Emulator e(3, 20);
        std::string all;
        for (auto feed : c.feeds) {
            e.feed(feed);
            all += feed;
        }
        EXPECT_EQ(dim_marks(e, 0), c.marks) << testing::PrintToString(all);
    }
    Emulator reset(3, 20);
    reset.feed("\x1b[2mA\033cB");
    EXPECT_EQ(dim_marks(reset, 0), ".") << "a full reset";
    Emulator styled(3, 20);
    styled.feed("\x1b[1;2;31mA");
    EXPECT_TRUE(styled.cell({0, 0}).bold());
    EXPECT_EQ(styled.cell({0, 0}).fg.index, 1);
}

// Both leave the same history, screen, wrap marks, cursor and pen.
void expect_same_grid(const Emulator& whole, const Emulator& bytes) {
    ASSERT_EQ(whole.history_size(), bytes.history_size());
    EXPECT_EQ(whole.display_offset(), bytes.display_offset());
    EXPECT_EQ(whole.cursor().line, bytes.cursor().line);
    EXPECT_EQ(whole.cursor().column, bytes.cursor().column);
    for (int line = -whole.history_size(); line < whole.rows(); ++line) {
        EXPECT_EQ(whole.wraps(line), bytes.wraps(line)) << line;
        for (int column = 0; column < whole.columns(); ++column)
            ASSERT_EQ(whole.cell({line, column}), bytes.cell({line, column}))
                << line << ":" << column << " " << whole.row_text(line) << " / " << bytes.row_text(line);
    }
}

// Whole lines written at the bottom of the screen reach the parser as one
// scroll and the lines; a byte at a time they never do. Both leave the same
// history, screen, wrap marks, cursor and pen, whatever the lines hold.
TEST(Emulator, lines_scrolled_at_once_leave_what_they_leave_one_at_a_time) {
    std::string coloured;
    for (int i = 0; i < 40; ++i)
        coloured += fmt::format(
            "\x1b[01;34mdir-{}\x1b[0m  \x1b[38;5;208mwarn\x1b[0m \x1b[1mbold\x1b[22m \x1b[2mfaint"
            "\x1b[22m {}\x1b[38;2;1;2;3m rgb\x1b[39m\r\n",
            i, std::string(std::size_t(i % 7), 'x'));
    const auto repeat = [](std::string_view line, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += fmt::format(fmt::runtime(line), i);
        return out;
    };
    struct Case {
        const char* name;
        std::string before;
        std::string text;
    };
    const Case cases[] = {
        {"coloured lines", "", coloured},
        {"through the terminal's CR CR LF", "", repeat("line {}\r\r\n", 40)},
        // A background or a colour left on at a line's end erases the rows
        // the scroll brings in with it.
        {"a background left on", "", repeat("\x1b[44mblue {}\r\n", 20) + repeat("plain {}\r\n", 20)},
        {"a colour left on", "", repeat("\x1b[31mred {}\r\n\x1b[m", 30)},
        {"faint left on across lines", "", repeat("\x1b[2mfaint {}\r\n", 15) + "\x1b[22m" + repeat("not {}\r\n", 15)},
        {"a font the program chose", "", repeat("\x1b[12mfont {}\x1b[10m\r\n", 20)},
        {"faint on an unfinished line after them", "", repeat("line {}\r\n", 20) + "\x1b[2mfaint, unfinished"},
        {"lines as wide as the screen and wider", "", repeat("{:0>60}\r\n", 12) + repeat("{:0>67}\r\n", 12)},
        // Wrapped over two and three rows, filling the last exactly, with
        // colours and blanks across the wrap and more rows than the screen.
        {"lines that wrap", "",
         repeat("\x1b[36m{:0>50}\x1b[0m \x1b[31mred\x1b[0m and words past the edge\r\n", 12) +
             repeat("{:0>120}\r\n", 4) + repeat("{:0>121}\r\n", 4) + repeat("{:0>59}  \x1b[44m   \x1b[0m   x\r\n", 6) +
             repeat("short {}\r\n", 3) + repeat("{:0>170}\r\n", 5)},
        // Spaces of a background at a row's end are kept, on a wrapped row too.
        {"a background at a row's end", "",
         repeat("{:0>20}\x1b[44m   \x1b[0m\r\n", 12) + repeat("{:0>70}\x1b[44m   \x1b[0m\r\n", 6)},
        // The row a wrap scrolls in is erased with the background on there.
        {"a background on where a line wraps", "",
         repeat("{:0>57}\x1b[44m      \x1b[0m\r\n", 12) +
             repeat("{:0>50}\x1b[41m" + std::string(80, 'y') + "\x1b[0m\r\n", 4)},
        {"a wrapped line longer than the screen", "", repeat("{:0>400}\r\n", 3) + repeat("after {}\r\n", 3)},
        {"lines that wrap below text on the bottom row", "\x1b[6;1Hxxxxxxxxxxxxx\r", repeat("{:0>75}\r\n", 8)},
        {"lines that wrap on the alternate screen", "\x1b[?1049h\x1b[6;1H", repeat("{:0>90}\r\n", 8) + "\x1b[?1049l"},
        {"text left on the bottom row", "", "\x1b[6;1Hxxxxxxxxxxxxx\r" + repeat("ab {}\r\n", 20)},
        {"a progress line", "", repeat("step {}\r", 5) + "\n" + repeat("done {}\r\n", 20)},
        {"tabs and wide characters", "", repeat("a\tb {}\r\n", 10) + repeat("\u4e2d {}\r\n", 10)},
        {"a scroll region", "\x1b[2;4r\x1b[4;1H", repeat("region {}\r\n", 20)},
        {"origin mode", "\x1b[?6h\x1b[2;5r\x1b[4;1H", repeat("origin {}\r\n", 20)},
        {"side margins", "\x1b[?69h\x1b[3;45s\x1b[6;3H", repeat("side {}\r\n", 20)},
        {"the alternate screen", "\x1b[?1049h\x1b[6;1H", repeat("alt {}\r\n", 20) + "\x1b[?1049l"},
        {"other sequences between", "", repeat("a {}\x1b[K\r\n\x1b[?25lb\x1b[1;2mc\r\n", 12)},
        {"every attribute a cell keeps", "",
         repeat("\x1b[3mi\x1b[23m \x1b[4mu\x1b[21md\x1b[24m \x1b[7mr\x1b[27m \x1b[9ms\x1b[29m \x1b[5mb\x1b[25m "
                "\x1b[93;104mbright\x1b[39;49m \x1b[48;5;17mbg\x1b[49m \x1b[;1mx\x1b[m \x1b[1;3;4;7;9m \x1b[0m"
                "\x1b[15m{}\x1b[10m\r\n",
                20)},
        {"attributes left on across lines", "",
         repeat("\x1b[1;3;4;5;7;9mon {}\r\n", 20) + repeat("\x1b[2mstill {}\r\n", 20) + "\x1b[21m" +
             repeat("double {}\r\n", 20) + "\x1b[0m"},
        {"colours the pen does not read", "",
         repeat("\x1b[4:3mcurly\x1b[24m \x1b[38;5;300mbig\x1b[39m \x1b[38;2;1;2mshort\x1b[0m {}\r\n", 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Emulator whole(6, 60, 1000);
        Emulator bytes(6, 60, 1000);
        for (Emulator* e : {&whole, &bytes}) {
            print_lines(*e, 0, 8);
            e->feed(c.before);
            e->scroll_display(2);
        }
        whole.feed(c.text);
        for (char byte : c.text) bytes.feed(std::string_view(&byte, 1));
        whole.feed("pen");
        bytes.feed("pen");
        expect_same_grid(whole, bytes);
    }
}

// A write may end inside a sequence, and the next one begin with a flood
// of whole lines: the parser finishes the sequence first, so its rest is
// never taken for text, nor its colour lost.
TEST(Emulator, a_sequence_split_at_a_read_boundary_is_finished_before_lines_are_scrolled_at_once) {
    std::string text = "\x1b[38;5;208mwarm\x1b[0m and \x1b]0;a title\x07 and \x1b[2mfaint\x1b[22m\r\n";
    for (int i = 0; i < 30; ++i) text += fmt::format("\x1b[1;31mred {}\x1b[0m plain\r\n", i);
    Emulator bytes(6, 60, 1000);
    print_lines(bytes, 0, 8);
    for (char byte : text) bytes.feed(std::string_view(&byte, 1));
    bytes.feed("pen");
    // Each cut inside the first line's sequences.
    for (std::size_t cut = 1; cut < 60; ++cut) {
        SCOPED_TRACE(cut);
        Emulator split(6, 60, 1000);
        print_lines(split, 0, 8);
        split.feed(std::string_view(text).substr(0, cut));
        split.feed(std::string_view(text).substr(cut));
        split.feed("pen");
        expect_same_grid(split, bytes);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Output parsed over several holds of the lock, a slice of the parser's
// work each, leaves what it leaves parsed at once; a resize or a clear
// between holds finds it all parsed, however the holds fell.
TEST(Emulator, output_parsed_over_several_holds_leaves_what_one_feed_leaves) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += fmt::format("\x1b[1;32mok {}\x1b[0m and \x1b[2mfaint\x1b[22m\r\n", i);
        // Some the parser must take: a cursor moved, a title cut in two.
        if (i % 20 == 10) text += "\x1b[3;5Hmoved\x1b[6;1H\x1b]0;ti";
        if (i % 20 == 11) text += "tle\x07";
    }
    Emulator whole(6, 60, 1000);
    print_lines(whole, 0, 8);
    whole.feed(text);
    whole.feed("pen");
    Emulator held(6, 60, 1000);
    print_lines(held, 0, 8);
    int holds = 1;
    for (bool more = held.feed_some(text, 40); more; more = held.feed_some({}, 40)) ++holds;
    EXPECT_GT(holds, 2);
    held.feed("pen");
    expect_same_grid(held, whole);
    EXPECT_EQ(held.take_title(), whole.take_title());

    struct Between {
        const char* name;
        void (*change)(Emulator&);
    };
    const Between betweens[] = {
        {"a resize", [](Emulator& e) { e.resize(5, 50); }},
        {"a clear", [](Emulator& e) { e.clear_history(); }},
        {"more output", [](Emulator& e) { e.feed("more\r\n"); }},
    };
    for (const Between& between : betweens) {
        SCOPED_TRACE(between.name);
        Emulator at_once(6, 60, 1000);
        Emulator cut(6, 60, 1000);
        for (Emulator* e : {&at_once, &cut}) print_lines(*e, 0, 8);
        at_once.feed(text);
        ASSERT_TRUE(cut.feed_some(text, 40));
        between.change(at_once);
        between.change(cut);
        EXPECT_FALSE(cut.feed_some({}, 40));
        expect_same_grid(cut, at_once);
    }
}

TEST(Emulator, dim_lines_stay_dim_in_the_history_and_back_on_the_screen) {
    Emulator e(3, 20);
    e.feed("\x1b[2mold\x1b[0m\r\nnew\r\n");
    print_lines(e, 0, 5);
    ASSERT_EQ(e.row_text(-5), "old");
    EXPECT_EQ(dim_marks(e, -5), "ddd");
    EXPECT_EQ(dim_marks(e, -4), "...");
    // Growing takes the lines back from the history onto the screen.
    e.resize(8, 20);
    ASSERT_EQ(e.row_text(0), "old");
    EXPECT_EQ(dim_marks(e, 0), "ddd");
    EXPECT_EQ(dim_marks(e, 1), "...");
}

// A row leaves the screen for the history whole, its pen converted once a
// run; every cell must come out as the screen showed it, in reused storage
// too (a history of one line gives each row the last one's).
TEST(Emulator, rows_keep_every_cell_as_the_screen_showed_it_when_they_leave_it) {
    const std::vector<std::string> rows = {
        "\x1b[1;31mbold red\x1b[0m \x1b[3;4mitalic\x1b[0m \x1b[38;5;208mindexed\x1b[0m",
        "\xe6\xbc\xa2\xe5\xad\x97 e\xcc\x81 \x1b[1m\xe6\xbc\xa2\x1b[0m",
        "\x1b[38;2;1;2;3;48;2;250;128;0mrgb\x1b[7m rev\x1b[27;9m strike\x1b[0m \x1b[2mfaint\x1b[0m x",
        "short",
        "\x1b[21munder\x1b[0m\x1b[44m   \x1b[0m\x1b[5mblink\x1b[0m \x1b[31m \x1b[32m \x1b[0m",
        "\x1b[42m012345678901234567890123456789\x1b[0m",
        "",
        "",
        "",
    };
    constexpr int columns = 30;
    // Each row is written on the bottom line, and leaves the screen two
    // rows later.
    Emulator e(2, columns, 1);
    std::vector<std::vector<terminal::Cell>> shown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        e.feed("\r\n" + rows[i]);
        if (i >= 2) {
            ASSERT_EQ(e.history_size(), 1);
            for (int c = 0; c < columns; ++c) {
                const terminal::Cell kept = e.cell({-1, c});
                const terminal::Cell& was = shown[i - 2][static_cast<std::size_t>(c)];
                // Trailing blanks are cut, and a blank's faint never shows.
                if (was.is_blank())
                    EXPECT_TRUE(kept.is_blank()) << "row " << i - 2 << ", column " << c;
                else
                    EXPECT_EQ(kept, was) << "row " << i - 2 << ", column " << c;
            }
        }
        shown.emplace_back();
        for (int c = 0; c < columns; ++c) shown.back().push_back(e.cell({1, c}));
    }
    // The rows did have what the copy has to keep.
    EXPECT_TRUE(shown[1][0].wide());
    EXPECT_TRUE(shown[1][1].spacer());
    EXPECT_EQ(e.chars(shown[1][5]), U"e\u0301");
    EXPECT_EQ(shown[1][6].ch, U' ');
    EXPECT_TRUE(shown[2][3].bg.kind == terminal::CellColor::Kind::Rgb && shown[2][5].inverse());
}

TEST(Emulator, titles_and_answers_to_the_program) {
    Emulator e(4, 20);
    e.feed("\x1b]0;first\x07\x1b]2;second\x07\x1b[c");
    EXPECT_EQ(e.take_title(), "second");
    EXPECT_EQ(e.take_title(), std::nullopt);
    EXPECT_TRUE(e.take_replies().starts_with("\x1b[?"));
}

}  // namespace

// What an SGR sequence leaves faint at, read from its parameters: colours
// take their next parameters along with ';' but not with ':', a parameter's
// sub-parameters never count, and a private marker makes it another command.
TEST(FaintScanner, reads_each_parameter_as_the_parser_does) {
    using Effect = terminal::FaintMark::Effect;
    struct Case {
        const char* sequence;
        std::optional<Effect> effect;
    };
    const Case cases[] = {
        {"\x1b[2m", Effect::On},        {"\x1b[1;22m", Effect::Off},        {"\x1b[0m", std::nullopt},
        {"\x1b[2;0m", Effect::Off},     {"\x1b[2;m", Effect::Off},          {"\x1b[12m", Effect::Keep},
        {"\x1b[38;5;2m", std::nullopt}, {"\x1b[48;2;2;2;2;2m", Effect::On}, {"\x1b[38:5:2;2m", Effect::On},
        {"\x1b[38:2;2m", Effect::On},   {"\x1b[2:1m", Effect::On},          {"\x1b[22:2m", Effect::Off},
        {"\x1b[?2m", std::nullopt},     {"\x1b[0000002m", Effect::On},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        terminal::FaintScanner scanner;
        std::vector<terminal::FaintMark> marks;
        const std::string text = std::string("a") + c.sequence + "b";
        scanner.scan(text, marks);
        if (!c.effect) {
            EXPECT_TRUE(marks.empty());
            continue;
        }
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].end, text.size() - 1);
        EXPECT_EQ(marks[0].effect, *c.effect);
    }
}
