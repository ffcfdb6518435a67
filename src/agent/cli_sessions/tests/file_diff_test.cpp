/*
 * Fixes the output of make_file_diff line by line: a blank, "-" or "+" before each line, two lines
 * of context around a change, at most 80 lines shown, and counts that include the hidden ones.
 * Most inputs come from numbered(), so an expected line names its own position. The last test
 * compares the counts for random small texts with a separately computed longest common
 * subsequence.
 */
#include "agent/cli_sessions/file_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace agent {
namespace {

// Both ends are included and each line ends in a line feed; from greater than to gives an empty
// text.
std::string numbered(int from, int to, std::string_view prefix = "line ") {
    std::string text;
    for (int i = from; i <= to; ++i) text += std::string(prefix) + std::to_string(i) + "\n";
    return text;
}

using Lines = std::vector<std::string>;

TEST(FileDiff, one_changed_line_shows_its_context_and_counts) {
    const FileDiff diff = make_file_diff("src/a.txt", "a\nb\nc\n", "a\nB\nc\n");
    EXPECT_EQ(diff.path, "src/a.txt");
    EXPECT_EQ(diff.lines, (Lines{" a", "-b", "+B", " c"}));
    EXPECT_EQ(diff.added, 1u);
    EXPECT_EQ(diff.removed, 1u);
    EXPECT_EQ(diff.hidden_lines, 0u);
}

TEST(FileDiff, equal_texts_give_nothing) {
    const FileDiff diff = make_file_diff("x", "same\n", "same\n");
    EXPECT_TRUE(diff.lines.empty());
    EXPECT_EQ(diff.added + diff.removed + diff.hidden_lines, 0u);
}

TEST(FileDiff, a_new_file_keeps_eighty_lines_and_counts_them_all) {
    const FileDiff diff = make_file_diff("new.txt", "", numbered(1, 120));
    ASSERT_EQ(diff.lines.size(), 80u);
    EXPECT_EQ(diff.lines.front(), "+line 1");
    EXPECT_EQ(diff.lines.back(), "+line 80");
    EXPECT_EQ(diff.added, 120u);
    EXPECT_EQ(diff.removed, 0u);
    EXPECT_EQ(diff.hidden_lines, 40u);
}

TEST(FileDiff, hunks_keep_two_lines_of_context_and_merge_across_short_gaps) {
    const std::string old_text = numbered(1, 30);
    struct Case {
        const char* name;
        std::vector<int> changed;
        Lines expected;
    };
    // Changes at 10 and 14 leave three lines between them, fewer than the four that two contexts
    // would take, so one hunk covers both. Changes at 5 and 16 leave ten, of which 8 to 13 are
    // omitted. No marker line separates the hunks.
    const std::vector<Case> cases = {
        {"a change in the middle", {15}, {" line 13", " line 14", "-line 15", "+LINE 15", " line 16", " line 17"}},
        {"three kept lines between changes share one hunk",
         {10, 14},
         {" line 8", " line 9", "-line 10", "+LINE 10", " line 11", " line 12", " line 13", "-line 14", "+LINE 14",
          " line 15", " line 16"}},
        {"ten kept lines between changes give two hunks",
         {5, 16},
         {" line 3", " line 4", "-line 5", "+LINE 5", " line 6", " line 7", " line 14", " line 15", "-line 16",
          "+LINE 16", " line 17", " line 18"}},
        {"a change at the start has no context before it", {1}, {"-line 1", "+LINE 1", " line 2", " line 3"}},
    };
    for (const Case& c : cases) {
        std::string new_text;
        for (int i = 1; i <= 30; ++i) {
            const bool change = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
            new_text += (change ? "LINE " : "line ") + std::to_string(i) + "\n";
        }
        const FileDiff diff = make_file_diff("f", old_text, new_text);
        EXPECT_EQ(diff.lines, c.expected) << c.name;
        // A changed line counts once as removed and once as added.
        EXPECT_EQ(diff.added, c.changed.size()) << c.name;
        EXPECT_EQ(diff.removed, c.changed.size()) << c.name;
    }
}

// Lines split at "\n" alone, so "\r" stays part of the text. In the second case both sides print
// as "b", and only the missing line feed makes them differ.
TEST(FileDiff, carriage_returns_stay_and_a_missing_final_line_feed_is_a_change) {
    EXPECT_EQ(make_file_diff("f", "a\r\nb\r\n", "a\r\nc\r\n").lines, (Lines{" a\r", "-b\r", "+c\r"}));
    EXPECT_EQ(make_file_diff("f", "a\nb", "a\nb\n").lines, (Lines{" a", "-b", "+b"}));
}

TEST(FileDiff, large_texts_still_give_minimal_hunks_for_a_few_changes) {
    std::string old_text = numbered(1, 5000);
    std::string new_text = numbered(1, 2000) + "inserted\n" + numbered(2001, 4999) + "changed\n";
    const FileDiff diff = make_file_diff("big", old_text, new_text);
    EXPECT_EQ(diff.added, 2u);
    EXPECT_EQ(diff.removed, 1u);
    EXPECT_EQ(diff.lines, (Lines{" line 1999", " line 2000", "+inserted", " line 2001", " line 2002", " line 4998",
                                 " line 4999", "-line 5000", "+changed"}));
}

// The edit has 3000 + 3000 = 6000 lines, of which 80 are shown and 5920 hidden. Removals come
// first, hence "-a 1" at the front.
TEST(FileDiff, wholly_different_large_texts_are_counted_in_full) {
    const FileDiff diff = make_file_diff("big", numbered(1, 3000, "a "), numbered(1, 3000, "b "));
    EXPECT_EQ(diff.removed, 3000u);
    EXPECT_EQ(diff.added, 3000u);
    EXPECT_EQ(diff.lines.size(), 80u);
    EXPECT_EQ(diff.hidden_lines, 6000u - 80u);
    EXPECT_EQ(diff.lines.front(), "-a 1");
}

// For small texts the edit is a shortest one: its counts are those of a
// longest common subsequence of the lines.
TEST(FileDiff, small_texts_get_a_shortest_edit) {
    // The fixed seed makes each run use the same 300 pairs, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> a;
        std::vector<std::string> b;
        for (auto* side : {&a, &b}) {
            const int count = static_cast<int>(random() % 12);
            // Up to 11 lines drawn from only three letters repeat often, which gives many
            // competing ways to align the two sides.
            for (int i = 0; i < count; ++i) side->push_back(std::string(1, static_cast<char>('a' + random() % 3)));
        }
        // lcs[i][j] is the longest common subsequence of a from i and b from j. The extra row and
        // column of zeros stand for an exhausted side, so filling runs from the end and lcs[0][0]
        // holds the full answer, also when a side is empty.
        std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
        for (std::size_t i = a.size(); i-- > 0;)
            for (std::size_t j = b.size(); j-- > 0;)
                lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        std::string old_text;
        std::string new_text;
        for (const auto& line : a) old_text += line + "\n";
        for (const auto& line : b) new_text += line + "\n";
        const FileDiff diff = make_file_diff("f", old_text, new_text);
        SCOPED_TRACE(old_text + "|" + new_text);
        // Lines outside the common subsequence must be removed or added: "a b c" against "a c"
        // shares 2, so 3 - 2 = 1 is removed and 0 are added. Only counts are compared, because
        // several shortest edits may exist.
        EXPECT_EQ(diff.removed, a.size() - lcs[0][0]);
        EXPECT_EQ(diff.added, b.size() - lcs[0][0]);
    }
}

}  // namespace
}  // namespace agent
