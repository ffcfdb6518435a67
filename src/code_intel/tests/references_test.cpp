/*
 * Checks two sources of references, server locations and a text search under a folder, which both
 * give places made of a path, the line's text and a line counted from 0.
 */
#include "code_intel/references.h"

#include <gtest/gtest.h>

#include "lsp/paths.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

TEST(References, server_locations_become_places_with_their_lines) {
    qm_test::TempDir root;
    auto a = root.write("a.py", "x = 1\r\nprint(x)\n");
    Json answer = Json::array({
        Json{{"uri", *lsp::file_uri(a)}, {"range", Json{{"start", Json{{"line", 1}, {"character", 6}}}}}},
        Json{{"uri", "untitled:1"}, {"range", Json::object()}},
    });
    // The untitled entry names no file and is dropped. The reply holds only positions, so the
    // line's text has to come from a.py itself.
    EXPECT_EQ(code_intel::places_from_locations(answer), (std::vector<code_intel::Place>{{a, "print(x)", 1}}));
    EXPECT_TRUE(code_intel::places_from_locations(nullptr).empty());
}

TEST(References, the_text_search_finds_whole_words_with_case_and_stops_at_its_limit) {
    qm_test::TempDir root;
    auto a = root.write("a.py", "total = 1\nsubtotal = total_x\nTotal\nprint(total)  # total\n");
    auto b = root.write("b/c.txt", "total\n");
    root.write(".git/HEAD", "total\n");
    auto found = code_intel::search_references(root.path(), "total");
    EXPECT_FALSE(found.more);
    // The last line of a.py has total twice but gives one place.
    EXPECT_EQ(found.places,
              (std::vector<code_intel::Place>{{a, "total = 1", 0}, {a, "print(total)  # total", 3}, {b, "total", 0}}));
    // Three places exist, so a limit of 2 leaves one out and sets more.
    auto limited = code_intel::search_references(root.path(), "total", 2);
    EXPECT_EQ(limited.places.size(), 2u);
    EXPECT_TRUE(limited.more);
}

}  // namespace
