/*
 * Tests how text is judged by what a reader would see of it. A single character is judged together
 * with the one before it, since a mark needs something to be drawn on. Whole strings then go one
 * of two ways: shown_line_problem refuses them with a message, or with_hidden_shown writes what is
 * hidden as a label between U+27E8 and U+27E9. A shared table of cases goes through both ways, so
 * that neither lets through what the other catches.
 */
#include "base/shown_text.h"

#include <gtest/gtest.h>

#include "base/testing/hidden_text_cases.h"

namespace {

// Hidden unless known to draw as itself: by category and property rather
// than a list, and what draws as itself is not.
TEST(ShownText, a_character_is_hidden_unless_it_is_known_to_draw_as_itself) {
    // The character before is a letter, so marks such as U+034F and U+FE0F are not hidden for want
    // of something to sit on: they must be hidden for what they are.
    for (char32_t c :
         {U'\0',     U'\t',     U'\x1b',       U'\x7f',   U'\x85',       U'\u00ad', U'\u061c', U'\u200b',
          U'\u200d', U'\u202e', U'\u2066',     U'\u2069', U'\u2028',     U'\u2029', U'\ufeff', U'\U000e0001',
          U'\u034f', U'\ufe0f', U'\U000e0100', U'\u180b', U'\u17b4',     U'\u2065', U'\ufff0', U'\u115f',
          U'\u1160', U'\u3164', U'\uffa0',     U'\ue000', U'\U0010fffd', U'\ufdd0', U'\uffff', U'\U000e0080'})
        EXPECT_TRUE(base::is_hidden_character(c, U'a')) << static_cast<std::uint32_t>(c);
    // U+00A0 and U+2800 draw as blanks but are not hidden; longest_blank_run counts them instead.
    for (char32_t c : {U'a', U' ', U'\u00a0', U'\u05d0', U'\ufffd', U'\U0001f600', U'\u2800', U'\u0915'})
        EXPECT_FALSE(base::is_hidden_character(c)) << static_cast<std::uint32_t>(c);
    // A mark is drawn on a letter, a digit, a sign or another mark, and on
    // nothing else.
    EXPECT_FALSE(base::is_hidden_character(U'\u0301', U'e'));
    // Marks stack: the one before is itself a mark.
    EXPECT_FALSE(base::is_hidden_character(U'\u0302', U'\u0301'));
    EXPECT_FALSE(base::is_hidden_character(U'\u093f', U'\u0915'));  // a spacing mark draws anywhere
    EXPECT_FALSE(base::is_hidden_character(U'\u20dd', U'1'));
    // U+034F and U+200B are hidden themselves, so they give a mark nothing to sit on either.
    for (char32_t before : {U'\0', U' ', U'\u00a0', U'\n', U'\u034f', U'\u200b'})
        EXPECT_TRUE(base::is_hidden_character(U'\u0301', before)) << static_cast<std::uint32_t>(before);
    EXPECT_EQ(base::first_hidden_character("caf\u00e9 cafe\u0301 \u0928\u093f"), std::nullopt);
    // The space parts the mark from its letter, and the mark is what gets reported, not the space.
    EXPECT_EQ(base::first_hidden_character("cafe \u0301"), U'\u0301');
    // A byte that starts no character draws as U+FFFD.
    EXPECT_EQ(base::first_hidden_character("ok\xff\xfe"), std::nullopt);
    // The literal is split because a hex escape takes every hex digit that follows, and 'b' is
    // one. The line feed is hidden too, but the override comes first.
    EXPECT_EQ(base::first_hidden_character("a\xe2\x80\xae"
                                           "b\n"),
              U'\u202e');

    EXPECT_EQ(base::character_label(U'\u202e'), "U+202E RIGHT-TO-LEFT OVERRIDE");
    // Without a name the label is the number alone, padded to four hex digits.
    EXPECT_EQ(base::character_label(U'\x1b'), "U+001B");
    EXPECT_EQ(base::character_label(U'\0'), "U+0000");
}

TEST(ShownText, hidden_characters_are_written_out_where_text_is_only_shown) {
    EXPECT_EQ(base::with_hidden_shown("rm -rf \u202e/ \u2066x", false),
              "rm -rf \u27e8U+202E\u27e9/ \u27e8U+2066\u27e9x");
    // Keeping lines spares the line feed and the tab, but not the escape character.
    EXPECT_EQ(base::with_hidden_shown("a\nb\tc\x1b", true), "a\nb\tc\u27e8U+001B\u27e9");
    EXPECT_EQ(base::with_hidden_shown("a\nb", false), "a\u27e8U+000A\u27e9b");
    EXPECT_EQ(base::with_hidden_shown("caf\u00e9", false), "caf\u00e9");
}

// Each way of hiding a character or a tail is refused by the check and
// written out where the text is only shown.
TEST(ShownText, every_hidden_character_and_blank_run_is_refused_or_written_out) {
    for (const auto& row : base::testing::hidden_text_cases()) {
        SCOPED_TRACE(row.name);
        const auto problem = base::shown_line_problem(row.text);
        // An ASSERT, because the next check reads through the optional.
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(row.hidden), std::string::npos) << *problem;
        for (bool keep_lines : {false, true}) {
            const std::string shown = base::with_hidden_shown(row.text, keep_lines);
            EXPECT_NE(shown.find(row.hidden), std::string::npos) << shown;
            // The written-out text must pass the checks itself: nothing hidden is left in it, and
            // no run of blanks is longer than 16.
            EXPECT_EQ(base::first_hidden_character(shown), std::nullopt) << shown;
            EXPECT_LE(base::longest_blank_run(shown), 16u) << shown;
        }
    }
    // A long run is replaced by its count, not by a label for each blank.
    EXPECT_EQ(base::with_hidden_shown("a" + std::string(20, ' ') + "b", false), "a\u27e820 blanks\u27e9b");
    // Indentation of a text of lines stays as it is.
    EXPECT_EQ(base::with_hidden_shown("a\n" + std::string(20, ' ') + "b", true), "a\n" + std::string(20, ' ') + "b");
    EXPECT_EQ(base::with_hidden_shown(" \u0301x", false), " \u27e8U+0301\u27e9x");
}

