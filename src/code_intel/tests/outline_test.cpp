/*
 * Checks that a nested server reply, a flat one and plain source text all become the same kind of
 * row: name, detail, depth, symbol kind number and a line counted from 0.
 */
#include "code_intel/outline.h"

#include <gtest/gtest.h>

namespace {

using base::Json;
using code_intel::OutlineRow;

TEST(Outline, server_trees_walk_in_pre_order_and_flat_lists_stay_flat) {
    Json tree = Json::parse(R"([
        {"name":"Point","kind":23,"selectionRange":{"start":{"line":0,"character":7}},
         "children":[{"name":"x","detail":"int","kind":8,"selectionRange":{"start":{"line":1,"character":8}}}]},
        {"name":"area","kind":12,"selectionRange":{"start":{"line":4,"character":4}}}])");
    // x is a child of Point, so it follows its parent at depth 1, before area at depth 0.
    EXPECT_EQ(code_intel::outline_from_server(tree),
              (std::vector<OutlineRow>{{"Point", "", 0, 23, 0}, {"x", "int", 1, 8, 1}, {"area", "", 0, 12, 4}}));
    Json flat = Json::parse(
        R"([{"name":"f","kind":12,"containerName":"S","location":{"uri":"file:///a","range":{"start":{"line":3,"character":0}}}}])");
    // The container name S fills the detail field and adds no depth.
    EXPECT_EQ(code_intel::outline_from_server(flat), (std::vector<OutlineRow>{{"f", "S", 0, 12, 3}}));
    EXPECT_TRUE(code_intel::outline_from_server(nullptr).empty());
    EXPECT_TRUE(code_intel::outline_from_server(Json::array()).empty());
}

TEST(Outline, the_files_own_symbols_give_rows_with_kind_numbers) {
    // A trait gets 11, the language server protocol's number for an interface.
    EXPECT_EQ(code_intel::outline_from_text("src/a.rs", "struct S {}\n\npub fn run() {}\ntrait T {}\n"),
              (std::vector<OutlineRow>{{"S", "struct", 0, 23, 0}, {"run", "fn", 0, 12, 2}, {"T", "trait", 0, 11, 3}}));
}

}  // namespace
