/*
 * Checks the arithmetic of equal-height rows as pure functions on the constant kRows, then through
 * the stateful handle, where the order of calls matters. The first three tests keep no scroll
 * state, so each expected number follows from the row height, viewport and padding. The last test
 * is one sequence: each step starts from the position the step before it left. Exact comparison
 * works because the expected values are whole numbers that a float holds without rounding.
 */
#include "gui/list/uniform_list.h"

#include <gtest/gtest.h>

#include <limits>

namespace gui {
namespace {

// 1,000 rows of 20 px in a 100 px viewport, 4 px of padding above and below.
constexpr UniformList kRows{
    .item_count = 1000, .item_height = 20, .viewport_height = 100, .padding_top = 4, .padding_bottom = 4};

TEST(UniformList, Arithmetic) {
    EXPECT_EQ(kRows.content_height(), 20'008);
    EXPECT_EQ(kRows.max_scroll_top(), 19'908);
    EXPECT_EQ(kRows.item_top(10), 204);
    EXPECT_EQ(kRows.item_at(0), 0u);
    EXPECT_EQ(kRows.item_at(204), 10u);
    // Row 10 covers 204 up to but not including 224: (223.9 - 4) / 20 is just under 11 and floors
    // to 10.
    EXPECT_EQ(kRows.item_at(223.9f), 10u);
    EXPECT_EQ(kRows.item_at(1e9f), 1000u);
    EXPECT_EQ(kRows.clamp_scroll_top(-5), 0);
    EXPECT_EQ(kRows.clamp_scroll_top(std::numeric_limits<float>::quiet_NaN()), 0);

    UniformList fits{.item_count = 3, .item_height = 20, .viewport_height = 100};
    EXPECT_EQ(fits.max_scroll_top(), 0);
    EXPECT_FALSE(fits.scrollbar(0).scrollable);
}

TEST(UniformList, VisibleRangeWithOverdraw) {
    struct Case {
        const char* name;
        float scroll_top;
        float overdraw;
        ItemRange range;
    };
    const Case cases[] = {
        {"start", 0, 0, {0, 5}},
        {"start with overdraw", 0, 30, {0, 7}},
        {"middle, on a row boundary", 204, 0, {10, 15}},
        {"middle, between rows", 214, 0, {10, 16}},
        {"middle with overdraw", 214, 30, {9, 17}},
        {"end", 19'908, 30, {993, 1000}},
        {"an empty list", 0, 30, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniformList list = kRows;
        // An expected end of 0 marks the empty case, so a new case with that end would also run on
        // an empty list.
        if (c.range.end == 0) list.item_count = 0;
        EXPECT_EQ(list.visible_range(c.scroll_top, c.overdraw), c.range);
    }
}

TEST(UniformList, ScrollToItemStrategies) {
    // The viewport at 404..504 shows row 20 (404..424) to row 24 (484..504).
    struct Case {
        const char* name;
        std::size_t index;
        ScrollStrategy strategy;
        float margin;
        float scroll_top;
    };
    // Row 100 has its top at 4 + 100 * 20 = 2004, and centring it gives 2004 + 10 - 50 = 1964. Row
    // 30 ends at 624, so Nearest moves only as far as 624 - 100 = 524.
    const Case cases[] = {
        {"top", 100, ScrollStrategy::Top, 0, 2004},
        {"top with a margin", 100, ScrollStrategy::Top, 8, 1996},
        {"top of the last row is clamped", 999, ScrollStrategy::Top, 0, 19'908},
        {"center", 100, ScrollStrategy::Center, 0, 1964},
        {"nearest, visible", 22, ScrollStrategy::Nearest, 0, 404},
        {"nearest, above", 5, ScrollStrategy::Nearest, 0, 104},
        {"nearest, below", 30, ScrollStrategy::Nearest, 0, 524},
        {"nearest, below with a margin", 30, ScrollStrategy::Nearest, 6, 530},
        {"past the end: no move", 1000, ScrollStrategy::Top, 0, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kRows.scroll_top_for_item(c.index, c.strategy, 404, c.margin), c.scroll_top);
    }
}

TEST(UniformListState, AScrollToAnItemWaitsForTheRowHeight) {
    UniformListState state;
    state.scroll_to_item(100, ScrollStrategy::Top);
    EXPECT_EQ(state.scroll_by(50), 0) << "nothing to scroll before the first layout";

    // The first layout knows no row height yet: the scroll waits.
    UniformList unknown = kRows;
    unknown.item_height = 0;
    EXPECT_EQ(state.layout(unknown).scroll_top, 0);

    // The waiting scroll lands at 2004. With 20 px of overdraw the frame covers 1984 to 2124,
    // which is rows 99 to 105, and row 99 starts 20 px above the viewport.
    UniformListFrame frame = state.layout(kRows, 20);
    EXPECT_EQ(frame.scroll_top, 2004);
    EXPECT_EQ(frame.range, (ItemRange{99, 106}));
    EXPECT_EQ(frame.visible, (ItemRange{100, 105}));
    EXPECT_EQ(frame.first_top, -20);

    // Fewer rows: the position is clamped to the new content.
    UniformList fewer = kRows;
    fewer.item_count = 50;
    frame = state.layout(fewer);
    EXPECT_EQ(frame.scroll_top, fewer.max_scroll_top());
    EXPECT_EQ(frame.range.end, 50u);

    EXPECT_EQ(state.scroll_by(-100), -100);
    // 50 rows make 1008 px of content and a maximum of 908. After the step of -100, 808 px are
    // left above, and the huge scroll reports just those.
    EXPECT_EQ(state.scroll_by(-1e9f), -(fewer.max_scroll_top() - 100));
    state.drag_scrollbar_to(1);
    EXPECT_EQ(state.scroll_top(), fewer.max_scroll_top());
    EXPECT_EQ(state.scrollbar().scroll_fraction, 1);
}

}  // namespace
}  // namespace gui
