/*
 * Checks how source maps are read and how they turn places in built scripts into places in the
 * sources. Mappings are tested at two levels: the full decoding against hand-written segments,
 * then the sparse index against the full decoding. On top of these come finding places in stack
 * text, rewriting them with a workspace mark, accepting or refusing map JSON, and tidying source
 * paths. Maps and segments count lines and columns from 0, while places in text count from 1.
 */
#include "browser/source_maps.h"

#include <fstream>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace browser::devtools {
namespace {

TEST(SourceMaps, mappings_decode_with_running_values_across_lines) {
    struct Case {
        const char* mappings;
        std::optional<std::vector<std::vector<MapSegment>>> lines;
    };
    const Case cases[] = {
        {"AAAA;AACA", std::vector<std::vector<MapSegment>>{{{0, 0, 0, 0}}, {{0, 0, 1, 0}}}},
        // One number only moves the column.
        {"E,AAAA", std::vector<std::vector<MapSegment>>{{{2, 0, 0, 0}}}},
        // A name index is read past; equal columns keep their order.
        {"AAAAA,AACA", std::vector<std::vector<MapSegment>>{{{0, 0, 0, 0}, {0, 0, 1, 0}}}},
        {"", std::vector<std::vector<MapSegment>>{{}}},
        {"AAAA;", std::vector<std::vector<MapSegment>>{{{0, 0, 0, 0}}, {}}},
        {"AA*A", std::nullopt},
        {"AAAg", std::nullopt},
        {"ggggggggA", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mappings);
        EXPECT_EQ(decode_mappings(c.mappings), c.lines);
    }
}

// Writes one number as base64 VLQ: the sign goes into the lowest bit, then groups of five bits
// follow, lowest first, with 32 added while more remain. For 40, n is 80, which gives digit 16
// plus 32, then 2: "wC". For -1, n is 3: "D". The loop body runs once even for 0, which must give
// "A".
std::string vlq(std::int64_t value) {
    static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto n = value < 0 ? (static_cast<std::uint64_t>(-value) << 1) | 1 : static_cast<std::uint64_t>(value) << 1;
    std::string out;
    do {
        std::uint64_t digit = n & 31;
        n >>= 5;
        if (n) digit |= 32;
        out += digits[digit];
    } while (n);
    return out;
}

// The index decodes only near a mark; every lookup must agree with the whole
// decoding, across marks, unusable segments, equal columns and stray order.
TEST(SourceMaps, lookups_find_what_the_whole_decoding_finds) {
    // The fourth line stays empty, so lookups on a line without segments are covered too.
    std::vector<std::string> lines(5);
    auto add = [&](std::size_t line, std::vector<std::int64_t> deltas) {
        if (!lines[line].empty()) lines[line] += ',';
        for (std::int64_t d : deltas) lines[line] += vlq(d);
    };
    // The zeros make neighbouring segments share a column, and 700 leaves a wide gap between two
    // of them.
    const std::int64_t steps[] = {0, 1, 3, 0, 2, 40, 700};
    for (int i = 0; i < 40; ++i) add(0, {steps[i % 7], 0, 1, i % 2 ? -1 : 3});
    // The mending branch has to come before the i % 5 test, because i = 5 satisfies both;
    // otherwise the source would stay below zero past that point.
    for (int i = 0; i < 30; ++i) {
        // A source before the first makes a segment unusable until the next one mends it.
        if (i % 9 == 4)
            add(1, {2, -5, 0, 0});
        else if (i % 9 == 5)
            add(1, {2, 5, 0, 0});
        else if (i % 5 == 0)
            add(1, {3});
        else
            add(1, {2, 0, 1, 0, 1});
    }
    // One step in three goes back, giving columns 6, 2, 8, 14, 10, so segments arrive out of
    // column order.
    for (int i = 0; i < 24; ++i) add(2, {i % 3 == 1 ? -4 : 6, 0, 1, 0});
    // The column moves only at every sixth segment, which gives runs of up to six segments at one
    // column.
    for (int i = 0; i < 20; ++i) add(4, {i % 6 == 0 ? 5 : 0, 0, 1, 0});
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? ";" : "") + lines[i];
    auto whole = decode_mappings(text);
    auto index = MappingIndex::build(text);
    ASSERT_TRUE(whole && index);
    ASSERT_EQ(index->line_count(), whole->size());
    for (std::uint32_t l = 0; l < whole->size(); ++l) {
        const auto& segments = (*whole)[l];
        EXPECT_EQ(index->line(l), segments) << "line " << l;
        // Probes three columns past the last segment, where that segment must still answer; an
        // empty line is probed at columns 0 to 3.
        std::uint32_t top = segments.empty() ? 3 : segments.back().generated_column + 3;
        for (std::uint32_t c = 0; c <= top; ++c) {
            auto after =
                std::upper_bound(segments.begin(), segments.end(), c,
                                 [](std::uint32_t col, const MapSegment& s) { return col < s.generated_column; });
            std::optional<MapSegment> expected;
            // The expected answer is the last segment at or before the column, so within a run of
            // equal columns the last one wins. Before the first segment there is none. The binary
            // search needs the decoded line sorted by column.
            if (after != segments.begin()) expected = *(after - 1);
            ASSERT_EQ(index->segment_at(l, c), expected) << "line " << l << " column " << c;
        }
    }
    // The text has five lines, so index 5 is just past the end. The line after it shows that a
    // broken final number refuses the whole build, not merely lookups near it.
    EXPECT_FALSE(index->segment_at(5, 0));
    EXPECT_FALSE(MappingIndex::build(text + ",AAg"));
}

