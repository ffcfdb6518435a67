/*
 * Checks how a value tree turns into the rows of a tree preview and how a row's path leads back to
 * its value. Trees are parsed from short JSON texts, or built by hand where their size matters.
 * Paths join the steps: the expansion helpers yield a set of them, rows_of lists children only
 * under nodes in that set, and the lookups take the same paths as input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview/tree.h"
#include "preview/tree_rows.h"

namespace preview::tree {
namespace {

TreeValue json(std::string_view text) {
    auto read = read_json(text);
    EXPECT_TRUE(read) << text;
    // A failed read is reported but yields a null tree, so the calling test runs on without
    // dereferencing an error.
    return read ? std::move(*read) : TreeValue{};
}

std::vector<std::string> paths(const std::vector<TreeRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(std::string(row.depth * 2, ' ') + row.path + " " + row.text);
    return out;
}

TEST(TreeRows, texts_cut_strings_and_count_children) {
    const std::string two_hundred(200, 'a');
    struct Case {
        TreeValue value;
        std::string text;
    };
    // The cut counts characters, not bytes: 199 letters and a two-byte "é" make 200 and stay
    // whole, and only the "z" after them gives way to the ellipsis.
    const std::vector<Case> cases = {
        {TreeValue::null(), "null"},
        {TreeValue::boolean(false), "false"},
        {TreeValue::string(two_hundred), "\"" + two_hundred + "\""},
        {TreeValue::string(two_hundred + "é"), "\"" + two_hundred + "\u2026\""},
        {TreeValue::string(std::string(199, 'a') + "éz"), "\"" + std::string(199, 'a') + "é\u2026\""},
        {TreeValue::string("a\nb\t\"c\""), "\"a\u23CEb\t\"c\"\""},
        {json("[1, 2, 3]"), "[3]"},
        {json("{}"), "{0}"},
    };
    for (const Case& c : cases) EXPECT_EQ(row_text(c.value), c.text);
}

TEST(TreeRows, paths_take_the_dot_form_only_for_plain_keys) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"name", "$.name"}, {"имя_$2", "$.имя_$2"}, {"first name", "$[\"first name\"]"},           {"2x", "$[\"2x\"]"},
        {"", "$[\"\"]"},    {"a-b", "$[\"a-b\"]"},  {"q\"\\\n\x01", "$[\"q\\\"\\\\\\n\\u0001\"]"},
    };
    for (const auto& [key, path] : cases) EXPECT_EQ(child_path("$", key), path) << key;
    EXPECT_EQ(item_path("$.name", 2), "$.name[2]");
}

TEST(TreeRows, the_default_opens_the_root_and_its_children_and_lookup_follows_paths) {
    const TreeValue root = json(R"({"a": {"b": [1, {"c": "x"}]}, "k k": [], "n": 5})");
    const auto rows = rows_of(root, default_expanded(root));
    EXPECT_EQ(paths(rows),
              (std::vector<std::string>{"$ {3}", "  $.a {1}", "    $.a.b [2]", "  $[\"k k\"] [0]", "  $.n 5"}));
    // Depth 2 is listed because its parent is open, but stays closed itself; the empty array below
    // has nothing to open.
    EXPECT_TRUE(rows[2].expandable);
    EXPECT_FALSE(rows[2].expanded);
    EXPECT_FALSE(rows[3].expandable);
    EXPECT_EQ(rows[1].label, "a");
    EXPECT_EQ(rows[0].label, std::nullopt);

    // A string is copied bare, without quotes, while a container is copied as compact JSON.
    EXPECT_EQ(copy_value_text(root, "$.a.b[1].c"), "x");
    EXPECT_EQ(copy_value_text(root, "$.a.b[+1]"), R"({"c":"x"})");
    EXPECT_EQ(copy_value_text(root, "$.a"), R"({"b":[1,{"c":"x"}]})");
    EXPECT_EQ(copy_value_text(root, "$[\"k k\"]"), "[]");
    // An index past the end, an empty index and an unknown key all give empty text.
    EXPECT_EQ(copy_value_text(root, "$.a.b[5]"), "");
    EXPECT_EQ(copy_value_text(root, "$.a.b[]"), "");
    EXPECT_EQ(copy_value_text(root, "$.zz"), "");
    EXPECT_EQ(find_path(root, "$"), &root);
}

TEST(TreeRows, expand_all_keeps_to_its_budget_but_always_opens_the_root) {
    TreeValue wide = TreeValue::array();
    wide.items.resize(100'005, TreeValue::number("1"));
    const Collected all_of_it = collect_expanded(wide);
    EXPECT_FALSE(all_of_it.stopped_early);
    // One row for the root and 100'005 for its items.
    EXPECT_EQ(rows_of(wide, all_of_it.paths).size(), 100'006u);

    TreeValue three = TreeValue::object();
    for (const char* key : {"x", "y", "z"}) {
        TreeValue column = TreeValue::array();
        column.items.resize(60'000, TreeValue::null());
        three.keys.emplace_back(key);
        three.items.push_back(std::move(column));
    }
    const Collected some = collect_expanded(three);
    EXPECT_TRUE(some.stopped_early);
    // The 60'000 items of "x" fit the budget; opening "y" too would bring 120'000, so the
    // collecting stops there.
    EXPECT_EQ(some.paths, (ExpandedPaths{"$", "$.x"}));
    EXPECT_EQ(collect_expanded(json("42")).paths, ExpandedPaths{});
}

}  // namespace
}  // namespace preview::tree
