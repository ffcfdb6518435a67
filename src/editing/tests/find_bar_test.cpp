/*
 * Checks the find bar's state, its result label and its controls, and then the search that finds,
 * steps through and replaces matches. The bar tests pass a FindBarState through opening and
 * closing and read its fields. The search tests keep a FindSearch, which run_find_search fills
 * with matches and which stepping and replacing then move on. Both objects carry state from call
 * to call, so the order of calls within a test matters. The text is handed in again with each
 * search, step or replacement, and replacing returns the new text.
 */
#include "editing/find_bar.h"

#include <gtest/gtest.h>

namespace editing {
namespace {

// One bar goes through all the steps, so an expectation rests on the calls before it. A selection
// with a line break and an empty one both leave "old" in place; only "foo" replaces it.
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

// The last argument is the zero-based index of the current match, so 2 of 12 reads "3 of 12". An
// empty query has no label even with a count of 4, so the query decides before the count.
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
        // A reference, so the bars must outlive the table; both are locals declared before it.
        const FindBarState& bar;
        bool editable;
        std::size_t count;
        FindBarControls controls;
    };
    const FindBarState plain;
    // Read down the rows, the first control follows editability, the second also needs the replace
    // row, the third and fourth need a match, and the last needs all three conditions.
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

namespace editing {
namespace {

// Ranges are half-open byte offsets. After a match the search goes on at its end, so "aaaa" gives
// 0 and 2 but not 1, and "é" is found at 2 because the "É" before it takes two bytes.
TEST(FindSearch, matches_fold_ascii_case_only_when_asked_and_never_overlap) {
    struct Case {
        const char* text;
        const char* query;
        bool match_case;
        std::vector<FindMatch> expected;
    };
    const Case cases[] = {
        {"aaaa", "aa", false, {{0, 2}, {2, 4}}},
        {"Foo foo FOO", "foo", false, {{0, 3}, {4, 7}, {8, 11}}},
        {"Foo foo FOO", "foo", true, {{4, 7}}},
        {"Éé", "é", false, {{2, 4}}},  // no folding beyond ASCII
        {"abc", "", false, {}},
        {"ab", "abc", false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_matches(c.text, c.query, c.match_case), c.expected) << c.text;
}

TEST(FindSearch, the_current_match_starts_at_the_cursor_and_steps_wrap) {
    const std::string text = "x.x.x.x";  // matches at 0, 2, 4, 6
    FindSearch search;
    run_find_search(search, text, "x", false, 3);
    EXPECT_EQ(search.current, 1u);  // the first that does not end before the cursor: [2, 3)
    // The cursor is now at 0, where a new search would choose match 0; the unchanged 1 shows that
    // the earlier result was kept.
    run_find_search(search, text, "x", false, 0);
    EXPECT_EQ(search.current, 1u);  // the same query searches nothing again
    FindSearch late;
    run_find_search(late, text, "x", false, 100);
    EXPECT_EQ(late.current, 3u);  // all end before: the last
    // Stepping moves the current match, so these two calls depend on each other: forward from the
    // last wraps to the first, and backward from there wraps to the last again.
    EXPECT_EQ(step_find(late, text, true), (FindMatch{0, 1}));
    EXPECT_EQ(step_find(late, text, false), (FindMatch{6, 7}));
    FindSearch none;
    run_find_search(none, text, "y", false, 0);
    EXPECT_EQ(step_find(none, text, true), std::nullopt);
    // Toggling the case choice searches the same query again.
    FindSearch cased;
    // Folding finds both letters, matching case only the first, so a count of 1 shows that the old
    // matches were not reused.
    run_find_search(cased, "aA", "a", false, 0);
    run_find_search(cased, "aA", "a", true, 0);
    EXPECT_EQ(cased.matches.size(), 1u);
}

TEST(FindSearch, replacing_uses_the_text_literally_and_follows_edits) {
    FindSearch search;
    run_find_search(search, "a $1 a a", "a", true, 0);
    // "$1" in the text and "$&" in the replacement would mean something to a regular expression;
    // here both come through unchanged.
    auto all = replace_all_matches(search, "a $1 a a", "b$&");
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, "b$& $1 b$& b$&");
    // One at a time: the following match becomes current, after the last the first.
    FindSearch one;
    run_find_search(one, "aa-aa", "aa", true, 0);
    // The matches are {0, 2} and {3, 5}. Choosing the second by hand makes the replaced match the
    // last one, so that the current match has to wrap to 0, even though the inserted "aaa"
    // contains the query again.
    one.current = 1;
    auto replaced = replace_current_match(one, "aa-aa", "aaa");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->text, "aa-aaa");
    EXPECT_EQ(replaced->replaced, (FindMatch{3, 5}));
    EXPECT_EQ(one.current, 0u);
    // The text changed since the search: it is searched again first.
    EXPECT_EQ(replace_current_match(one, "none here", "x"), std::nullopt);
}

}  // namespace
}  // namespace editing