TEST(SourceMaps, places_in_stacks_are_found_by_scheme_and_the_last_two_colons) {
    auto found = stack_locations(
        "TypeError: x\n    at run (http://127.0.0.1:8080/app.js:120:17)\n    at f@http://h/a.js:1:2 "
        "https://h/b.js:+12:3 http://h/c.js:5 ftp://h/d.js:1:1 http://h/e.js:4294967296:1");
    // Only two of the six places qualify. The port stays in the address because the numbers are
    // taken after the last two colons, and +12 reads as 12. Left out are the address glued to f@,
    // one with a single number, the ftp scheme, and a line of 4294967296, which is one more than
    // 32 bits hold.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (StackLocation{"http://127.0.0.1:8080/app.js", 120, 17}));
    EXPECT_EQ(found[1], (StackLocation{"https://h/b.js", 12, 3}));
}

TEST(SourceMaps, maps_rewrite_places_with_the_workspace_mark) {
    qm_test::TempDir dir;
    // Only the second folder gets the file, so the lookup has to go on past the first, which does
    // not even exist.
    std::filesystem::create_directories(dir.path() / "second" / "src");
    std::ofstream(dir.path() / "second" / "src" / "app.ts") << "x";
    // Two sources, a root, and the second line pointing into the second source.
    auto map = read_source_map(R"({"version":3,"sourceRoot":"src/","sources":["app.ts","/abs/lib.ts"],)"
                               R"("names":["run"],"mappings":"AAAA,IAAIA;ACCA"})");
    ASSERT_TRUE(map);
    // The root is put before the relative source only; the absolute one stays as it is.
    EXPECT_EQ(map->sources, (std::vector<std::string>{"src/app.ts", "/abs/lib.ts"}));
    SourceMaps maps{{"http://h/app.js", *map}};
    std::vector<std::filesystem::path> folders{dir.path() / "first", dir.path() / "second"};
    // Column 6 is 5 counted from 0, and the nearest segment at or before it starts at 4 and points
    // to source column 4, so the place reads 1:5. It is the segment's start, not an exact offset.
    // Both occurrences are rewritten.
    EXPECT_EQ(map_places("at http://h/app.js:1:6 and again http://h/app.js:1:6", maps, folders),
              "at src/app.ts:1:5 and again src/app.ts:1:5");
    EXPECT_EQ(map_places("http://h/app.js:2:1", maps, folders), "abs/lib.ts:2:5 (not in the workspace)");
    // Past the last line, or no map for the script: left as written.
    EXPECT_EQ(map_places("http://h/app.js:3:1 http://h/other.js:1:1", maps, folders),
              "http://h/app.js:3:1 http://h/other.js:1:1");
    for (const char* unusable : {R"({"version":2,"sources":[],"mappings":""})", R"({"version":3,"sections":[]})",
                                 R"({"version":3,"sources":[],"mappings":"g"})", "not json"})
        EXPECT_FALSE(read_source_map(unusable)) << unusable;
}

