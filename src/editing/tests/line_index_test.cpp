/*
 * Checks the line index of large files and the reads that rest on it. The index counts line feeds
 * and keeps checkpoints, pairs of a line number and the offset where that line starts, so that a
 * read can begin near the wanted line. build_index fills a LineIndex from a descriptor,
 * apply_line_feeds advances a bare LineIndexState, and reference_index states the same rule one
 * byte at a time for comparison. Tests that read from checkpoints build the index first. The files
 * are real ones, so a test can lengthen or cut them between calls.
 */
#include "editing/large/line_index.h"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "editing/large/file_reads.h"
#include "editing/large/line_feeds.h"
#include "large_file.h"

namespace editing::large {
namespace {

using testing::OpenFile;

// The counting rule written out one byte at a time.
LineIndexState reference_index(std::string_view bytes) {
    LineIndexState state;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        ++state.lines;
        state.line_start = i + 1;
        // A checkpoint is due at every 1,024th line feed, or at the first one whose next line
        // starts 4 MiB or more after the last checkpoint. It thus lies at a line start, and a line
        // of any length gets none in its middle.
        if (state.lines % 1024 == 0 || state.line_start - state.checkpoints.back().offset > 4'194'303) {
            state.checkpoints.push_back({state.lines, state.line_start});
        }
    }
    state.scanned = bytes.size();
    return state;
}

// Compared field by field without stopping, so that a failure shows which parts of the state went
// wrong.
void expect_same(const LineIndexState& got, const LineIndexState& want) {
    EXPECT_EQ(got.checkpoints, want.checkpoints);
    EXPECT_EQ(got.lines, want.lines);
    EXPECT_EQ(got.line_start, want.line_start);
    EXPECT_EQ(got.scanned, want.scanned);
}

LineIndexState built(const OpenFile& file) {
    LineIndex index;
    // Stays false, so the build runs through to the size passed in.
    const std::atomic<bool> stop{false};
    auto outcome = build_index(file.fd(), index, stop, file.size());
    EXPECT_TRUE(outcome.has_value());
    return index.snapshot();
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The line count is not the number of line feeds: text after the last one counts as a further
// line, so "a\nb" has 2, while "a\nb\n" also has 2 because nothing follows its final break.
TEST(LineIndex, counts_lines_by_line_feeds) {
    struct Case {
        const char* name;
        std::string content;
        std::uint64_t lines;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"no line feed", "abc", 1},
        {"a lone line feed", "\n", 1},
        {"a last line without a break", "a\nb", 2},
        {"no empty line after a final break", "a\nb\n", 2},
        {"CR LF", "a\r\nb\r\n", 2},
        {"CR only is one line", "a\rb\rc\r", 1},
        {"1,023 line feeds", repeat("x\n", 1023), 1023},
    };
    for (const Case& c : cases) {
        const OpenFile file(c.content);
        const LineIndexState state = built(file);
        EXPECT_EQ(state.line_count(), c.lines) << c.name;
        // Fewer than 1,024 line feeds in a small file leave only the checkpoint at the beginning.
        EXPECT_EQ(state.checkpoints, std::vector<Checkpoint>{Checkpoint{}}) << c.name;
        EXPECT_EQ(state.scanned, c.content.size()) << c.name;
    }
}

TEST(LineIndex, exactly_1024_line_feeds_add_a_checkpoint) {
    const OpenFile file(repeat("x\n", 1024));
    // 1,024 lines of two bytes put the next line start at 2048, which is also the end of the file:
    // a checkpoint is added even though no line follows.
    EXPECT_EQ(built(file).checkpoints, (std::vector<Checkpoint>{{0, 0}, {1024, 2048}}));
}

TEST(LineIndex, lines_of_5_mib_get_a_checkpoint_each) {
    const std::string line = std::string(5 << 20, 'a') + "\n";
    const OpenFile file(repeat(line, 3));
    // The length includes the line feed. At just over 5 MiB, one line already passes the 4 MiB
    // distance, so the count of 1,024 plays no part here.
    const std::uint64_t n = line.size();
    EXPECT_EQ(built(file).checkpoints, (std::vector<Checkpoint>{{0, 0}, {1, n}, {2, 2 * n}, {3, 3 * n}}));
}

// The state is fed in pieces of 1 to 70,000 bytes, so the cuts fall at arbitrary places. It must
// still equal the count over the whole text, because the line number, the line start and the last
// checkpoint carry over from piece to piece.
TEST(LineIndex, the_vectorised_count_matches_the_rule_in_any_split) {
    std::mt19937 rng(3);
    for (int round = 0; round < 60; ++round) {
        // Densities from a line feed every few bytes to one every few hundred.
        const int spread = 1 + static_cast<int>(rng() % 400);
        std::string bytes(std::uniform_int_distribution(0, 300'000)(rng), 'x');
        for (char& c : bytes) {
            // A spread of 1 makes every byte a line feed, and one of 400 leaves long gaps.
            if (static_cast<int>(rng() % static_cast<unsigned>(spread)) == 0) c = '\n';
        }
        LineIndexState state;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + rng() % 70'000);
            apply_line_feeds(state, std::string_view(bytes).substr(at, n));
            at += n;
        }
        expect_same(state, reference_index(bytes));
        for (const std::size_t wanted : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
            // Both scanners must agree on the position as well as the count, for small and large
            // numbers of wanted line feeds alike.
            const LineFeedScan fast = scan_line_feeds(bytes, wanted);
            const LineFeedScan portable = scan_line_feeds_portable(bytes, wanted);
            EXPECT_EQ(fast.count, portable.count);
            EXPECT_EQ(fast.position, portable.position);
        }
        EXPECT_EQ(count_line_feeds(bytes), reference_index(bytes).lines);
    }
}

// Most lines are shorter than 60 bytes and about one in 400 has 2 to 5 MiB, so some checkpoints
// come from the line count and others from the distance.
TEST(LineIndex, long_and_short_lines_mixed_follow_both_rules) {
    std::mt19937 rng(9);
    std::string bytes;
    while (bytes.size() < (12 << 20)) {
        const bool long_line = rng() % 400 == 0;
        bytes.append(long_line ? (2 << 20) + rng() % (3 << 20) : rng() % 60, 'x');
        bytes += '\n';
    }
    LineIndexState state;
    // Pieces of 1 MiB are shorter than a long line, so such a line runs across several calls that
    // may hold no line feed; substr shortens the last piece.
    for (std::size_t at = 0; at < bytes.size(); at += 1 << 20) {
        apply_line_feeds(state, std::string_view(bytes).substr(at, 1 << 20));
    }
    expect_same(state, reference_index(bytes));
}

TEST(LineIndex, a_file_that_grew_is_indexed_from_where_it_stopped) {
    OpenFile file("a\nb");
    LineIndex index;
    const std::atomic<bool> stop{false};
    ASSERT_TRUE(build_index(file.fd(), index, stop, file.size()));
    EXPECT_EQ(index.line_count(), 2u);
    // The temporary stream is destroyed at the end of this statement, which writes out its bytes
    // before the next build measures the file.
    std::ofstream(file.path(), std::ios::app | std::ios::binary) << "c\nd\n";
    // The old bytes are not read again: the builder starts at `scanned`.
    ASSERT_TRUE(build_index(file.fd(), index, stop, file.size()));
    expect_same(index.snapshot(), reference_index("a\nbc\nd\n"));
    // The new "c" continues the line "b", which had no break yet, so four more bytes add only one
    // line.
    EXPECT_EQ(index.line_count(), 3u);
}

// The size was measured as 500 bytes, but only "line\nline\nli" is left. Reaching the end early
// counts as done and not as an error, and the unfinished "li" is the third line.
TEST(LineIndex, a_file_truncated_while_read_ends_the_build_where_it_ends) {
    OpenFile file(repeat("line\n", 100));
    const std::uint64_t measured = file.size();
    std::filesystem::resize_file(file.path(), 12);
    LineIndex index;
    const std::atomic<bool> stop{false};
    ASSERT_EQ(build_index(file.fd(), index, stop, measured).value(), IndexOutcome::Done);
    EXPECT_EQ(index.scanned(), 12u);
    EXPECT_EQ(index.line_count(), 3u);
}

TEST(LineIndex, stopped_and_overtaken_builders_count_nothing_twice) {
    const OpenFile file("a\nb\n");
    LineIndex index;
    const std::atomic<bool> stopped{true};
    EXPECT_EQ(build_index(file.fd(), index, stopped, file.size()).value(), IndexOutcome::Stopped);
    EXPECT_EQ(index.scanned(), 0u);
    // Bytes are accepted only at the offset scanned so far. The first call moves that to 2, so the
    // same bytes at 0 are refused and the line count stays 1.
    EXPECT_TRUE(index.apply(0, "a\n"));
    EXPECT_FALSE(index.apply(0, "a\n"));  // another builder got there first
    EXPECT_EQ(index.snapshot().lines, 1u);
}

TEST(LineIndex, checkpoint_for_line_is_the_last_at_or_before) {
    const OpenFile file(repeat("x\n", 3000));
    LineIndex index;
    const std::atomic<bool> stop{false};
    ASSERT_TRUE(build_index(file.fd(), index, stop, file.size()));
    EXPECT_EQ(index.checkpoint_for_line(0), (Checkpoint{0, 0}));
    EXPECT_EQ(index.checkpoint_for_line(2047), (Checkpoint{1024, 2048}));
    EXPECT_EQ(index.checkpoint_for_line(2048), (Checkpoint{2048, 4096}));
}

// The numbers in a PageLine are the zero-based line, its start and its end. They are offsets in
// the file and not in the shown text: a tab shows as four blanks and a control character as a dot,
// yet "\tq\x1b\x7f" ends at 4. The end leaves out the line feed but counts a CR.
TEST(ReadLines, pages_show_lines_as_rows_do) {
    struct Case {
        const char* name;
        std::string content;
        std::uint64_t first;
        std::vector<PageLine> lines;
    };
    const Case cases[] = {
        {"empty", "", 0, {}},
        {"a last line without a break", "a\nb", 0, {{"a", 0, 0, 1}, {"b", 1, 2, 3}}},
        {"no line after a final break", "a\nb\n", 1, {{"b", 1, 2, 3}}},
        {"CR LF drops the CR but keeps its byte", "x\r\ny", 0, {{"x", 0, 0, 2}, {"y", 1, 3, 4}}},
        {"tab and controls", "\tq\x1b\x7f", 0, {{"    q\u00B7\u00B7", 0, 0, 4}}},
        {"invalid UTF-8", "a\xFF", 0, {{"a\uFFFD", 0, 0, 2}}},
    };
    for (const Case& c : cases) {
        const OpenFile file(c.content);
        auto lines = read_lines(file.fd(), file.size(), 0, 0, c.first, 10);
        ASSERT_TRUE(lines) << c.name;
        EXPECT_EQ(*lines, c.lines) << c.name;
    }
}

TEST(ReadLines, long_lines_show_their_first_4096_bytes) {
    const OpenFile file(std::string(10'000, 'a') + "\n" + std::string(4095, 'b') + "\xC3\xA9" + "\n");
    auto lines = read_lines(file.fd(), file.size(), 0, 0, 0, 2);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].text, std::string(4096, 'a'));
    // Only the text is cut; the offsets still span the whole line.
    EXPECT_EQ((*lines)[0].end - (*lines)[0].start, 10'000u);
    // The cap cuts "é" in two: the row ends with a replacement character.
    EXPECT_EQ((*lines)[1].text, std::string(4095, 'b') + "\uFFFD");
}

TEST(ReadLines, from_a_checkpoint_and_across_reads) {
    std::string content;
    for (int i = 0; i < 40'000; ++i) content += std::to_string(i) + "\n";
    const OpenFile file(content);
    LineIndex index;
    const std::atomic<bool> stop{false};
    ASSERT_TRUE(build_index(file.fd(), index, stop, file.size()));
    const Checkpoint from = index.checkpoint_for_line(30'000);
    auto lines = read_lines(file.fd(), file.size(), from.line, from.offset, 30'000, 3);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_EQ((*lines)[0].text, "30000");
    EXPECT_EQ((*lines)[2].text, "30002");
    // The line breaks around the number keep the search from matching inside another line, and the
    // 1 steps over the first of them.
    EXPECT_EQ((*lines)[0].start, content.find("\n30000\n") + 1);
    // A page that starts at the file's beginning reads through several growing buffers.
    auto far = read_lines(file.fd(), file.size(), 0, 0, 39'999, 5);
    ASSERT_TRUE(far);
    ASSERT_EQ(far->size(), 1u);
    EXPECT_EQ(far->front().text, "39999");
}

// The first line is 66 MiB long, so the page ends before its line feed is reached. The line is
// returned with its end where reading stopped, at most 1 MiB past the limit, and "after" is not
// shown.
TEST(ReadLines, a_page_ends_64_mib_past_its_start) {
    const OpenFile file(std::string((64 << 20) + (2 << 20), 'z') + "\nafter\n");
    auto lines = read_lines(file.fd(), file.size(), 0, 0, 0, 5);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_GE(lines->front().end, 64u << 20);
    EXPECT_LT(lines->front().end, (64u << 20) + (1u << 20) + 1);
}

TEST(FileReads, line_at_offset_and_ranges) {
    const std::string content = repeat("ab\n", 2000);
    const OpenFile file(content);
    LineIndex index;
    const std::atomic<bool> stop{false};
    ASSERT_TRUE(build_index(file.fd(), index, stop, file.size()));
    const auto checkpoints = index.checkpoints();
    EXPECT_EQ(line_at_offset(file.fd(), checkpoints, 0).value(), 0u);
    EXPECT_EQ(line_at_offset(file.fd(), checkpoints, 2).value(), 0u);
    EXPECT_EQ(line_at_offset(file.fd(), checkpoints, 3).value(), 1u);  // just past a line feed
    EXPECT_EQ(line_at_offset(file.fd(), checkpoints, 3 * 1500 + 1).value(), 1500u);

    // The arguments are start, end and the most bytes to return. An end before the start gives an
    // empty text, and an end past the file gives what is there.
    EXPECT_EQ(read_range(file.fd(), 3, 8, 100).value(), "ab\nab");
    EXPECT_EQ(read_range(file.fd(), 3, 8, 2).value(), "ab");
    EXPECT_EQ(read_range(file.fd(), 8, 3, 100).value(), "");
    EXPECT_EQ(read_range(file.fd(), content.size() - 1, content.size() + 50, 100).value(), "\n");
}

TEST(FileReads, a_bad_descriptor_is_an_error_with_the_systems_text) {
    // No open file has the descriptor -1, so the read itself fails, and the system's own message
    // has to reach the caller.
    auto got = read_range(-1, 0, 10, 10);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "Bad file descriptor");
}

}  // namespace
}  // namespace editing::large
