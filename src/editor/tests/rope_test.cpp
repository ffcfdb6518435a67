/*
 * Applies the same edits to a Rope and to a plain std::string, then holds the rope's answers
 * against ones worked out byte by byte on the string. Reference supplies those answers,
 * expect_same compares them at random places, and random_text feeds both sides valid UTF-8. Other
 * tests sweep byte patterns through TextSummary, put bad bytes near chunk cuts, and read a
 * snapshot on a second thread. Offsets are in bytes unless a name says otherwise, and the
 * generators have fixed seeds so that a failing run can be repeated.
 */
#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "editor/rope.h"

namespace editor {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// What the rope must answer, counted the slow way on a plain string.
struct Reference {
    // Borrowed, not copied: the string must outlive the Reference, and an edit to it changes the
    // answers at once.
    const std::string& text;

    struct Counts {
        std::size_t utf16 = 0, chars = 0, lines = 0;
    };
    // A byte that is no continuation counts as one character, and one from 0xF0 up adds a second
    // UTF-16 unit, since a four-byte character takes a surrogate pair. Invalid bytes follow the
    // same rule: FF FE 80 BF C0 F8 gives 4 characters and 7 units.
    Counts counts(std::size_t at) const {
        Counts c;
        const char* p = text.data();
        for (const char* stop = p + at; p != stop; ++p) {
            const bool lead = !continuation(*p);
            c.chars += lead;
            c.utf16 += lead + (static_cast<unsigned char>(*p) >= 0xF0);
            c.lines += *p == '\n';
        }
        return c;
    }
    std::size_t floor(std::size_t at) const {
        while (at > 0 && at < text.size() && continuation(text[at])) --at;
        return at;
    }
    std::size_t line_start_before(std::size_t at) const {
        // Searching from at - 1 leaves a feed at `at` itself on the line it ends: in "a\nb", 1
        // gives 0 and 2 gives 2. Zero is kept apart because at - 1 would wrap round and search the
        // whole text.
        const std::size_t feed = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
        return feed == std::string::npos ? 0 : feed + 1;
    }
};

// Every conversion at a few places, and the lines around them.
void expect_same(const Rope& rope, const std::string& text, std::mt19937& random) {
    ASSERT_EQ(rope.size(), text.size());
    ASSERT_TRUE(rope.equals(text));
    const Reference ref{text};
    // Only '\n' ends a line, so a lone '\r' adds none and an empty text has one line.
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    ASSERT_EQ(rope.line_count(), lines);
    ASSERT_EQ(rope.utf16_size(), ref.counts(text.size()).utf16);
    for (int probe = 0; probe < 3; ++probe) {
        // Round trips are exact only at character boundaries: offsets 1 and 2 of "é" both count
        // one UTF-16 unit, so they could not both convert back.
        const std::size_t at = ref.floor(std::uniform_int_distribution<std::size_t>(0, text.size())(random));
        const std::size_t start = ref.line_start_before(at);
        const auto counts = ref.counts(at);
        const auto at_start = ref.counts(start);
        const std::size_t line = counts.lines;
        ASSERT_EQ(rope.point_of(at), (Point{line, at - start})) << at;
        ASSERT_EQ(rope.offset_of(Point{line, at - start}), at);
        ASSERT_EQ(rope.line_start(line), start);
        const std::size_t raw_end = line + 1 < lines ? text.find('\n', start) : text.size();
        ASSERT_EQ(rope.raw_line_end(line), raw_end);
        // The '\r' is left out only before a feed; one that ends the last line is content. The
        // test against start keeps an empty line from looking at the byte before it. For "a\r\n"
        // the raw end is 2 and the line end 1.
        const bool crlf = line + 1 < lines && raw_end > start && text[raw_end - 1] == '\r';
        ASSERT_EQ(rope.line_end(line), crlf ? raw_end - 1 : raw_end);
        ASSERT_EQ(rope.utf16_of(at), counts.utf16);
        ASSERT_EQ(rope.offset_of_utf16(counts.utf16), at);
        const std::size_t column16 = counts.utf16 - at_start.utf16;
        ASSERT_EQ(rope.utf16_column(at), column16);
        ASSERT_EQ(rope.offset_of_utf16(line, column16), at);
        ASSERT_EQ(rope.char_of(at), counts.chars);
        ASSERT_EQ(rope.offset_of_char(counts.chars), at);
    }
}

std::string random_text(std::mt19937& random, std::size_t pieces) {
    // '\r' and '\n' are also pieces of their own, so a "\r\n" can form or be parted by an edit.
    // Pieces are one to four bytes long, about 1.85 on average.
    static const std::vector<std::string> alphabet = {"a",  "b", "z", " ", "\t",      "\n",          "\r\n",
                                                      "\r", "é", "€", "😀", "e\u0301", "\xEF\xBB\xBF"};
    std::string out;
    for (std::size_t k = 0; k < pieces; ++k)
        out += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    return out;
}

// The counts are taken many bytes at a time; a byte counted in the wrong
// lane, a lane that overflows or a tail read wrongly shows as a wrong count.
// Each case is placed at every offset against the widths read at once, and
// repeated past the point where the lane counters are summed.
TEST(TextSummary, counts_agree_with_a_byte_by_byte_count_wherever_the_bytes_fall) {
    std::string every_byte;
    // Holds 192 bytes that are no continuation, 16 of them from 0xF0 up, so one copy counts 192
    // characters, 208 UTF-16 units and one feed.
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ascii", "plain text, no feeds"}, {"line feeds", "\n\n\n"},
        {"crlf", "a\r\nb\r\n\r"},          {"two-byte", "\xC3\xA9t\xC3\xA9"},
        {"three-byte", "\xE2\x82\xAC"},    {"four-byte", "\xF0\x9F\x98\x80x\xF0\x9F\x98\x80"},
        {"combining mark", "e\xCC\x81"},   {"invalid bytes", "\xFF\xFE\x80\xBF\xC0\xF8"},
        {"cut sequence", "\xF0\x9F"},      {"every byte", every_byte},
    };
    for (const auto& [name, piece] : cases) {
        for (std::size_t offset = 0; offset < 40; ++offset) {
            // The second count takes the text past 10000 bytes whatever the piece's length: three
            // feeds are repeated 3334 times, making 10002.
            for (std::size_t repeat : {std::size_t(1), 10000 / piece.size() + 1}) {
                std::string text(offset, 'x');
                for (std::size_t k = 0; k < repeat; ++k) text += piece;
                const Reference::Counts want = Reference{text}.counts(text.size());
                const TextSummary got = TextSummary::of(text);
                ASSERT_EQ(got.bytes, text.size()) << name << " at " << offset;
                ASSERT_EQ(got.line_feeds, want.lines) << name << " at " << offset << " x" << repeat;
                ASSERT_EQ(got.chars, want.chars) << name << " at " << offset << " x" << repeat;
                ASSERT_EQ(got.utf16, want.utf16) << name << " at " << offset << " x" << repeat;
            }
        }
    }
}