// The map reader keeps only four members of the JSON; it must still take and
// refuse texts exactly as a full JSON reading would.
TEST(SourceMaps, the_map_reader_takes_what_json_takes_and_nothing_else) {
    // Members that are not kept are still checked: a bad escape, a lone surrogate, a byte that is
    // not UTF-8 or a number such as 01 in x refuses the whole text. The version must be the
    // integer 3, so 3.0 fails. Nesting is limited to 128 levels including the outer object: 127
    // arrays inside it pass and 128 do not.
    const std::pair<std::string, bool> cases[] = {
        {R"( {"sourcesContent":["a\"b\u00e9", {"x":[1,-2.5e3,true,null,{}]}],"version":3,)"
         R"("sources":["a.js"],"mappings":"AAAA"} )",
         true},
        // Escapes in the members read, and in a key that spells one of them.
        {R"({"version":3,"sources":["a\/b.js"],"\u006dappings":"\u0041AAA"})", true},
        // A later duplicate wins.
        {R"({"version":2,"sources":[],"mappings":"","version":3})", true},
        {R"({"version":3,"sources":[],"mappings":"","version":3.0})", false},
        {R"({"version":3,"sources":[],"mappings":""} x)", false},
        {R"({"version":3,"sources":[],"mappings":"","x":[1,]})", false},
        {R"({"version":3,"sources":[],"mappings":"","x":"\q"})", false},
        {R"({"version":3,"sources":[],"mappings":"","x":"\ud800"})", false},
        {"{\"version\":3,\"sources\":[],\"mappings\":\"\",\"x\":\"\xff\"}", false},
        {R"({"version":3,"sources":[],"mappings":"","x":01})", false},
        {R"({"version":3,"sources":{},"mappings":""})", false},
        {R"({"version":3,"sources":[],"mappings":"","x":)" + std::string(127, '[') + std::string(127, ']') + "}", true},
        {R"({"version":3,"sources":[],"mappings":"","x":)" + std::string(128, '[') + std::string(128, ']') + "}",
         false},
        {"[3]", false},
    };
    for (const auto& [text, usable] : cases) EXPECT_EQ(read_source_map(text).has_value(), usable) << text.substr(0, 90);
    auto map = read_source_map(R"({"version":3,"sources":["a\/b.js", 5],"\u006dappings":"\u0041AAA"})");
    ASSERT_TRUE(map);
    // A source that is not a string becomes an empty name instead of being dropped, which keeps
    // the indices of later sources in step with the mappings.
    EXPECT_EQ(map->sources, (std::vector<std::string>{"a/b.js", ""}));
    ASSERT_EQ(map->mappings.line_count(), 1u);
    EXPECT_EQ(map->mappings.line(0), (std::vector<MapSegment>{{0, 0, 0, 0}}));
}

TEST(SourceMaps, source_paths_lose_bundler_prefixes_and_hosts) {
    // An address loses its scheme and host, a webpack name also its package and the ./ part, and
    // leading ../ steps are dropped. After /@fs the path stays absolute.
    const std::pair<const char*, const char*> cases[] = {
        {"webpack:///./src/App.tsx", "src/App.tsx"},
        {"webpack://my-app/./src/App.tsx", "src/App.tsx"},
        {"http://localhost:5173/src/main.ts", "src/main.ts"},
        {"/@fs/home/me/app.ts", "/home/me/app.ts"},
        {"../../lib/a.ts", "lib/a.ts"},
    };
    for (auto [path, normal] : cases) EXPECT_EQ(normalize_source_path(path), normal) << path;
}

}  // namespace
}  // namespace browser::devtools
