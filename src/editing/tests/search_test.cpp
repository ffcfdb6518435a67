/*
 * Checks the search over large files, forward and backward, against offsets worked out by hand and
 * then against std::string on random text. A query is built first and settles whether case
 * matters; the search then reads the file in windows through its descriptor. The window size can
 * be passed in, which lets small inputs cross many window borders.
 */
#include "editing/large/search.h"

#include <random>

#include <gtest/gtest.h>

#include "large_file.h"

namespace editing::large {
namespace {

using testing::OpenFile;

// Stays false, so searches given this flag run to their end.
const std::atomic<bool> k_go{false};

std::optional<std::uint64_t> forward(const OpenFile& file, std::string_view text, std::uint64_t from,
                                     std::size_t window = k_search_window) {
    return find_forward(file.fd(), file.size(), *FindQuery::create(text), from, k_go, window).value();
}

// Takes no file size: the offset alone bounds where a match may start, though the match may reach
// past it.
std::optional<std::uint64_t> backward(const OpenFile& file, std::string_view text, std::uint64_t before,
                                      std::size_t window = k_search_window) {
    return find_backward(file.fd(), *FindQuery::create(text), before, k_go, window).value();
}

TEST(FindQuery, smart_case) {
    EXPECT_FALSE(FindQuery::create(""));
    EXPECT_TRUE(FindQuery::create("error")->ignore_case);
    EXPECT_FALSE(FindQuery::create("Error")->ignore_case);
    EXPECT_EQ(FindQuery::create("Error")->needle, "Error");
    // É is upper case by Unicode's property, so the search is exact.
    EXPECT_FALSE(FindQuery::create("\xC3\x89t\xC3\xA9")->ignore_case);
    EXPECT_TRUE(FindQuery::create("\xC3\xA9t\xC3\xA9")->ignore_case);
}

TEST(LargeSearch, smart_case_in_a_file) {
    const OpenFile file("ERROR Error error \xC3\x89 \xC3\xA9");
    EXPECT_EQ(forward(file, "error", 0), 0u);
    EXPECT_EQ(forward(file, "error", 1), 6u);
    EXPECT_EQ(forward(file, "Error", 0), 6u);
    EXPECT_EQ(forward(file, "Error", 7), std::nullopt);
    EXPECT_EQ(forward(file, "\xC3\xA9", 0), 21u);  // é never finds É
    EXPECT_EQ(backward(file, "\xC3\x89", file.size()), 18u);
    // É at 18 doesn't match, and é itself starts at 21 and not before it, so nothing is left.
    EXPECT_EQ(backward(file, "\xC3\xA9", 21), std::nullopt);
}

TEST(LargeSearch, start_offsets_and_edges) {
    const OpenFile file("abcabc");
    EXPECT_EQ(forward(file, "abc", 0), 0u);  // an occurrence at the start offset is found
    EXPECT_EQ(forward(file, "abc", 1), 3u);  // from inside one, the next
    EXPECT_EQ(forward(file, "abc", 4), std::nullopt);
    EXPECT_EQ(backward(file, "abc", 4), 3u);  // starts before the offset, reaches past it
    EXPECT_EQ(backward(file, "abc", 3), 0u);  // one that starts exactly there is not found
    EXPECT_EQ(backward(file, "abc", 0), std::nullopt);
    // A match must end before the limit.
    EXPECT_EQ(find_forward(file.fd(), 5, *FindQuery::create("abc"), 1, k_go).value(), std::nullopt);
}

TEST(LargeSearch, matches_across_the_1_mib_reads_in_both_directions) {
    // The needle's first byte is the last one of the first MiB, so a read that ends there holds
    // just one byte of it.
    const std::string content = std::string((1 << 20) - 1, 'x') + "needle" + std::string(1 << 20, 'y');
    const OpenFile file(content);
    EXPECT_EQ(forward(file, "needle", 0), (1u << 20) - 1);
    EXPECT_EQ(backward(file, "needle", file.size()), (1u << 20) - 1);
    const OpenFile far(std::string(3 << 20, 'x') + "Needle" + std::string((1 << 20) + 5, 'y'));
    EXPECT_EQ(forward(far, "needle", 0), 3u << 20);
    EXPECT_EQ(backward(far, "needle", far.size()), 3u << 20);
}

TEST(LargeSearch, a_set_cancel_flag_finds_nothing) {
    const OpenFile file("abc");
    const std::atomic<bool> cancel{true};
    // A match exists at offset 0, and the call still succeeds: cancelling reads as not found, not
    // as an error.
    EXPECT_EQ(find_forward(file.fd(), 3, *FindQuery::create("a"), 0, cancel).value(), std::nullopt);
    EXPECT_EQ(find_backward(file.fd(), *FindQuery::create("a"), 3, cancel).value(), std::nullopt);
}

TEST(LargeSearch, fuzzed_against_find_and_rfind_with_small_windows) {
    static constexpr std::string_view pieces[] = {"a", "b", "A", "B", "\n", "\xC3\xA9", "\xC3\x89"};
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        std::string content;
        for (int n = std::uniform_int_distribution(0, 60)(rng); n > 0; --n) content += pieces[rng() % 7];
        std::string text;
        for (int n = std::uniform_int_distribution(1, 3)(rng); n > 0; --n) text += pieces[rng() % 7];
        const OpenFile file(content);
        const FindQuery query = *FindQuery::create(text);
        std::string haystack = content;
        // Folds A to Z and nothing else ('A' 0x41 | 0x20 gives 'a' 0x61), as the search is
        // expected to. The needle needs no folding here, since an upper-case letter in it would
        // have made the query exact.
        if (query.ignore_case) {
            for (char& c : haystack) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        }
        // From 1 to 8 bytes, while a needle can have 6 (three two-byte letters), so windows
        // shorter than the needle occur too.
        const std::size_t window = 1 + rng() % 8;
        // Reaches one past the end, where both directions must still answer.
        const std::uint64_t from = rng() % (content.size() + 2);
        const std::size_t found = from <= haystack.size() ? haystack.find(query.needle, from) : std::string::npos;
        const auto want_forward = found == std::string::npos ? std::nullopt : std::optional<std::uint64_t>(found);
        EXPECT_EQ(find_forward(file.fd(), content.size(), query, from, k_go, window).value(), want_forward)
            << content << " / " << text << " from " << from << " window " << window;

        // rfind takes the last allowed start, hence from - 1. At 0 that would wrap to the largest
        // value and search the whole text, so nothing is expected there instead.
        const std::size_t last = from == 0 ? std::string::npos : haystack.rfind(query.needle, from - 1);
        const auto want_backward = last == std::string::npos ? std::nullopt : std::optional<std::uint64_t>(last);
        EXPECT_EQ(find_backward(file.fd(), query, from, k_go, window).value(), want_backward)
            << content << " / " << text << " before " << from << " window " << window;
    }
}

}  // namespace
}  // namespace editing::large
