/*
 * Tests copying a range of lines and finding text in a file read through its descriptor. Each test
 * hands its content to an OpenFile and compares the answer with lines and byte offsets counted by
 * hand. The helpers copy and find fill in the usual arguments. Most searches use an index built
 * beforehand; two tests cover one that is late or was not built at all.
 */
#include "editing/large/viewer_reads.h"

#include <thread>

#include <gtest/gtest.h>

#include "large_file.h"

namespace editing::large {
namespace {

using testing::OpenFile;

// Passed as the cancel flag and left unset, so builds and searches run to their end.
const std::atomic<bool> k_go{false};
// Tells find_match that no build is under way, so there is nothing to wait for.
const std::atomic<bool> k_not_indexing{false};

std::optional<CopiedText> copy(const OpenFile& file, std::uint64_t first, std::uint64_t last,
                               std::size_t cap = k_copy_cap) {
    // Both ends get a default checkpoint, so these copies need no index.
    return copy_lines_text(file.fd(), file.size(), {}, first, {}, last, cap).value();
}

TEST(CopyLinesText, whole_lines_up_to_the_last_line_feed) {
    const OpenFile file("one\r\ntwo\nthree");
    EXPECT_EQ(copy(file, 0, 1)->text, "one\r\ntwo");
    EXPECT_EQ(copy(file, 1, 2)->text, "two\nthree");
    EXPECT_FALSE(copy(file, 0, 2)->cut);
    EXPECT_FALSE(copy(file, 1, 3));  // the file ends before the last line
    const OpenFile empty("");
    EXPECT_FALSE(copy(empty, 0, 0));
}

TEST(CopyLinesText, each_end_is_read_from_its_checkpoint) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content += std::to_string(i) + "\n";
    const OpenFile file(content);
    LineIndex index;
    ASSERT_TRUE(build_index(file.fd(), index, k_go, file.size()));
    auto copied = copy_lines_text(file.fd(), file.size(), index.checkpoint_for_line(1500), 1500,
                                  index.checkpoint_for_line(4001), 4001)
                      .value();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->text.starts_with("1500\n1501\n"));
    EXPECT_TRUE(copied->text.ends_with("4000\n4001"));
}

TEST(CopyLinesText, a_40_mib_line_is_cut_at_32_mib_inside_a_character) {
    // The cap falls between the two bytes of the character after the letters. Its half comes out
    // as U+FFFD, three bytes in UTF-8, hence the size k_copy_cap - 1 + 3.
    const std::string line = std::string(k_copy_cap - 1, 'a') + "\xC3\xA9" + std::string(8 << 20, 'b') + "\n";
    const OpenFile file(line);
    auto copied = copy(file, 0, 0);
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->cut);
    EXPECT_EQ(copied->text.size(), k_copy_cap - 1 + 3);
    EXPECT_TRUE(copied->text.ends_with("a\uFFFD"));
}

std::optional<FoundMatch> find(const OpenFile& file, const LineIndex& index, std::string_view text, bool backward,
                               std::optional<std::uint64_t> current, std::uint64_t top = 0) {
    FindRequest request{.query = *FindQuery::create(text),
                        .backward = backward,
                        .current = current,
                        .top_from = index.checkpoint_for_line(top),
                        .top = top};
    return find_match(file.fd(), file.size(), index, request, k_go, k_not_indexing).value();
}

TEST(FindMatch, moves_on_from_the_current_match_and_wraps) {
    const OpenFile file("abc x\ny\nabc\nz abc\n");
    LineIndex index;
    ASSERT_TRUE(build_index(file.fd(), index, k_go, file.size()));
    EXPECT_EQ(find(file, index, "abc", false, std::nullopt), (FoundMatch{0, 0}));  // from the top, at 0
    EXPECT_EQ(find(file, index, "abc", false, 0), (FoundMatch{2, 8}));             // on from a match at 0
    EXPECT_EQ(find(file, index, "abc", false, 14), (FoundMatch{0, 0}));            // round from the start
    EXPECT_EQ(find(file, index, "abc", true, 8), (FoundMatch{0, 0}));
    EXPECT_EQ(find(file, index, "abc", true, 0), (FoundMatch{3, 14}));  // round from the end
    EXPECT_EQ(find(file, index, "ABC", false, std::nullopt), std::nullopt);
    EXPECT_EQ(find(file, index, "y", false, std::nullopt, 2), (FoundMatch{1, 6}));  // from the top line on
    EXPECT_EQ(find(file, index, "y", false, 6), (FoundMatch{1, 6}));                // the only match is found again
    EXPECT_EQ(find(file, index, "y", true, 6), (FoundMatch{1, 6}));
}

TEST(FindMatch, waits_for_the_index_to_pass_the_match) {
    std::string content;
    for (int i = 0; i < 3000; ++i) content += "line\n";
    content += "needle\n";
    const OpenFile file(content);
    LineIndex index;
    std::atomic<bool> indexing{true};
    std::thread builder([&] {
        // Gives the search time to reach the needle while the index is still empty, so that it has
        // to wait for the line number.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        (void)build_index(file.fd(), index, k_go, file.size());
        // Cleared only after the build, so that the search does not take an unfinished index for a
        // final one.
        indexing = false;
    });
    FindRequest request;
    request.query = *FindQuery::create("needle");
    const auto found = find_match(file.fd(), file.size(), index, request, k_go, indexing);
    // Joined before the assertion: ASSERT_TRUE leaves the test on failure, and destroying a
    // joinable thread ends the program.
    builder.join();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (FoundMatch{3000, 3000 * 5}));
}

TEST(FindMatch, counts_the_line_anyway_when_indexing_ended_short) {
    const OpenFile file("a\nb\nneedle");
    const LineIndex index;  // never built
    FindRequest request;
    request.query = *FindQuery::create("needle");
    EXPECT_EQ(find_match(file.fd(), file.size(), index, request, k_go, k_not_indexing).value(), (FoundMatch{2, 4}));
    const std::atomic<bool> cancel{true};
    // A cancelled search gives an empty result, not an error.
    EXPECT_EQ(find_match(file.fd(), file.size(), index, request, cancel, k_not_indexing).value(), std::nullopt);
}

}  // namespace
}  // namespace editing::large
