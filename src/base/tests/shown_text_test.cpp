#include "base/shown_text.h"

#include <gtest/gtest.h>

namespace {

// Every character of the four categories is hidden, by its category rather
// than a list, and what draws as itself is not.
TEST(ShownText, hidden_characters_are_those_of_the_control_format_and_separator_categories) {
    for (char32_t c : {U'\0', U'\t', U'\x1b', U'\x7f', U'\x85', U'\u00ad', U'\u061c', U'\u200b', U'\u200d', U'\u202e',
                       U'\u2066', U'\u2069', U'\u2028', U'\u2029', U'\ufeff', U'\U000e0001'})
        EXPECT_TRUE(base::is_hidden_character(c)) << static_cast<std::uint32_t>(c);
    for (char32_t c : {U'a', U' ', U'\u00a0', U'\u05d0', U'\u0301', U'\ufffd', U'\U0001f600'})
        EXPECT_FALSE(base::is_hidden_character(c)) << static_cast<std::uint32_t>(c);
    // A byte that starts no character draws as U+FFFD.
    EXPECT_EQ(base::first_hidden_character("ok\xff\xfe"), std::nullopt);
    EXPECT_EQ(base::first_hidden_character("a\xe2\x80\xae"
                                           "b\n"),
              U'\u202e');

    EXPECT_EQ(base::character_label(U'\u202e'), "U+202E RIGHT-TO-LEFT OVERRIDE");
    EXPECT_EQ(base::character_label(U'\x1b'), "U+001B");
    EXPECT_EQ(base::character_label(U'\0'), "U+0000");
}

TEST(ShownText, hidden_characters_are_written_out_where_text_is_only_shown) {
    EXPECT_EQ(base::with_hidden_shown("rm -rf \u202e/ \u2066x", false),
              "rm -rf \u27e8U+202E\u27e9/ \u27e8U+2066\u27e9x");
    EXPECT_EQ(base::with_hidden_shown("a\nb\tc\x1b", true), "a\nb\tc\u27e8U+001B\u27e9");
    EXPECT_EQ(base::with_hidden_shown("a\nb", false), "a\u27e8U+000A\u27e9b");
    EXPECT_EQ(base::with_hidden_shown("caf\u00e9", false), "caf\u00e9");
}

TEST(ShownText, a_line_is_one_line_within_its_bounds) {
    EXPECT_EQ(base::shown_line_problem("buy milk"), std::nullopt);
    EXPECT_EQ(base::shown_line_problem("line1\u202e\nline2"),
              "holds U+202E RIGHT-TO-LEFT OVERRIDE, which is not drawn as it is used: write it as plain text");
    EXPECT_EQ(base::shown_line_problem("line1\nline2"), "is one line, and this one holds a line break (U+000A)");
    EXPECT_EQ(base::shown_line_problem("abcd", {.characters = 3, .blank_run = 1}),
              "is 4 characters long, more than the 3 that can be read before it is used");
    EXPECT_EQ(base::shown_line_problem("a  b", {.characters = 9, .blank_run = 1}),
              "holds 2 blanks in a row, which push what follows out of sight; at most 1 are taken");
}

}  // namespace