// A text made into a rope is checked for UTF-8 piece by piece while its
// chunks are counted; the answer must be the whole text's, wherever the
// chunks are cut: characters across a cut, a bad byte on either side of one
// or at either end.
TEST(Rope, a_checked_text_is_valid_exactly_when_its_bytes_are_and_counts_as_made_plainly) {
    // Sixteen bytes with characters of one to four bytes; the shift moves them against the cuts.
    const std::string pattern = "a\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9\r\ne\xCC\x81\t";
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"lone continuation", "\x80"},
        {"cut lead", "\xE2\x82"},
        {"overlong", "\xC0\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"above the range", "\xF4\x90\x80\x80"},
        {"not UTF-8", "\xFF"},
    };
    for (std::size_t shift = 0; shift < 8; ++shift) {
        std::string text(shift, 'x');
        while (text.size() < 5 * Rope::target_chunk + 300) text += pattern;
        const CheckedRope good = Rope::checked(text);
        ASSERT_TRUE(good.valid_utf8) << shift;
        ASSERT_TRUE(good.rope.equals(text));
        ASSERT_EQ(good.rope.summary(), Rope(text).summary());
        ASSERT_EQ(good.rope.summary(), TextSummary::of(text));
        // Rounded up, this estimates how many even pieces the text is cut into. Eight places are
        // tried about each expected cut: with a target of 1000 and no shift, 5312 bytes make 6
        // pieces, and the first cut at 885 is probed from 881 to 888.
        const std::size_t pieces = (text.size() + Rope::target_chunk - 1) / Rope::target_chunk;
        for (const auto& [name, bytes] : bad) {
            std::vector<std::size_t> places = {0, text.size()};
            for (std::size_t i = 1; i < pieces; ++i)
                for (std::size_t d = 0; d < 8; ++d) places.push_back(text.size() * i / pieces - 4 + d);
            for (std::size_t at : places) {
                std::string broken = text;
                broken.insert(at, bytes);
                const CheckedRope read = Rope::checked(broken);
                // The expected answer comes from a scan of the whole string, not from assuming
                // that each insertion spoils it.
                ASSERT_EQ(read.valid_utf8, base::is_valid_utf8(broken)) << name << " at " << at << ", shift " << shift;
                ASSERT_TRUE(read.rope.equals(broken));
                ASSERT_EQ(read.rope.summary(), TextSummary::of(broken)) << name << " at " << at;
            }
        }
    }
    EXPECT_TRUE(Rope::checked("short \xE2\x82\xAC").valid_utf8);
    EXPECT_FALSE(Rope::checked("short \xE2\x82").valid_utf8);
    EXPECT_TRUE(Rope::checked("").valid_utf8);
}

