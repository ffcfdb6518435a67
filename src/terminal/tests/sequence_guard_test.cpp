// Cases name only the fields they are about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// What reaches the emulator's parser: the inputs that corrupt its memory or
// make it read past its input are cut or ended, everything else passes as it
// came. The parser is the system's libvterm, which the sanitizers do not
// watch, so the table pins the guard's output and the emulator tests feed the
// harmful inputs themselves.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/emulator.h"
#include "terminal/sequence_guard.h"

namespace terminal {
namespace {

using namespace std::string_literals;

struct GuardCase {
    const char* name;
    // One string a write.
    std::vector<std::string> writes;
    std::vector<std::string> expected;
    std::string replies;
};

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(SequenceGuard, passes_what_the_parser_handles_and_cuts_what_it_does_not) {
    const std::vector<GuardCase> cases = {
        {"text and colours pass unchanged",
         {"plain \x1b[1;31mred\x1b[0m \xc3\xa9t\xc3\xa9\r\n"},
         {"plain \x1b[1;31mred\x1b[0m \xc3\xa9t\xc3\xa9\r\n"}},
        {"sixteen parameters pass", {"\x1b[" + repeated("1;", 15) + "1mX"}, {"\x1b[" + repeated("1;", 15) + "1mX"}},
        {"a seventeenth parameter cancels the sequence",
         {"\x1b[" + repeated(";", 21) + "mok"},
         {"\x1b[" + repeated(";", 15) + "\x18ok"}},
        {"the count goes on across writes",
         {"\x1b[" + repeated("2;", 10), repeated("2;", 10) + "Hok"},
         {"\x1b[" + repeated("2;", 10), repeated("2;", 5) + "2\x18ok"}},
        {"a number of ten digits cancels the sequence", {"\x1b[1234567890Hok"}, {"\x1b[123456789\x18ok"}},
        {"an escape that ends no string ends it and begins a sequence",
         {"\x1b]\x1b\0\\after"s},
         {"\x1b]\x1b\\\x1b\0\\after"s}},
        {"a control between the escape and the backslash", {"\x1b]2;t\x1b\n\\"}, {"\x1b]2;t\x1b\\\x1b\n\\"}},
        {"a terminator split over writes reaches the parser whole",
         {"\x1b]2;title\x1b", "\\after"},
         {"\x1b]2;title\0"s, "\x1b\\after"}},
        {"a status request the parser answers passes", {"\x1bP$qm\x1b\\"}, {"\x1bP$qm\x1b\\"}},
        {"an unknown status request is answered in the parser's place",
         {"\x1bP$qx\x1b\\"},
         {"\x1bP$?x\x1b\\"},
         "\x1bP0$r\x1b\\"},
        {"a long unknown request too, ended by BEL", {"\x1bP$qabcdef\x07"}, {"\x1bP$?abcdef\x07"}, "\x1bP0$r\x1b\\"},
        {"a cancelled request is not answered", {"\x1bP$qx\x18ok"}, {"\x1bP\x18ok"}},
        {"a restored cursor is brought inside the screen",
         {"\x1b"
          "7\x1b#8\x1b"
          "8X"},
         {"\x1b"
          "7\x1b#8\x1b"
          "8\x1b[?hX"}},
        {"a repeat before any character is cancelled", {"\x1b[5bok"}, {"\x1b[5\x18ok"}},
        {"a repeat of a character with a width passes", {"ab\x1b[3b"}, {"ab\x1b[3b"}},
        {"a repeat of a mark without a width is cancelled", {"a\xcc\x81\x1b[3b"}, {"a\xcc\x81\x1b[3\x18"}},
        {"a repeat of a wide character is cancelled",
         {"\xe4\xb8\x80\x1b[3b\xf0\x9f\x98\x80\x1b[2b\xe2\x94\x80\x1b[4b"},
         {"\xe4\xb8\x80\x1b[3\x18\xf0\x9f\x98\x80\x1b[2\x18\xe2\x94\x80\x1b[4b"}},
        {"a character cut by a control shows as U+FFFD", {"\xc3\nA"}, {"\xef\xbf\xbd\nA"}},
        {"a C1 control written in UTF-8 is dropped",
         {"a\xc2\x9f\xc2\x80", "\xc2", "\x9b\xc2\xa0"},
         {"a", "", "\xc2\xa0"}},
        {"a character cut by the end of a write waits for its rest",
         {"a\xe2\x82",
          "\xac"
          "b"},
         {"a",
          "\xe2\x82\xac"
          "b"}},
    };
    for (const GuardCase& c : cases) {
        SequenceGuard guard;
        std::string replies;
        ASSERT_EQ(c.writes.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            std::string out;
            guard.filter(c.writes[i], out, replies);
            EXPECT_EQ(out, c.expected[i]) << c.name << ", write " << i;
        }
        EXPECT_EQ(replies, c.replies) << c.name;
    }
}

// Runs of text, controls and colours pass whole when a write holds them
// whole; a byte a write takes every byte through the guard's steps. Both
// must give the parser the same bytes.
TEST(SequenceGuard, a_run_passed_whole_gives_what_its_bytes_give_one_by_one) {
    const std::vector<std::pair<const char*, std::string>> streams = {
        {"colours and line ends",
         "\x1b[01;34mdir\x1b[0m  \x1b[38;5;208mwarn:\x1b[0m x \x1b[1mb\x1b[22m\r\n\t\b\x07next\r\n"},
        {"sixteen parameters and one too many", "\x1b[" + repeated(";", 15) + "mA\x1b[" + repeated("1;", 16) + "mB"},
        {"nine digits and ten", "\x1b[123456789mA\x1b[1234567890mB\x1b[1;2345678901HC"},
        {"repeats after nothing, a mark, a letter, controls", "\x1b[3be\xcc\x81\x1b[2bx\x1b[2b\r\n\x1b[2b"},
        {"cancelled and substituted", "\x1b[1\x18mA\x1b[2\x1a;3mB\x18\x1a"},
        {"markers, intermediates, controls inside", "\x1b[?25l\x1b[1 q\x1b[>c\x1b[1\r\n2m\x1b[1\x1b[2m"},
        {"escapes",
         "\x1b"
         "8A\x1b(B\x1b#8\x1b=x\x1b[\x7fm\x00\x7f"s},
        {"text beside", "\xc3\xa9\x1b[31m\xe2\x82\xac\xff\x1b[0m\xf0\x9f\x98\x80\x1b[0"},
    };
    for (const auto& [name, stream] : streams) {
        SequenceGuard whole;
        std::string at_once;
        std::string replies;
        whole.filter(stream, at_once, replies);
        SequenceGuard stepped;
        std::string one_by_one;
        for (char byte : stream) stepped.filter(std::string_view(&byte, 1), one_by_one, replies);
        EXPECT_EQ(at_once, one_by_one) << name;
    }
}

TEST(SequenceGuard, the_emulator_survives_what_broke_its_parser_and_shows_what_follows) {
    Emulator e(4, 40);
    // More than 16 parameters wrote past the parser's array.
    e.feed("\x1b[" + repeated(";", 21) + "mone\r\n");
    // An escape and a NUL in a string made it read past its input.
    e.feed("\x1b]\x1b\0\\two\r\n"s);
    // Its answer to an unknown status request formats a number as a string.
    e.feed("\x1bP$qx\x1b\\");
    EXPECT_EQ(e.take_replies(), "\x1bP0$r\x1b\\");
    EXPECT_EQ(e.row_text(0), "one");
    EXPECT_EQ(e.row_text(1), "two");
    // A wide character repeated to the line's end wrote past it.
    e.feed("h\xf0\x9f\x98\x80\x1b[1049b\x7f\r\n");
    // A C1 control in UTF-8 at a line's start put the cursor before it.
    e.feed("\r\xc2\x9f\x1b[Jthree");
    EXPECT_EQ(e.row_text(2), "h\xf0\x9f\x98\x80");
    EXPECT_EQ(e.row_text(3), "three");
    // A repeat with nothing to repeat never ended.
    Emulator fresh(2, 20);
    fresh.feed("\x1b[5bthree");
    EXPECT_EQ(fresh.row_text(0), "three");
}

TEST(SequenceGuard, a_cursor_saved_on_a_larger_screen_is_restored_inside_the_smaller_one) {
    Emulator e(10, 40);
    e.feed(
        "\x1b[9;30H\x1b"
        "7");
    e.resize(3, 10);
    e.feed(
        "\x1b"
        "8X");
    EXPECT_EQ(e.row_text(2), "         X");
}

// The parser bounds a scroll region's end by a smaller screen but keeps its
// start, and then scrolls by a negative count, which corrupted its memory.
TEST(SequenceGuard, scroll_margins_are_kept_inside_a_screen_made_smaller) {
    struct MarginCase {
        const char* name;
        int rows, columns;
        std::string before;
        std::vector<std::pair<int, int>> sizes;
        std::string after;
        // The history and the screen, without the blank rows at the end.
        std::string text;
        int history;
    };
    const std::vector<MarginCase> cases = {
        {"a region whose top is below the screen is reset", 28, 80, "\x1b[4r", {{2, 80}}, "x\v\v", "x", 1},
        {"the cursor stays where it was", 28, 80, "\x1b[4r\x1b[2;5H", {{2, 80}}, "X", "\n    X", 0},
        {"in origin mode too", 28, 80, "\x1b[4r\x1b[?6h", {{2, 80}}, "Y\v\v", "\n\n\nY", 4},
        {"a region whose top still fits keeps it and loses what went below",
         10,
         20,
         "top\x1b[3;8r",
         {{5, 20}},
         "\x1b[5Ha\r\nb\r\nc",
         "top\n\na\nb\nc",
         0},
        {"shrinking step by step, the top leaves at the last step",
         28,
         80,
         "\x1b[20;28r",
         {{24, 80}, {20, 80}, {19, 80}},
         "\x1b[19Hx\v\v",
         std::string(18, '\n') + "x",
         2},
        {"left and right margins whose left is past the screen are reset",
         4,
         40,
         "\x1b[?69h\x1b[30;40s",
         {{4, 10}},
         "\x1b[4;8Habcdefgh",
         "\n\n\n       abc\ndefgh",
         1},
        {"columns first, then rows", 28, 80, "\x1b[?69h\x1b[50;80s\x1b[4r", {{28, 40}, {2, 40}}, "x\v\v", "x", 1},
    };
    for (const MarginCase& c : cases) {
        Emulator e(c.rows, c.columns);
        e.feed(c.before);
        for (auto [rows, columns] : c.sizes) e.resize(rows, columns);
        e.feed(c.after);
        EXPECT_EQ(e.text_lines(1000), c.text) << c.name;
        EXPECT_EQ(e.history_size(), c.history) << c.name;
        EXPECT_EQ(e.take_replies(), "") << c.name;
    }
}

TEST(SequenceGuard, a_title_split_over_reads_is_kept_whole) {
    Emulator e(2, 20);
    e.feed("\x1b]2;first ");
    e.feed("half\x1b");
    e.feed("\\");
    EXPECT_EQ(e.take_title(), "first half");
}

}  // namespace
}  // namespace terminal
