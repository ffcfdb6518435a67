/*
 * Checks how the new side of a diff is read: which line numbers its rows carry and which texts lie
 * in a range of them. Small helpers build hunks by hand and drain the two readers, calling next()
 * until it gives nothing, so that whole sequences can be compared. The cases cover headers that
 * cannot be read, rows without a place on the new side, overlapping hunks and the limit on long
 * hunks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pulls/patch_lines.h"

namespace {

git::DiffHunk hunk(std::string header, std::vector<std::string> lines) {
    return git::DiffHunk{.header = std::move(header), .lines = std::move(lines), .text = {}};
}

std::vector<std::uint32_t> numbers_of(const std::vector<git::DiffHunk>& hunks) {
    std::vector<std::uint32_t> out;
    pulls::NewSideLineNumbers numbers = pulls::new_side_line_numbers(hunks);
    while (auto n = numbers.next()) out.push_back(*n);
    return out;
}

std::vector<std::string> texts_of(const std::vector<git::DiffHunk>& hunks, std::uint64_t first, std::uint64_t last) {
    std::vector<std::string> out;
    pulls::NewSideLines texts = pulls::new_side_lines(hunks, first, last);
    while (auto t = texts.next()) out.emplace_back(*t);
    return out;
}

TEST(PatchLines, new_side_numbers_start_where_the_header_says_and_skip_what_the_new_side_lacks) {
    struct Case {
        const char* what;
        std::vector<git::DiffHunk> hunks;
        std::vector<std::uint32_t> numbers;
    };
    // Read from 12: " a" is 12, "-b" has no number, "+c" is 13, the backslash marker has none, the
    // empty row counts as context and is 14, " d" is 15.
    const std::vector<std::string> mixed = {" a", "-b", "+c", "\\ No newline at end of file", "", " d"};
    // Without a readable new-side start in the header, counting begins at 1, whatever the old side
    // says.
    const Case cases[] = {
        {"both starts read", {hunk("@@ -10 +12,3 @@ fn", mixed)}, {12, 13, 14, 15}},
        {"no new piece", {hunk("@@ -10,2 @@", mixed)}, {1, 2, 3, 4}},
        {"an unreadable new piece", {hunk("@@ -10,2 +x,3 @@", mixed)}, {1, 2, 3, 4}},
        {"only removed lines", {hunk("@@ -1,2 +0,0 @@", {"-a", "-b"})}, {}},
        {"hunk by hunk", {hunk("@@ -1 +1 @@", {"+a"}), hunk("@@ -40 +40,2 @@", {" b", "+c"})}, {1, 40, 41}},
        {"no hunks", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(numbers_of(c.hunks), c.numbers) << c.what;
}

TEST(PatchLines, a_range_gives_the_patch_s_own_texts_in_patch_order) {
    const std::vector<git::DiffHunk> hunks = {
        hunk("@@ -1,3 +1,3 @@", {" one", "-gone", "+\ttwo\r", " three"}),
        // A second hunk that repeats lines of the first.
        hunk("@@ -2 +2 @@", {"+again"}),
    };
    struct Case {
        std::uint64_t first, last;
        std::vector<std::string> texts;
    };
    // The first hunk numbers one, two and three as 1, 2 and 3, and the second numbers again as 2.
    // Range 2 to 2 therefore gives a text from both, while a reversed range or one past the end
    // gives nothing.
    const Case cases[] = {
        {1, 3, {"one", "\ttwo\r", "three", "again"}},
        {2, 2, {"\ttwo\r", "again"}},
        {3, 9, {"three"}},
        {3, 2, {}},
        {7, 9, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts_of(hunks, c.first, c.last), c.texts) << c.first << "-" << c.last;
    EXPECT_TRUE(texts_of({hunk("@@ -1,2 +0,0 @@", {"-a", "-b"})}, 0, 1000).empty());
}

TEST(PatchLines, a_long_hunk_counts_only_the_rows_the_tab_draws) {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) lines.push_back("+" + std::to_string(i));
    const std::vector<git::DiffHunk> hunks = {hunk("@@ -0,0 +1,500 @@", lines)};
    const std::vector<std::uint32_t> numbers = numbers_of(hunks);
    ASSERT_EQ(numbers.size(), 300u);
    EXPECT_EQ(numbers.back(), 300u);
    EXPECT_EQ(texts_of(hunks, 299, 500), (std::vector<std::string>{"298", "299"}));
}

}  // namespace
