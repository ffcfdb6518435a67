#include "search/text_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using search::TextHit;
using Hits = std::vector<TextHit>;

search::TextResult run(const fs::path& folder, std::string_view query) {
    std::atomic<bool> cancel = false;
    auto result = search::search_text(folder, query, cancel);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    return result ? *result : search::TextResult{};
}

std::string utf16(std::string_view ascii, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        if (big_endian) out += '\0';
        out += c;
        if (!big_endian) out += '\0';
    }
    return out;
}

class TextSearch : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir.path() / ".git");
        dir.write(".git/HEAD", "needle in git\n");
        dir.write(".gitignore", "ignored.txt\n");
        dir.write("ignored.txt", "needle\n");
        dir.write(".hidden/h.txt", "needle hidden\n");
        dir.write("crlf.txt", "first\r\nthe needle\r\nlast\r\n");
        dir.write("spaces.txt", "    let needle = 1;   \n");
        dir.write("long.txt", std::string(239, 'a') + "\xC3\xA9" + "bbbb needle\n");
        dir.write("le.txt", utf16("one\nneedle sixteen\n", false));
        dir.write("be.txt", utf16("needle big\n", true));
        dir.write("nobom.txt", utf16("needle no mark\n", false).substr(2));
        dir.write("latin1.txt", "needle one\nneedle caf\xE9\nneedle three\n");
        dir.write("bom8.txt", "\xEF\xBB\xBFneedle after mark\n");
    }
    qm_test::TempDir dir;
};

TEST_F(TextSearch, reports_lines_as_the_user_reads_them) {
    dir.write("nul.txt", std::string("needle before\n\0needle after\n", 29));
    auto result = run(dir.path(), "needle");
    Hits expected{
        {".hidden/h.txt", "needle hidden", 1},
        {"be.txt", "needle big", 1},
        {"bom8.txt", "needle after mark", 1},
        {"crlf.txt", "the needle", 2},
        {"latin1.txt", "needle one", 1},
        {"latin1.txt", "needle three", 3},  // the line that is not UTF-8 is passed over alone
        {"le.txt", "needle sixteen", 2},
        {"long.txt", std::string(239, 'a') + "\xC3\xA9", 1},
        {"spaces.txt", "    let needle = 1;", 1},
    };
    EXPECT_EQ(result.hits, expected);
    EXPECT_FALSE(result.capped);
}