TEST(ShownText, a_run_of_blanks_counts_every_character_that_draws_blank) {
    EXPECT_EQ(base::longest_blank_run("a   b"), 3u);
    // Seven characters: two U+2800, a space, U+3164, U+00A0, U+034F and U+3000.
    EXPECT_EQ(base::longest_blank_run("a\u2800\u2800 \u3164\u00a0\u034f\u3000b"), 7u);
    EXPECT_EQ(base::longest_blank_run("a\u0301 b"), 1u);
    // The mark has only a space before it, so it counts as blank and joins the spaces around it: 1
    // + 1 + 1. In the line above it sits on a letter and does not count.
    EXPECT_EQ(base::longest_blank_run(" \u0301 "), 3u);
}

TEST(ShownText, a_line_is_one_line_within_its_bounds) {
    EXPECT_EQ(base::shown_line_problem("buy milk"), std::nullopt);
    // The text also holds a line break, but the message tells of the override alone.
    EXPECT_EQ(base::shown_line_problem("line1\u202e\nline2"),
              "holds U+202E RIGHT-TO-LEFT OVERRIDE, which is not drawn as it is used: write it as plain text");
    EXPECT_EQ(base::shown_line_problem("line1\nline2"), "is one line, and this one holds a line break (U+000A)");
    EXPECT_EQ(base::shown_line_problem("abcd", {.characters = 3, .blank_run = 1}),
              "is 4 characters long, more than the 3 that can be read before it is used");
    // Four characters are within the limit of 9, so only the run of blanks is refused.
    EXPECT_EQ(base::shown_line_problem("a  b", {.characters = 9, .blank_run = 1}),
              "holds 2 blanks in a row, which push what follows out of sight; at most 1 are taken");
}

}  // namespace