TEST(Rope, random_edits_agree_with_a_string_and_snapshots_keep_their_text) {
    std::mt19937 random(20240611);
    std::string text = random_text(random, 3000);
    Rope rope(text);
    std::vector<std::pair<Rope, std::string>> snapshots;
    for (int step = 0; step < 4000; ++step) {
        const Reference ref{text};
        auto pick = [&] { return ref.floor(std::uniform_int_distribution<std::size_t>(0, text.size())(random)); };
        std::size_t begin = pick();
        std::size_t end = begin;
        // Kinds 0 to 3 insert, 4 and 5 replace up to 40 bytes, 6 to 8 delete up to 40, and 9
        // deletes between two random places.
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        if (kind >= 4)
            end = std::min(text.size(), ref.floor(begin + std::uniform_int_distribution<std::size_t>(0, 40)(random)));
        if (kind == 9) end = pick();
        // Only kind 9 can come out reversed, as the others never step back past begin.
        if (end < begin) std::swap(begin, end);
        // Now and then a long piece, so that chunks split and join.
        std::size_t pieces = kind >= 6 ? 0 : std::uniform_int_distribution<std::size_t>(1, 8)(random);
        // Adds roughly 2800 bytes; the size limit stops these inserts from growing the text
        // without end.
        if (kind == 0 && text.size() < 12000) pieces = 1500;
        const std::string inserted = random_text(random, pieces);
        text.replace(begin, end - begin, inserted);
        rope.replace(begin, end, inserted);
        expect_same(rope, text, random);
        // A failed ASSERT in expect_same leaves only that function, so the loop has to stop here
        // itself.
        if (HasFatalFailure()) return;
        // Taken after the edit, with its own copy of the string, so any later edit leaking into
        // the snapshot shows at the end.
        if (step % 250 == 0) snapshots.emplace_back(rope, text);
    }
    EXPECT_LE(rope.depth(), 6u);
    for (const auto& [snapshot, kept] : snapshots) EXPECT_TRUE(snapshot.equals(kept));
}

