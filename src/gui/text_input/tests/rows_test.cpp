/*
 * Checks how many rows a text input shows for a given number of lines, and when it starts to
 * scroll.
 */
#include <gtest/gtest.h>

#include "gui/text_input/rows.h"

namespace gui {
namespace {

TEST(TextInputRows, GrowBetweenTheLimitsThenScroll) {
    struct Case {
        RowLimits limits;
        std::size_t lines;
        VisibleRows expected;
    };
    // With limits {3, 1} the minimum wins: two lines still show three rows, and four lines scroll
    // within three.
    const Case cases[] = {
        {{2, 6}, 0, {2, false}}, {{2, 6}, 1, {2, false}},  {{2, 6}, 4, {4, false}}, {{2, 6}, 6, {6, false}},
        {{2, 6}, 7, {6, true}},  {{2, 6}, 500, {6, true}}, {{1, 1}, 3, {1, true}},  {{0, 0}, 1, {1, false}},
        {{3, 1}, 2, {3, false}}, {{3, 1}, 4, {3, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible_rows(c.limits, c.lines), c.expected)
            << c.limits.min << ".." << c.limits.max << " with " << c.lines << " lines";
    }
}

}  // namespace
}  // namespace gui
