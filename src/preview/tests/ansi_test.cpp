#include "preview/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace preview {
namespace {

using namespace std::string_literals;

AnsiStyle fg(AnsiColor color) {
    AnsiStyle s;
    s.foreground = color;
    return s;
}

AnsiStyle bold() {
    AnsiStyle s;
    s.bold = true;
    return s;
}

AnsiStyle bold_red() {
    AnsiStyle s = fg(AnsiIndexed{1});
    s.bold = true;
    return s;
}

// Rows taken from the three descriptions of this reader that the program
// has had; where they disagreed, the row says which reading holds.
TEST(AnsiLines, lines_texts_and_runs) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<AnsiLine> lines;
    };
    const std::vector<Case> cases = {
        {"no escapes", "plain text", {{"plain text", {}}}},
        {"one run then reset", "\x1b[31mred \x1b[0mplain", {{"red plain", {{0, 4, fg(AnsiIndexed{1})}}}}},
        // An unclosed style carries over the line break.
        {"bold carries", "\x1b[1mbold\nmore", {{"bold", {{0, 4, bold()}}}, {"more", {{0, 4, bold()}}}}},
        {"bold and red until reset",
         "\x1b[1;31ma\nb\n\x1b[0mc",
         {{"a", {{0, 1, bold_red()}}}, {"b", {{0, 1, bold_red()}}}, {"c", {}}}},
        {"empty parameters reset", "\x1b[32mg\x1b[mX", {{"gX", {{0, 1, fg(AnsiIndexed{2})}}}}},
        {"two sequences in a row make no empty run", "\x1b[31m\x1b[1mx", {{"x", {{0, 1, bold_red()}}}}},
        {"cursor commands are dropped", "a\x1b[2Kb\x1b[10;20Hc\x1b[2Jd", {{"abcd", {}}}},
        {"a title ended by BEL", "\x1b]0;title\ax", {{"x", {}}}},
        {"a title ended by ESC and backslash", "\x1b]0;title\x1b\\x", {{"x", {}}}},
        {"a title never ended", "a\x1b]0;title", {{"a", {}}}},
        {"a sequence cut by the line's end", "a\x1b[31", {{"a", {}}}},
        {"ESC last on the line", "a\x1b", {{"a", {}}}},
        {"ESC and another character drops both", "a\x1b(Bb", {{"aBb", {}}}},
        {"carriage returns inside a line", "50%\r100%", {{"50%100%", {}}}},
        {"tabs and other controls stay", "a\tb\x01", {{"a\tb\x01", {}}}},
        // A final line feed ends the last line; it does not start an empty one.
        {"CR LF and a final line feed", "a\r\nb\n", {{"a", {}}, {"b", {}}}},
        {"two line feeds give an empty line", "a\n\nb", {{"a", {}}, {"", {}}, {"b", {}}}},
        {"empty text", "", {}},
        {"colons are one unreadable piece: reset", "\x1b[31mr\x1b[38:5:196mx", {{"rx", {{0, 1, fg(AnsiIndexed{1})}}}}},
        {"too large a value reads as 0: reset", "\x1b[31mr\x1b[99999mx", {{"rx", {{0, 1, fg(AnsiIndexed{1})}}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ansi_lines(c.text), c.lines) << c.name;
        // The one-buffer form holds the same lines.
        const AnsiText flat = ansi_text(c.text);
        std::vector<AnsiLine> lines;
        for (std::size_t i = 0; i < flat.size(); ++i) lines.push_back(flat.line(i));
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(AnsiLines, colours_and_flags) {
    struct Case {
        std::string parameters;
        AnsiStyle style;
    };
    AnsiStyle bright_bg;
    bright_bg.background = AnsiIndexed{9};
    AnsiStyle rgb_bg;
    rgb_bg.background = AnsiRgb{1, 2, 3};
    AnsiStyle flags;
    flags.italic = true;
    flags.underline = true;
    const AnsiStyle bold_only = bold();
    const std::vector<Case> cases = {
        {"38;5;196", fg(AnsiRgb{255, 0, 0})},
        {"38;5;244", fg(AnsiRgb{128, 128, 128})},
        {"38;5;232", fg(AnsiRgb{8, 8, 8})},
        {"38;5;9", fg(AnsiIndexed{9})},
        {"38;5;16", fg(AnsiRgb{0, 0, 0})},
        {"38;5;17", fg(AnsiRgb{0, 0, 95})},
        {"38;2;300;10;20", fg(AnsiRgb{44, 10, 20})},
        {"93", fg(AnsiIndexed{11})},
        {"101", bright_bg},
        {"48;2;1;2;3", rgb_bg},
        {"3;4", flags},
        {"3;4;23;24", AnsiStyle{}},
        {"1;2;22", AnsiStyle{}},
        {"31;39", AnsiStyle{}},
        {";1", bold_only},
        {"+1", bold_only},
        {"5;7;9", AnsiStyle{}},
        // The 7 after an unknown extended form is read as a code of its own.
        {"38;7", AnsiStyle{}},
        {"38;7;1", bold_only},
        // Too few numbers after the 2: the rest of the list is used up.
        {"38;2;10;20", AnsiStyle{}},
        {"38;2;10;1", AnsiStyle{}},
        {"31;38", AnsiStyle{}},
        {"31;38;5", AnsiStyle{}},
    };
    for (const Case& c : cases) {
        AnsiStyle style;
        const AnsiLine line = ansi_line("\x1b[" + c.parameters + "mx", style);
        EXPECT_EQ(style, c.style) << c.parameters;
        EXPECT_EQ(line.text, "x");
    }
}

TEST(AnsiLines, sgr_codes_read_each_piece_or_zero) {
    EXPECT_EQ(sgr_codes(""), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(sgr_codes("1;;+31;65535;65536;-1;+;-;4:3;x"),
              (std::vector<std::uint16_t>{1, 0, 31, 65535, 0, 0, 0, 0, 0, 0}));
}

TEST(AnsiLines, runs_are_byte_ranges_of_multibyte_text) {
    const std::vector<AnsiLine> lines = ansi_lines("é\x1b[4mñx\x1b[24m!");
    ASSERT_EQ(lines.size(), 1u);
    AnsiStyle underline;
    underline.underline = true;
    EXPECT_EQ(lines[0], (AnsiLine{"éñx!", {{2, 5, underline}}}));
}

// A text of many megabytes is read in stretches at once; a style open across
// the cut between two stretches still carries over, and the lines come out
// as reading them one by one gives them.
TEST(AnsiLines, a_long_text_reads_as_its_lines_one_by_one) {
    std::string text;
    std::vector<std::string> lines;
    bool reset = false;
    for (int i = 0; text.size() < 20'000'000; ++i) {
        std::string line = "line " + std::to_string(i);
        // Underlined over the first half, then plain save a red word now
        // and then that is closed on the next line.
        if (i == 0) line += "\x1b[4m";
        if (!reset && text.size() > 10'000'000) {
            line += "\x1b[0m";
            reset = true;
        }
        if (i % 7 == 0) line += " \x1b[31mred";
        if (i % 7 == 1) line += "\x1b[39m";
        line += i % 3 == 0 ? " \x1b[1mbold\x1b[22m" : " plain";
        text += line + (i % 11 == 0 ? "\r\n" : "\n");
        lines.push_back(std::move(line));
    }
    const AnsiText flat = ansi_text(text);
    ASSERT_EQ(flat.size(), lines.size());
    AnsiStyle style;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const AnsiLine expected = ansi_line(lines[i], style);
        ASSERT_EQ(flat.line(i), expected) << "line " << i;
    }
}

}  // namespace
}  // namespace preview