TEST(Rope, edits_that_cut_characters_keep_the_bytes_and_lines) {
    std::mt19937 random(7);
    std::string text = random_text(random, 4000);
    Rope rope(text);
    for (int step = 0; step < 1500; ++step) {
        // Not rounded to a character, and the inserted bytes may be cut short too. Only answers
        // that count bytes and feeds are compared, since the other conversions need whole
        // characters to round trip.
        std::size_t begin = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
        std::size_t end = std::min(text.size(), begin + std::uniform_int_distribution<std::size_t>(0, 6)(random));
        const std::string inserted =
            random_text(random, 3).substr(0, std::uniform_int_distribution<std::size_t>(0, 3)(random));
        text.replace(begin, end - begin, inserted);
        rope.replace(begin, end, inserted);
        ASSERT_TRUE(rope.equals(text));
        ASSERT_EQ(rope.line_count(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
        const Reference ref{text};
        ASSERT_EQ(rope.point_of(at), (Point{ref.counts(at).lines, at - ref.line_start_before(at)}));
        if (step % 100 == 0) {
            ASSERT_EQ(rope.valid_utf8(), base::is_valid_utf8(text)) << step;
        }
    }
}

TEST(Rope, a_snapshot_reads_its_text_on_another_thread_while_the_rope_is_edited) {
    std::string text;
    while (text.size() < 200000) text += "line with €\n";
    Rope rope(text);
    const Rope snapshot = rope;
    bool same = false;
    std::thread reader([&] {
        // Each line is 14 bytes, so 14286 of them pass 200000, and the empty line after the last
        // feed makes 14287.
        for (int round = 0; round < 20; ++round) same = snapshot.equals(text) && snapshot.line_count() == 14287;
    });
    std::mt19937 random(1);
    for (int k = 0; k < 20000; ++k) rope.insert(random() % rope.size(), "x");
    // Must come before `same` is read, as the reader writes it without a lock.
    reader.join();
    EXPECT_TRUE(same);
    EXPECT_EQ(rope.size(), text.size() + 20000);
}

TEST(Rope, keeps_every_byte_and_reads_lines_and_chunks) {
    const std::string text = "\xEF\xBB\xBFone\r\ntwo\rthree\n\tfour\n";
    const Rope rope(text);
    EXPECT_EQ(rope.to_string(), text);
    EXPECT_EQ(rope.line_count(), 4u);
    EXPECT_EQ(rope.line_text(0), "\xEF\xBB\xBFone");
    EXPECT_EQ(rope.line_text(1), "two\rthree");
    EXPECT_EQ(rope.line_text(2), "\tfour");
    EXPECT_EQ(rope.line_text(3), "");
    EXPECT_EQ(rope.raw_line_end(0), 7u);
    EXPECT_EQ(rope.line_end(0), 6u);
    EXPECT_EQ(rope.line_start(99), rope.size());
    // A column past the line stops at its feed, offset 7, not at the '\r' before it.
    EXPECT_EQ(rope.offset_of(Point{0, 99}), 7u);
    EXPECT_EQ(rope.slice(3, 8), "one\r\n");

    // A large text reads back through its chunks, and its UTF-8 is checked
    // across the chunks' seams.
    std::string big;
    while (big.size() < 50000) big += "ab€😀\n";
    Rope large(big);
    std::string joined;
    large.for_each_chunk(0, large.size(), [&](Chunk c) {
        // Chunks must arrive in order with no gap or overlap.
        EXPECT_EQ(c.start, joined.size());
        EXPECT_LE(c.text.size(), Rope::max_chunk);
        joined += c.text;
        return true;
    });
    EXPECT_EQ(joined, big);
    EXPECT_TRUE(large.valid_utf8());
    // Equal bytes in differently cut chunks are equal.
    Rope pieced(big.substr(25001));
    // Lines are 10 bytes, so the cut at 25001 falls between an 'a' and its 'b'.
    pieced.insert(0, big.substr(0, 25001));
    EXPECT_EQ(large, pieced);
    pieced.replace(100, 101, "Z");
    EXPECT_NE(large, pieced);
    // The lone lead byte lands before a 'b', which cannot continue it.
    large.replace(30001, 30001, "\xC3");
    EXPECT_FALSE(large.valid_utf8());
    EXPECT_LE(large.memory_bytes(), big.size() * 3 / 2);
}

}  // namespace
}  // namespace editor
