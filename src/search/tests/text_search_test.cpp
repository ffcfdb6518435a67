#include "search/text_search.h"

#include <gtest/gtest.h>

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

// The exact path looks for the needle's rarest byte first: the needle must
// be found whether that byte stands first, inside or last, and not where
// only part of the needle fits before the end.
TEST(ExactBytes, finds_the_needle_wherever_its_rare_byte_stands) {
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
        {"the", "in the end", 0, 3},         // no rare byte: the whole needle
    };
    for (const auto& c : cases) {
        auto matcher = search::Matcher::literal(c.needle, search::Matcher::Case::Sensitive);
        ASSERT_TRUE(matcher);
        EXPECT_EQ(matcher->find_bytes(c.text, c.from), c.found) << c.needle << " in " << c.text;
    }
}

// The caseless path's ASCII stretch is looked for sixteen starts at a time,
// then one by one near the end: it must be found at every place, in any
// mix of cases, and a sign must match only itself.
TEST(CaselessStretch, is_found_in_either_case_at_every_place) {
    struct Case {
        const char* needle;
        const char* stretch;  // the stretch the matcher takes, none when PCRE2 alone searches
        const char* in_text;  // how the stretch stands in the texts
        bool whole;
    };
    const Case cases[] = {
        {"needle", "needle", "NeEdLE", true},
        {"a@b_9", "a@b_9", "A@b_9", true},
        {"x", "x", "X", true},
        {"kelvin", "elvin", "ELVIN", false},
        {"sun_set", "un_", "uN_", false},
        {"na\xC3\xAFve", nullptr, nullptr, false},
        {"caf\xC3\xA9 bar", " bar", " BAR", false},
    };
    for (const auto& c : cases) {
        auto matcher = search::Matcher::literal(c.needle);
        ASSERT_TRUE(matcher && matcher->caseless()) << c.needle;
        const auto& run = matcher->ascii_run();
        ASSERT_EQ(run.has_value(), c.stretch != nullptr) << c.needle;
        if (!run) continue;
        EXPECT_EQ(run->lower, c.stretch);
        EXPECT_EQ(run->whole, c.whole) << c.needle;
        const std::string stretch = c.in_text;
        for (std::size_t size = stretch.size(); size < 48; ++size)
            for (std::size_t at = 0; at + stretch.size() <= size; ++at) {
                // Near misses before it: the sign's other-case byte and the stretch cut short.
                std::string text = std::string(size, '`');
                text.replace(0, std::min(at, stretch.size() - 1), stretch.substr(0, std::min(at, stretch.size() - 1)));
                text.replace(at, stretch.size(), stretch);
                EXPECT_EQ(matcher->find_ascii_run(text, 0), at) << c.needle << " in " << text;
                EXPECT_EQ(matcher->find_ascii_run(text, at + 1), std::nullopt) << c.needle << " in " << text;
            }
        std::string sign_swapped = c.in_text;
        for (char& ch : sign_swapped)
            if (ch == '@' || ch == '_') ch = static_cast<char>(ch | 0x20);
        if (sign_swapped != c.in_text) {
            EXPECT_EQ(matcher->find_ascii_run(sign_swapped + "                ", 0), std::nullopt) << c.needle;
        }
    }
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
