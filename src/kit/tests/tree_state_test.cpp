/*
 * Exercises the tree's state without any window: nested items are flattened into the rows in view,
 * and selection, cursor and folding work on those rows. Rows are addressed by index, which shifts
 * whenever a folder folds or the items are replaced, while ids stay put; so the tests look rows up
 * by id or compare ids after each change.
 */
#include "kit/tree_state.h"

#include <gtest/gtest.h>

namespace {

using kit::TreeNode;
using kit::TreeSelect;

// Starts with src open and its subfolder closed, which gives five rows. The only child of docs is
// disabled, so that opening docs puts an unselectable row in the middle.
std::vector<TreeNode> sample() {
    return {
        {.id = "src",
         .label = "src",
         .children = {{.id = "src/a.c", .label = "a.c"},
                      {.id = "src/lib", .label = "lib", .children = {{.id = "src/lib/x.c", .label = "x.c"}}}},
         .expanded = true},
        {.id = "docs",
         .label = "docs",
         .children = {{.id = "docs/placeholder", .label = "Loading…", .disabled = true}}},
        {.id = "README.md", .label = "README.md"},
    };
}

// Writes each row as id and depth, such as "src/a.c:1", so that one comparison covers order,
// nesting and which rows are hidden.
std::vector<std::string> ids(const kit::TreeState& state) {
    std::vector<std::string> out;
    for (const auto& row : state.rows()) out.push_back(row.node->id + ":" + std::to_string(row.depth));
    return out;
}

TEST(TreeState, expanded_items_flatten_into_rows_and_report_changes) {
    kit::TreeState state;
    std::vector<std::pair<std::string, bool>> reported;
    state.on_expansion([&](const std::string& id, bool expanded) { reported.emplace_back(id, expanded); });
    state.set_items(sample());
    EXPECT_EQ(ids(state), (std::vector<std::string>{"src:0", "src/a.c:1", "src/lib:1", "docs:0", "README.md:0"}));
    state.set_expanded("src/lib", true);
    EXPECT_EQ(state.row_of("src/lib/x.c"), 3u);
    state.select(*state.row_of("src/lib/x.c"));
    state.set_expanded("src", false);
    EXPECT_EQ(ids(state), (std::vector<std::string>{"src:0", "docs:0", "README.md:0"}));
    // The collapsed folder takes the selection of the row it hid.
    EXPECT_EQ(state.cursor(), 0u);
    EXPECT_EQ(state.selection_in_order(), std::vector<std::string>{"src"});
    // Only the two later calls are reported; src arriving already expanded through set_items is
    // not.
    EXPECT_EQ(reported, (std::vector<std::pair<std::string, bool>>{{"src/lib", true}, {"src", false}}));
}

TEST(TreeState, selection_follows_ids_across_new_items_and_reveals_scroll) {
    kit::TreeState state;
    state.set_items(sample());
    state.select(*state.row_of("README.md"));
    auto items = sample();
    items.erase(items.begin() + 1);  // docs is gone, README moves up
    // The result tells whether a row asked for by id was found and revealed, so it is false when
    // no id is passed. The cursor goes with README.md from row 4 to row 3.
    EXPECT_FALSE(state.set_items(items));
    EXPECT_EQ(state.cursor(), state.row_of("README.md"));
    EXPECT_TRUE(state.set_items(sample(), "src/a.c"));
    EXPECT_EQ(state.selection_in_order(), std::vector<std::string>{"src/a.c"});
    // An unknown id changes no selection: src/a.c is still selected when the next items arrive.
    EXPECT_FALSE(state.set_items(sample(), "nowhere"));
    items.pop_back();
    state.set_items(items);
    EXPECT_EQ(state.cursor(), state.row_of("src/a.c"));
    state.select(0);
    // Only src was left in the list, so this empties the tree and the selection has no row to
    // follow.
    items.erase(items.begin());
    state.set_items(items);
    EXPECT_FALSE(state.cursor().has_value());
    EXPECT_TRUE(state.selected_ids().empty());
}

TEST(TreeState, several_rows_are_selected_by_toggle_and_range) {
    kit::TreeState state;
    state.set_items(sample());
    state.select(1);
    state.select(4, TreeSelect::Range);
    EXPECT_EQ(state.selection_in_order(), (std::vector<std::string>{"src/a.c", "src/lib", "docs", "README.md"}));
    // Toggling takes row 2 out and also makes it the anchor, so the next range runs from 2 to 0
    // and replaces the earlier selection.
    state.select(2, TreeSelect::Toggle);
    EXPECT_EQ(state.selection_in_order(), (std::vector<std::string>{"src/a.c", "docs", "README.md"}));
    state.select(0, TreeSelect::Range);  // from the new anchor
    EXPECT_EQ(state.selection_in_order(), (std::vector<std::string>{"src", "src/a.c", "src/lib"}));
}

TEST(TreeState, keys_move_through_rows_skipping_disabled_ones) {
    kit::TreeState state;
    state.set_items(sample());
    state.set_expanded("docs", true);
    // With no cursor yet, the first step lands on row 0.
    EXPECT_TRUE(state.select_next());
    EXPECT_EQ(state.cursor(), 0u);
    EXPECT_TRUE(state.expand_or_enter());  // src is open: into it
    EXPECT_EQ(state.cursor(), 1u);
    EXPECT_TRUE(state.collapse_or_leave());  // a file: to its folder
    EXPECT_EQ(state.cursor(), 0u);
    EXPECT_TRUE(state.collapse_or_leave());  // the folder closes
    // What remains is src, docs, the placeholder and README.md.
    EXPECT_EQ(ids(state).size(), 4u);
    EXPECT_TRUE(state.select_next());  // docs
    EXPECT_TRUE(state.select_next());  // over the placeholder to README.md
    EXPECT_EQ(state.rows()[*state.cursor()].node->id, "README.md");
    EXPECT_FALSE(state.select_next());
    // Extends from README.md at row 3 to docs at row 1; the disabled row between them stays out of
    // the selection.
    EXPECT_TRUE(state.select_previous(true));
    EXPECT_EQ(state.selection_in_order(), (std::vector<std::string>{"docs", "README.md"}));
    EXPECT_TRUE(state.select_first());
    EXPECT_EQ(state.selection_in_order(), std::vector<std::string>{"src"});
    EXPECT_TRUE(state.select_last());
    EXPECT_EQ(state.cursor(), 3u);
    EXPECT_EQ(kit::tree_key_bindings().size(), 8u);
}

}  // namespace