TEST_F(TextSearch, needles_are_literal_with_smart_case) {
    dir.write("q.txt",
              "a.b\naxb\ncall(x)\nlist[0]\nfoo bar\nends foo\nERROR\nError\nerror\n\xC3\x89"
              "COLE\n\xC3\xA9"
              "cole\n\xE2\x84\xAA"
              "elvin\n\xC5\xBF"
              "un_set\nKELVIN SUN_SET\nxelvin\nxelvin\nxelvin\nxelvin\nxelvin\nxelvin\nKeLvin\nxelvin\nkelvin\n");
    struct Case {
        const char* query;
        std::vector<std::uint64_t> lines;
    };
    const Case cases[] = {
        {"a.b", {1}},
        {"(", {3}},
        {"[", {4}},
        {"foo ", {5}},
        {"error", {7, 8, 9}},
        {"Error", {8}},
        {"\xC3\xA9"
         "cole",
         {10, 11}},
        {"\xC3\x89", {10}},
        {"kelvin", {12, 14, 21, 23}},  // the Kelvin sign is a capital K; lines 15 to 20 only nearly match
        {"elvin", {12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {"sun_set", {13, 14}},  // and the long s a small s
        {"un_set", {13, 14}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> lines;
        for (const auto& hit : run(dir.path(), c.query).hits)
            if (hit.path == "q.txt") lines.push_back(hit.line);
        EXPECT_EQ(lines, c.lines) << c.query;
    }
}

// The exact path looks for the needle's two rarest bytes first: the needle
// must be found whether they stand first, inside or last, and not where
// only part of the needle fits before the end.
TEST(ExactBytes, finds_the_needle_wherever_its_rare_bytes_stand) {
    struct Case {
        const char* needle;
        const char* text;
        std::size_t from;
        std::optional<std::size_t> found;
    };
    const Case cases[] = {
        {"Zebra", "a zebra Zebra", 0, 8},    // the capital first
        {"getX", "getx get getX", 0, 9},     // the capital last
        {"a_Bc", "a_bc a_B a_Bc", 0, 9},     // inside, after a near miss
        {"getX", "getX", 1, std::nullopt},   // from past the only start
        {"getX", "getX", 0, 0},              // the whole text
        {"tX", "aaaaaaX", 0, std::nullopt},  // the rare byte with no room before it
        {"Xy", "aaaaaaX", 0, std::nullopt},  // nor after it
        {"XX", "aXXX", 2, 2},                // overlapping starts
        {"the", "in the end", 0, 3},         // no rare byte
    };
    for (const auto& c : cases) {
        auto matcher = search::Matcher::literal(c.needle, search::Matcher::Case::Sensitive);
        ASSERT_TRUE(matcher);
        auto found = matcher->find(c.text, c.from);
        EXPECT_EQ(found ? std::optional(found->at) : std::nullopt, c.found) << c.needle << " in " << c.text;
    }
}

// Each needle is looked for sixteen anchor starts at a time, then one by
// one near the end: a match written in another of its case forms must be
// found at every place, with its own length, and a near miss must not be.
TEST(CaselessNeedle, is_found_in_every_case_form_at_every_place) {
    struct Case {
        const char* needle;
        std::vector<std::string> matches;  // other forms of the needle that must be found
        std::vector<std::string> misses;   // texts that hold no match
    };
    const Case cases[] = {
        {"needle",
         {"NeEdLE", "needle"},
         {"needl", "need1e",
          "ne\xC3\xA9"
          "dle"}},
        {"a@b_9",
         {"A@b_9"},
         {"a`b_9",
          "A@B\x7F"
          "9"}},
        {"x", {"X"}, {"y"}},
        // One letter of forms of one and three bytes: the short ones reach the very end.
        {"k", {"K", "\xE2\x84\xAA"}, {"x", "\xE2\x84"}},
        // The Kelvin sign and the long s are forms of k and s.
        {"kelvin",
         {"\xE2\x84\xAA"
          "ELVIN",
          "Kelvin"},
         {"elvin", "kelvi"}},
        {"sun_set",
         {"\xC5\xBF"
          "un_SET",
          "SUN_\xC5\xBF"
          "et"},
         {"sun set", "un_set"}},
        {"na\xC3\xAFve", {"NA\xC3\x8FVE"}, {"naive", "na\xC3\xAEve"}},
        {"caf\xC3\xA9 bar", {"CAF\xC3\x89 BAR"}, {"cafe bar"}},
        // ß and its capital, of three bytes: a match longer than the needle.
        {"stra\xC3\x9F"
         "e",
         {"STRA\xE1\xBA\x9E"
          "E",
          "\xC5\xBF"
          "tra\xC3\x9F"
          "e"},
         {"strasse", "STRASSE"}},
        // σ, ς and Σ are one letter.
        {"\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82",
         {"\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
          "\xCF\x82\xCE\xAF\xCF\x82\xCF\x85\xCF\x86\xCE\xBF\xCF\x83"},
         {"\xCF\x83\xCE\xB9\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82"}},
        // One probe finds σ, ς and Σ, and lets ϣ and Ϣ through, which the
        // whole comparison must turn away.
        {"\xCF\x83", {"\xCF\x82", "\xCE\xA3"}, {"\xCF\xA3", "\xCF\xA2"}},
        // Equal only by full folding: not a caseless match.
        {"\xCE\x90", {"\xCE\x90"}, {"\xE1\xBF\x93"}},
        // A character without case anchors the search.
        {"\xE4\xB8\xAD"
         "k",
         {"\xE4\xB8\xAD"
          "K"},
         {"\xE4\xB8\xAD"
          "x"}},
    };
    for (const auto& c : cases) {
        auto matcher = search::Matcher::literal(c.needle);
        ASSERT_TRUE(matcher && matcher->caseless()) << c.needle;
        for (const std::string& form : c.matches)
            for (std::size_t size = form.size(); size < 48; ++size)
                for (std::size_t at = 0; at + form.size() <= size; ++at) {
                    // A near miss before it, kept apart by one byte: the form cut short.
                    std::string text = std::string(size, '`');
                    const std::size_t cut = at == 0 ? 0 : std::min(at - 1, form.size() - 1);
                    text.replace(0, cut, form.substr(0, cut));
                    text.replace(at, form.size(), form);
                    EXPECT_EQ(matcher->find(text, 0), (search::Matcher::Found{at, form.size()}))
                        << c.needle << " in " << text;
                    EXPECT_EQ(matcher->find(text, at + 1), std::nullopt) << c.needle << " in " << text;
                }
        for (const std::string& miss : c.misses) {
            const std::string text = std::string(20, ' ') + miss + std::string(20, ' ');
            EXPECT_EQ(matcher->find(text, 0), std::nullopt) << c.needle << " in " << miss;
        }
    }
}

// A probe reaches 255 bytes from where the anchor starts: a needle longer
// than that, whose only rare byte lies past the reach, anchors later in the
// needle and must still be found whole from its start, and only there.
TEST(LongNeedle, is_found_when_its_rare_byte_lies_past_a_probes_reach) {
    const std::string exact = std::string(300, 'a') + "Q";
    const std::string caseless = std::string(300, 'a') + "q";
    const std::string near = "x" + std::string(299, 'a') + "Q ";  // one 'a' short
    struct Case {
        std::string needle, form;
    };
    for (const auto& c : {Case{exact, exact}, Case{caseless, std::string(300, 'A') + "Q"}}) {
        auto matcher = search::Matcher::literal(c.needle);
        ASSERT_TRUE(matcher);
        const std::string text = near + c.form + "\n";
        EXPECT_EQ(matcher->find(text, 0), (search::Matcher::Found{near.size(), c.form.size()})) << c.form.substr(299);
        EXPECT_EQ(matcher->find(near + near, 0), std::nullopt);
        EXPECT_EQ(matcher->survey(text), search::Matcher::Seen::Match);
    }
}

// A file read whole is looked at once for a match and a NUL: a NUL must be
// seen at every place, before the first start a probe covers and in the
// tail after the last vector step too, and a match only where it is.
TEST(Survey, sees_a_nul_or_a_match_wherever_it_stands) {
    using Seen = search::Matcher::Seen;
    // "aaaQ" puts its first probe three bytes into the needle.
    for (const char* needle : {"Zebra", "zebra", "aaaQ",
                               "stra\xC3\x9F"
                               "e",
                               "k"}) {
        auto matcher = search::Matcher::literal(needle);
        ASSERT_TRUE(matcher);
        for (std::size_t size : {1u, 15u, 33u, 70u, 129u}) {
            const std::string plain(size, 'a');
            EXPECT_EQ(matcher->survey(plain), Seen::Nothing) << needle << " " << size;
            for (std::size_t at = 0; at < size; ++at) {
                std::string text = plain;
                text[at] = '\0';
                EXPECT_EQ(matcher->survey(text), Seen::Nul) << needle << " " << size << " NUL at " << at;
            }
            for (std::size_t at = 0; at + std::string_view(needle).size() <= size; ++at) {
                std::string text = plain;
                text.replace(at, std::string_view(needle).size(), needle);
                EXPECT_EQ(matcher->survey(text), Seen::Match) << needle << " " << size << " at " << at;
            }
        }
    }
}

// Text full of near misses, whose anchors hold in every vector step but the
// whole needle does not: the scan must go on past each of them to a match or
// a NUL at any place behind, in the wide steps, the narrower ones and the
// tail.
TEST(Scan, goes_on_past_near_misses_to_what_stands_behind_them) {
    using Seen = search::Matcher::Seen;
    struct Case {
        const char* needle;
        // Every byte the probes may look at holds (the needle but its end,
        // or a character its probe folds in with it), the needle does not.
        const char* miss;
        const char* match;
    };
    const Case cases[] = {
        {"Zebra", "Zebrx ", "Zebra"},
        {"zebra", "ZEBRX ", "ZeBrA"},
        {"stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "x ",
         "STRA\xE1\xBA\x9E"
         "E"},
        // ϣ, which σ's probe lets through.
        {"\xCF\x83\xCE\xAF", "\xCF\xA3\xCE\xAF ", "\xCE\xA3\xCE\x8A"},
    };
    for (const auto& c : cases) {
        auto matcher = search::Matcher::literal(c.needle);
        ASSERT_TRUE(matcher) << c.needle;
        const std::string_view match = c.match;
        for (std::size_t size : {40u, 100u, 230u}) {
            std::string misses;
            while (misses.size() < size) misses += c.miss;
            misses.resize(size);
            EXPECT_EQ(matcher->survey(misses), Seen::Nothing) << c.needle << " " << size;
            for (std::size_t at = 0; at + match.size() <= size; ++at) {
                std::string text = misses;
                text.replace(at, match.size(), match);
                const auto found = matcher->find(text, 0);
                EXPECT_EQ(found ? std::optional(found->at) : std::nullopt, at)
                    << c.needle << " " << size << " at " << at;
                EXPECT_EQ(matcher->survey(text), Seen::Match) << c.needle << " " << size << " at " << at;
                text = misses;
                text[at] = '\0';
                EXPECT_EQ(matcher->survey(text), Seen::Nul) << c.needle << " " << size << " NUL at " << at;
            }
        }
    }
}

// A pipe put where the listing saw a file, which a writer holds open but
// sends nothing on: the searcher must say so, never wait on it.
TEST(LineSearcherReads, a_pipe_is_never_waited_on) {
    qm_test::TempDir dir;
    const auto fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    auto reader = platform::ListedFile::open(folder, "pipe");
    ASSERT_TRUE(reader);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    auto matcher = search::Matcher::literal("needle");
    ASSERT_TRUE(matcher);
    search::LineSearcher searcher(*matcher);
    auto read = searcher.search_file(*reader, [](std::uint64_t, std::string_view) { return true; });
    EXPECT_FALSE(read.has_value());
    ::close(writer);
    ::close(folder);
}

TEST_F(TextSearch, blank_and_broken_queries) {
    auto blank = run(dir.path(), "   ");
    EXPECT_TRUE(blank.hits.empty());
    EXPECT_FALSE(blank.capped);
    std::atomic<bool> cancel = false;
    auto broken = search::search_text(dir.path(), "\xFF", cancel);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().is(search::SearchErrorKind::BadQuery));
}

TEST_F(TextSearch, a_set_cancel_flag_stops_before_the_next_file) {
    std::atomic<bool> cancel = true;
    auto result = search::search_text(dir.path(), "needle", cancel);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->hits.empty());
}

TEST(TextSearchLimits, keeps_500_hits_and_says_when_it_reached_them) {
    struct Case {
        int files;
        int lines_each;
        std::size_t hits;
        bool capped;
    };
    const Case cases[] = {{1, 600, 500, true}, {1, 499, 499, false}, {5, 100, 500, true}, {3, 167, 500, true}};
    for (const auto& c : cases) {
        qm_test::TempDir dir;
        std::string text;
        for (int i = 0; i < c.lines_each; ++i) text += "hit\n";
        for (int f = 0; f < c.files; ++f) dir.write("f" + std::to_string(f) + ".txt", text);
        auto result = run(dir.path(), "hit");
        EXPECT_EQ(result.hits.size(), c.hits) << c.files << " x " << c.lines_each;
        EXPECT_EQ(result.capped, c.capped) << c.files << " x " << c.lines_each;
        for (std::size_t i = 1; i < result.hits.size(); ++i) {
            const auto &a = result.hits[i - 1], &b = result.hits[i];
            EXPECT_TRUE(a.path < b.path || (a.path == b.path && a.line < b.line));
        }
    }
}

TEST(TextSearchLimits, line_numbers_hold_across_blocks_and_long_lines) {
    qm_test::TempDir dir;
    std::string text = "x\n" + std::string(200'000, 'y') + " needle\n";
    for (int i = 3; i <= 30'000; ++i) text += i == 25'000 ? "needle " + std::to_string(i) + "\n" : "line\n";
    text += "needle at the end without a line feed";
    dir.write("big.txt", text);
    auto result = run(dir.path(), "needle");
    ASSERT_EQ(result.hits.size(), 3u);
    EXPECT_EQ(result.hits[0].line, 2u);
    EXPECT_EQ(result.hits[0].text.size(), 240u);
    EXPECT_EQ(result.hits[1], (TextHit{"big.txt", "needle 25000", 25'000}));
    EXPECT_EQ(result.hits[2], (TextHit{"big.txt", "needle at the end without a line feed", 30'001}));
}

}  // namespace
