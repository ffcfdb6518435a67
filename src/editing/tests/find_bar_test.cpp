#include "editing/find_bar.h"

#include <gtest/gtest.h>

namespace editing {
namespace {

TEST(FindBar, opening_seeds_the_query_from_one_line_of_selection) {
    FindBarState bar;
    bar.query = "old";
    open_find_bar(bar, "a\nb", false);
    EXPECT_EQ(bar.query, "old");
    open_find_bar(bar, "", false);
    EXPECT_EQ(bar.query, "old");
    open_find_bar(bar, "foo", false);
    EXPECT_EQ(bar.query, "foo");
    EXPECT_TRUE(bar.visible);
    EXPECT_FALSE(bar.replacing);
    // Replace shows the row; a later Search leaves it shown.
    open_find_bar(bar, "", true);
    open_find_bar(bar, "", false);
    EXPECT_TRUE(bar.replacing);
    bar.match_case = true;
    close_find_bar(bar);
    open_find_bar(bar, "", false);
    EXPECT_TRUE(bar.match_case);  // kept while closed
}

TEST(FindBar, the_result_label) {
    EXPECT_EQ(find_result_label("", 4, 0), std::nullopt);
    EXPECT_EQ(find_result_label("x", 0, 0), (FindResultLabel{FindResultLabel::Kind::NoResults, "No results"}));
    EXPECT_EQ(find_result_label("x", 12, 2), (FindResultLabel{FindResultLabel::Kind::Count, "3 of 12"}));
}

TEST(FindBar, controls_by_editability_and_count) {
    FindBarState replacing;
    replacing.replacing = true;
    struct Case {
        const char* name;
        const FindBarState& bar;
        bool editable;
        std::size_t count;
        FindBarControls controls;
    };
    const FindBarState plain;
    const Case cases[] = {
        {"editable with matches", replacing, true, 3, {true, true, true, true, true}},
        {"no matches disables stepping and replacing", replacing, true, 0, {true, true, false, false, false}},
        {"the row hidden", plain, true, 3, {true, false, true, true, false}},
        {"read-only gets no replace control even after Replace",
         replacing,
         false,
         3,
         {false, false, true, true, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_bar_controls(c.bar, c.editable, c.count), c.controls) << c.name;
}

}  // namespace
}  // namespace editing
