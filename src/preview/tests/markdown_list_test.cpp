/*
 * Checks what follows a line when a list is continued, and how one item splits into indent, marker
 * and content. Continuing yields the next item's prefix, the end of the list, or no list at all.
 */
#include "preview/markdown_list.h"

#include <gtest/gtest.h>

namespace preview {
namespace {

using namespace list_continuation;

TEST(MarkdownListContinuation, continues_ends_or_leaves_the_line) {
    struct Case {
        const char* line;
        ListContinuation expected;
    };
    // The next item repeats the indent and marker, adds one to a number and clears a ticked box; a
    // tab after the marker becomes a space. A marker with no text ends the list, box or not.
    // Numbers are read up to nine digits, yet the next one may have ten: 999999999 gives
    // 1000000000.
    const Case cases[] = {
        {"- item", NextItem{"- "}},
        {"  * nested", NextItem{"  * "}},
        {"+ plus", NextItem{"+ "}},
        {"\t+ tab", NextItem{"\t+ "}},
        {"9. nine", NextItem{"10. "}},
        {"3) three", NextItem{"4) "}},
        {"999999999. most digits", NextItem{"1000000000. "}},
        {"- [x] done", NextItem{"- [ ] "}},
        {"  - [ ] open", NextItem{"  - [ ] "}},
        {"-\tafter a tab", NextItem{"- "}},
        // A space too many before the box makes it the item's text.
        {"-  [x] text", NextItem{"- "}},
        {"- [y] not a box", NextItem{"- "}},
        {"- ", EndList{}},
        {"-", EndList{}},
        {"1.", EndList{}},
        {"  12.   ", EndList{}},
        {"- [ ] ", EndList{}},
        {"- [x]", EndList{}},
        {"-item", NotAList{}},
        {"*bold*", NotAList{}},
        {"#1 thing", NotAList{}},
        {"1.5 litres", NotAList{}},
        {"1234567890. ten digits", NotAList{}},
        {"text - not a list", NotAList{}},
        {"   ", NotAList{}},
        {"", NotAList{}},
    };
    for (const Case& c : cases) EXPECT_EQ(continue_list(c.line), c.expected) << c.line;
}

TEST(MarkdownListItem, keeps_the_indent_and_the_content_as_written) {
    const auto tab = parse_list_item("  -\tx\nmore");
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->indent, "  ");
    EXPECT_EQ(tab->marker, ListMarker(list_marker::Bullet{'-'}));
    // Only a space is the separator that is skipped.
    EXPECT_EQ(tab->content, "\tx\nmore");

    const auto task = parse_list_item("* [X] shipped");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->marker, ListMarker(list_marker::Task{'*', true}));
    EXPECT_EQ(task->content, "shipped");

    // The marker holds the value 7, so the leading zeros are not kept.
    const auto ordered = parse_list_item("007) bond");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->marker, ListMarker(list_marker::Ordered{7, ')'}));
    EXPECT_EQ(ordered->content, "bond");
}

}  // namespace
}  // namespace preview
