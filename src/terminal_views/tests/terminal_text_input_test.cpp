/*
 * Checks the record of committed text that a later commit may still replace. What a commit returns
 * for the program is one DEL (0x7f) per character taken back and then the new text, while
 * `committed()` holds what is left. The second test covers the record's trimming and its reset by
 * an encoded key.
 */
#include <gtest/gtest.h>

#include "terminal_views/terminal_text_input.h"

namespace {

using terminal::TerminalTextInput;

TEST(TerminalTextInput, a_commit_replaces_characters_it_wrote_with_one_erase_each) {
    struct Case {
        const char* name;
        std::string before;
        std::string text;
        std::optional<int> from;
        std::string written;
        std::string after;
    };
    // The emoji takes two UTF-16 units and four UTF-8 bytes, yet costs one DEL. Its expected
    // `\x7f` is a literal of its own because a hex escape would take the following `b` as another
    // digit.
    const Case cases[] = {
        {"plain typing appends", "ab", "c", std::nullopt, "c", "abc"},
        {"one unit before the end", "ab", "x", 1, "\x7fx", "ax"},
        {"a character outside the basic plane is one erase", "a\U0001F600", "b", 1,
         "\x7f"
         "b",
         "ab"},
        {"a range past the end erases nothing", "ab", "x", 9, "x", "abx"},
        {"a negative start erases everything", "ab", "x", -3, "\x7f\x7fx", "x"},
        {"an empty commit only erases", "abc", "", 1, "\x7f\x7f", "a"},
    };
    for (const Case& c : cases) {
        TerminalTextInput input;
        (void)input.commit(c.before, std::nullopt);
        input.mark("pending");
        EXPECT_EQ(input.commit(c.text, c.from), c.written) << c.name;
        EXPECT_EQ(input.committed(), c.after) << c.name;
        EXPECT_FALSE(input.composing()) << c.name << ": a commit ends the composition";
    }
}

TEST(TerminalTextInput, long_committed_text_keeps_its_last_bytes_cut_at_a_character) {
    TerminalTextInput ascii;
    (void)ascii.commit(std::string(65, 'a'), std::nullopt);
    EXPECT_EQ(ascii.committed(), std::string(32, 'a'));

    // 31 bytes, then a three-byte character straddling the 32nd byte from the end.
    TerminalTextInput wide;
    (void)wide.commit(std::string(40, 'b') + "\u4f60" + std::string(30, 'c'), std::nullopt);
    // 73 bytes are over the 64 that stay whole. The last 32 begin with two bytes of the ideograph,
    // which are dropped too, so 30 are left.
    EXPECT_EQ(wide.committed(), std::string(30, 'c'));

    TerminalTextInput exact;
    (void)exact.commit(std::string(64, 'd'), std::nullopt);
    EXPECT_EQ(exact.committed().size(), 64u) << "64 bytes stay whole";
    exact.key_encoded();
    EXPECT_EQ(exact.committed(), "");
}

}  // namespace
