/*
 * Drives a `ListState` the way a list element does, against rows whose true heights the test owns.
 * A test typically scrolls or edits the state, makes the same change in `Rows`, and calls
 * `layout`, which fetches missing heights through the callback of `Rows`; the assertions then read
 * placements, anchor, following and the count of calls. State and rows are not linked, so an edit
 * that shifts indexes must be made in both before the next layout. Until rows are measured,
 * offsets rest on the estimate, which many of the expected numbers take into account.
 */
#include "gui/list/list_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace gui {
namespace {

// A list over rows whose true heights the test controls; the layout
// measures them through `measure`, and counts the calls.
struct Rows {
    std::vector<float> heights;
    std::size_t measured = 0;

    Rows(std::size_t count, float height) : heights(count, height) {}

    // The callback holds a pointer to this object, so the `Rows` must outlive it. `at` throws for
    // an index past the rows, so a layout that asks for an item that does not exist fails the
    // test.
    std::function<float(std::size_t)> measure() {
        return [this](std::size_t i) {
            ++measured;
            return heights.at(i);
        };
    }
    // The range must already lie within the rows, since iterators are made from it directly.
    // `erase` returns the place after the removed rows, which is where the new ones go.
    void splice(ItemRange range, std::size_t count, float height) {
        auto first = heights.begin() + static_cast<std::ptrdiff_t>(range.start);
        heights.insert(heights.erase(first, heights.begin() + static_cast<std::ptrdiff_t>(range.end)), count, height);
    }
};

constexpr ListViewport kViewport{.width = 400, .height = 100};

// Returns null for an item that was not placed. The pointer leads into the layout's own vector, so
// the layout must be kept in a variable while it is used.
const ListItemPlacement* placement_of(const ListLayout& layout, std::size_t index) {
    for (const auto& item : layout.items) {
        if (item.index == index) return &item;
    }
    return nullptr;
}

// Measures every row, so that offsets far from the viewport are exact.
void measure_all(ListState& list, Rows& rows) {
    // A viewport a million px high takes in every row of these tests. The width stays that of
    // `kViewport`, because a new width would have the rows measured again at the next layout.
    list.layout({.width = kViewport.width, .height = 1e6}, rows.measure());
}

// The viewport's bottom edge relative to its top, where a followed list's last row ends.
float last_bottom(const ListLayout& layout) { return layout.items.back().top + layout.items.back().height; }

TEST(ListState, ItemsAboveTheAnchorThatGrowDoNotMoveWhatIsOnScreen) {
    Rows rows(100, 20);
    ListState list(100, {.overdraw = 50});
    list.scroll_to({50, 5});
    ListLayout before = list.layout(kViewport, rows.measure());
    ASSERT_NE(placement_of(before, 50), nullptr);
    EXPECT_EQ(placement_of(before, 50)->top, -5);

    // A tool run far above opens: its rows grow from 20 to 50 px.
    for (std::size_t i = 10; i < 20; ++i) rows.heights[i] = 50;
    // The rows forgotten here end hundreds of px above the overdraw, so the next layout leaves
    // them unmeasured. Whatever they count with, row 50 stays at -5, because the position is kept
    // as an item and an offset, not as a sum of the heights above.
    list.remeasure({10, 20});
    ListLayout after = list.layout(kViewport, rows.measure());
    EXPECT_EQ(placement_of(after, 50)->top, -5);
    EXPECT_EQ(list.scroll_anchor(), (ListOffset{50, 5}));
    // Out of view and overdraw, the grown rows are not measured yet.
    EXPECT_FALSE(list.measured_height(15).has_value());
}

TEST(ListState, SplicesKeepTheAnchorOrMoveItToTheNearestSurvivor) {
    // The anchor starts at {50, 5}. An edit before it shifts the index by new minus removed items:
    // replacing 10..15 by 2 gives 50 - 5 + 2 = 47. Inserting at 50 pushes row 50 itself down to
    // 52, while inserting at 51 leaves it alone. Removing 48..53 takes the anchor's own item, so
    // it lands on index 48 with offset 0, which is the first new row if there are replacements.
    struct Case {
        const char* name;
        ItemRange range;
        std::size_t count;
        ListOffset anchor;  // after the splice
        bool stays_on_screen;
    };
    const Case cases[] = {
        {"insertion before", {10, 10}, 3, {53, 5}, true},
        {"removal before", {10, 15}, 0, {45, 5}, true},
        {"replacement before", {10, 15}, 2, {47, 5}, true},
        {"insertion at the anchor's item", {50, 50}, 2, {52, 5}, true},
        {"insertion right after", {51, 51}, 4, {50, 5}, true},
        {"removal after", {60, 70}, 0, {50, 5}, true},
        {"removal around the anchor", {48, 53}, 0, {48, 0}, false},
        {"replacement around the anchor", {48, 53}, 2, {48, 0}, false},
        {"range past the end is clamped", {120, 130}, 1, {50, 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows(100, 20);
        ListState list(100, {.overdraw = 50});
        list.scroll_to({50, 5});
        list.layout(kViewport, rows.measure());

        list.splice(c.range, c.count);
        // The state gets the raw range and has to clamp it, while the plain rows need it clamped
        // here: {120, 130} becomes {100, 100}, so the one new row is appended.
        ItemRange clamped{std::min<std::size_t>(c.range.start, 100), std::min<std::size_t>(c.range.end, 100)};
        rows.splice(clamped, c.count, 20);
        EXPECT_EQ(list.item_count(), rows.heights.size());
        EXPECT_EQ(list.scroll_anchor(), c.anchor);
        if (c.stays_on_screen) {
            ListLayout after = list.layout(kViewport, rows.measure());
            ASSERT_NE(placement_of(after, c.anchor.item), nullptr);
            EXPECT_EQ(placement_of(after, c.anchor.item)->top, -5);
        }
    }
}

TEST(ListState, RemovingTheAnchorAndEverythingAfterItShowsTheNewEnd) {
    Rows rows(100, 20);
    ListState list(100);
    list.scroll_to({50, 5});
    list.layout(kViewport, rows.measure());
    // The anchor's row goes and no row after it survives, so the anchor can only move to the end.
    // The 40 rows left are 800 px high, which puts the viewport's top at 700.
    list.splice({40, 100}, 0);
    rows.splice({40, 100}, 0, 20);
    ListLayout after = list.layout(kViewport, rows.measure());
    EXPECT_EQ(after.scroll_top, 40 * 20 - 100);
    EXPECT_EQ(after.items.back().index, 39u);
    EXPECT_EQ(last_bottom(after), 100);
}

TEST(ListState, FollowsTheEndWhileTheLastItemGrowsAndItemsArrive) {
    Rows rows(0, 30);
    ListState list(0, {.follow = ListFollow::End, .overdraw = 40});
    ListViewport viewport{.width = 400, .height = 100, .padding_top = 8, .padding_bottom = 20};
    EXPECT_TRUE(list.is_following());
    for (int i = 0; i < 10; ++i) {
        list.splice({list.item_count(), list.item_count()}, 1);
        rows.heights.push_back(30);
        ListLayout layout = list.layout(viewport, rows.measure());
        // With 28 px of padding, two rows make 88 px and fit; the third makes 118, and from then
        // on the last row has to end above the bottom padding, at 80.
        if (layout.content_height > 100) {
            EXPECT_EQ(last_bottom(layout), 100 - 20) << "after item " << i;
        } else {
            EXPECT_EQ(layout.items.front().top, 8) << "a short list starts at its top";
        }
    }
    // The agent streams into the last row; it grows past the viewport's height.
    for (float h : {60.0f, 90.0f, 250.0f}) {
        rows.heights.back() = h;
        list.remeasure({9, 10});
        ListLayout layout = list.layout(viewport, rows.measure());
        EXPECT_TRUE(list.is_following());
        // At 250 px the row is taller than the viewport: its top goes to -170 while its bottom
        // stays at 80. Growth of the followed row pushes content up, never the end out of view.
        EXPECT_EQ(last_bottom(layout), 80);
        EXPECT_TRUE(list.is_at_end());
    }
}

TEST(ListState, ScrollingUpLeavesFollowingAndScrollingBackToTheEndResumesIt) {
    Rows rows(20, 30);
    ListState list(20, {.follow = ListFollow::End});
    list.layout(kViewport, rows.measure());
    ASSERT_EQ(list.scroll_top(), 600 - 100);

    // The view goes from 500 to 200 px. Six rows of 30 px take 180 of that, which leaves the
    // anchor in row 6 with 20 px above the viewport.
    EXPECT_EQ(list.scroll_by(-300), -300);
    EXPECT_FALSE(list.is_following());
    ListOffset reading = list.scroll_anchor();
    EXPECT_EQ(reading, (ListOffset{6, 20}));

    // New and growing rows below do not move the reader.
    rows.heights.back() = 120;
    list.remeasure({19, 20});
    list.splice({20, 20}, 2);
    rows.heights.insert(rows.heights.end(), 2, 30);
    ListLayout layout = list.layout(kViewport, rows.measure());
    EXPECT_EQ(list.scroll_anchor(), reading);
    EXPECT_EQ(placement_of(layout, 6)->top, -20);
    EXPECT_FALSE(list.is_following());

    // Back at the very end, following resumes: the next row is followed.
    EXPECT_GT(list.scroll_by(10'000), 0);
    EXPECT_TRUE(list.is_following());
    list.splice({22, 22}, 1);
    rows.heights.push_back(45);
    layout = list.layout(kViewport, rows.measure());
    EXPECT_EQ(layout.items.back().index, 22u);
    EXPECT_EQ(last_bottom(layout), 100);

    // The wheel at the end while following moves nothing and keeps following.
    EXPECT_EQ(list.scroll_by(50), 0);
    EXPECT_TRUE(list.is_following());
}

TEST(ListState, ALayoutThatFindsTheViewAtTheEndFollowsAgain) {
    Rows rows(20, 30);
    ListState list(20, {.follow = ListFollow::End});
    list.layout(kViewport, rows.measure());
    list.scroll_to({5, 0});
    EXPECT_FALSE(list.is_following());
    list.layout(kViewport, rows.measure());
    EXPECT_FALSE(list.is_following());

    // The rows below shrink until the reader's place is the end.
    for (std::size_t i = 5; i < 20; ++i) rows.heights[i] = 5;
    // The 15 rows from row 5 on now make 75 px, less than the viewport's 100, so row 5 cannot stay
    // at the top. The view is pulled back to the end, and being there is what turns following on
    // again, without any scroll by the user.
    list.remeasure({5, 20});
    ListLayout layout = list.layout(kViewport, rows.measure());
    EXPECT_TRUE(list.is_following());
    EXPECT_TRUE(layout.changes.following_changed);

    // A list that does not follow its end never starts by itself.
    ListState plain(3);
    Rows few(3, 10);
    // Three rows of 10 px fit in the viewport, so this list is at its end from the start; it still
    // must not follow, because its `follow` option is `None`.
    plain.layout(kViewport, few.measure());
    EXPECT_FALSE(plain.is_following());
}

TEST(ListState, ScrollToItemStrategies) {
    // 100 rows of 20 px but row 98 of 300; the viewport is 100 px, at 410..510.
    struct Case {
        const char* name;
        std::size_t index;
        ScrollStrategy strategy;
        float margin;
        float scroll_top;
    };
    // Row 98 starts at 1960 and the content is 99 * 20 + 300 = 2280 px high, so no move goes
    // beyond 2180. Center puts row 50's middle, 1010, at 50 px down: 960. Nearest brings row 30's
    // bottom, 620, to the viewport's bottom: 520, or 525 with a margin of 5. Row 22 is visible at
    // 440, but a margin of 40 above it asks for 400.
    const Case cases[] = {
        {"top", 50, ScrollStrategy::Top, 0, 1000},
        {"top with a margin", 50, ScrollStrategy::Top, 10, 990},
        {"top of the first row", 0, ScrollStrategy::Top, 0, 0},
        {"top past what the content allows", 99, ScrollStrategy::Top, 0, 2180},
        {"center", 50, ScrollStrategy::Center, 0, 960},
        {"center ignores the margin", 50, ScrollStrategy::Center, 25, 960},
        {"nearest, fully visible: no move", 22, ScrollStrategy::Nearest, 0, 410},
        {"nearest, cut at the top", 20, ScrollStrategy::Nearest, 0, 400},
        {"nearest, cut at the bottom", 25, ScrollStrategy::Nearest, 0, 420},
        {"nearest, below", 30, ScrollStrategy::Nearest, 0, 520},
        {"nearest, below with a margin", 30, ScrollStrategy::Nearest, 5, 525},
        {"nearest, above", 10, ScrollStrategy::Nearest, 0, 200},
        {"nearest, visible but not its margin", 22, ScrollStrategy::Nearest, 40, 400},
        {"nearest, taller than the viewport shows its top", 98, ScrollStrategy::Nearest, 0, 1960},
        {"an index past the end does nothing", 100, ScrollStrategy::Top, 0, 410},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows(100, 20);
        rows.heights[98] = 300;
        ListState list(100, {.overdraw = 50});
        // Measuring everything first makes the tops exact, the tall row 98 included. The later
        // layout with `kViewport` is needed too, as the moves go by the last viewport, which would
        // otherwise be a million px high.
        measure_all(list, rows);
        list.scroll_to({20, 10});
        list.layout(kViewport, rows.measure());
        ASSERT_EQ(list.scroll_top(), 410);
        list.scroll_to_item(c.index, c.strategy, c.margin);
        ListLayout layout = list.layout(kViewport, rows.measure());
        EXPECT_EQ(layout.scroll_top, c.scroll_top);
    }
}

TEST(ListState, ScrollToAnUnmeasuredItemPlacesItByItsMeasuredHeight) {
    Rows rows(200, 20);
    rows.heights[150] = 60;
    ListState list(200, {.estimated_item_height = 24});
    list.layout(kViewport, rows.measure());
    // Row 150 still counts with the 20 px mean here, which would centre it with its top at 40. Its
    // 60 px are known only once the layout measures it, so the strategy has to be applied again
    // then to reach 20.
    list.scroll_to_item(150, ScrollStrategy::Center);
    ListLayout layout = list.layout(kViewport, rows.measure());
    EXPECT_EQ(placement_of(layout, 150)->top, 20) << "(100 - 60) / 2";

    list.scroll_to_item(180, ScrollStrategy::Nearest);
    layout = list.layout(kViewport, rows.measure());
    EXPECT_EQ(placement_of(layout, 180)->top + 20, 100) << "brought up from below: its bottom at the viewport's";
}

TEST(ListState, AMoveToAnItemStopsFollowingAndTheEndPinsAfterMeasuring) {
    Rows rows(50, 20);
    ListState list(50, {.follow = ListFollow::End, .estimated_item_height = 10});
    list.layout(kViewport, rows.measure());
    list.scroll_to_item(0, ScrollStrategy::Top);
    EXPECT_FALSE(list.is_following());
    EXPECT_EQ(list.layout(kViewport, rows.measure()).scroll_top, 0);

    // The rows near the end are taller than guessed; the end is still the end.
    for (std::size_t i = 30; i < 50; ++i) rows.heights[i] = 45;
    list.remeasure({30, 50});
    // Index 50 is one past the last row and so means the end. The forgotten rows count with the 20
    // px mean although they are 45 px high, so an offset computed now would fall short; the end
    // has to be kept while the layout measures.
    list.scroll_to({50, 0});
    ListLayout layout = list.layout(kViewport, rows.measure());
    EXPECT_EQ(last_bottom(layout), 100);
    EXPECT_EQ(layout.items.back().index, 49u);
}

TEST(ListState, VisibleRangeWithOverdraw) {
    struct Case {
        const char* name;
        float scroll_top;
        ItemRange range;
        ItemRange visible;
        float first_top;
    };
    // 100 rows of 20 px, 100 px viewport, 50 px overdraw.
    const Case cases[] = {
        {"start", 0, {0, 8}, {0, 5}, 0},
        {"middle", 1000, {47, 58}, {50, 55}, -60},
        {"middle, between rows", 1010, {48, 58}, {50, 56}, -50},
        {"end", 1900, {92, 100}, {95, 100}, -60},
    };
    // At scroll top 1010 the viewport spans 1010..1110, which touches rows 50 to 55, hence {50,
    // 56}. With the overdraw it spans 960..1160, exactly rows 48 to 57, and the first top is 960 -
    // 1010 = -50. At 1000 the overdraw starts at 950, inside row 47, whose top is 940, so the
    // first top is -60.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows(100, 20);
        ListState list(100, {.overdraw = 50, .estimated_item_height = 20});
        list.layout(kViewport, rows.measure());
        list.scroll_by(c.scroll_top);
        // Only the second layout is to be counted. It may measure fewer rows than its range holds,
        // since those near the top are known from the first layout: the "start" case measures
        // none.
        rows.measured = 0;
        ListLayout layout = list.layout(kViewport, rows.measure());
        EXPECT_EQ(layout.range, c.range);
        EXPECT_EQ(layout.visible, c.visible);
        ASSERT_EQ(layout.items.size(), c.range.size());
        EXPECT_EQ(layout.items.front().top, c.first_top);
        EXPECT_LE(rows.measured, c.range.size()) << "only rows in view or overdraw are measured";
    }
}

TEST(ListState, ItemsMeasuredAtNoHeightAreLeftOutUntilRemeasuredWhenTheOptionsSaySo) {
    // Rows 1 to 998 are folded away: with the option only the others are
    // placed, and a folded row comes back once it is remeasured.
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipping" : "placing all");
        Rows rows(1000, 0);
        rows.heights.front() = 20;
        rows.heights.back() = 20;
        ListState list(1000, {.overdraw = 50, .estimated_item_height = 20, .skip_empty_items = skip});
        (void)list.layout(kViewport, rows.measure());
        (void)list.layout(kViewport, rows.measure());
        ListLayout layout = list.layout(kViewport, rows.measure());
        // The content is only 40 px high, so the range spans all rows with either option; skipping
        // thins out the placements, not the range.
        EXPECT_EQ(layout.range, (ItemRange{0, 1000}));
        EXPECT_EQ(layout.items.size(), skip ? 2u : 1000u);
        ASSERT_TRUE(placement_of(layout, 999));
        EXPECT_EQ(placement_of(layout, 999)->top, 20);

        rows.heights[500] = 30;
        list.remeasure({500, 501});
        rows.measured = 0;
        layout = list.layout(kViewport, rows.measure());
        // Forgetting one height leaves the zeros of the other folded rows in force: a measured
        // height of 0 is a result, not a missing one. Row 500 then takes 30 px after the first
        // row's 20, which moves row 999 down to 50.
        EXPECT_EQ(rows.measured, 1u);
        EXPECT_EQ(layout.items.size(), skip ? 3u : 1000u);
        ASSERT_TRUE(placement_of(layout, 500));
        EXPECT_EQ(placement_of(layout, 500)->top, 20);
        EXPECT_EQ(placement_of(layout, 999)->top, 50);
    }
}

TEST(ListState, EstimatesGiveWayToMeasurements) {
    Rows rows(1000, 40);
    ListState list(1000, {.estimated_item_height = 24});
    EXPECT_EQ(list.content_height(), 24'000);
    ListLayout first = list.layout(kViewport, rows.measure());
    // Three rows of 40 px cover the 100 px viewport, where the 24 px estimate would have called
    // for five. The layout therefore uses each height as it comes in rather than choosing its rows
    // beforehand.
    EXPECT_EQ(rows.measured, 3u);
    EXPECT_EQ(first.changes.measured, 3u);
    EXPECT_TRUE(first.changes.any());
    EXPECT_EQ(list.measured_height(0), 40.0f);
    EXPECT_FALSE(list.measured_height(500).has_value());
    // The estimate is now the mean of what was measured.
    EXPECT_EQ(list.estimated_item_height(), 40);
    EXPECT_EQ(list.content_height(), 40'000);

    ListLayout again = list.layout(kViewport, rows.measure());
    EXPECT_EQ(rows.measured, 3u) << "measured rows are not measured again";
    EXPECT_FALSE(again.changes.any());

    // A height reported later, say after the row's content changed.
    ListChanges changes = list.record_heights(1, {40, 70});
    EXPECT_EQ(changes.measured, 2u);
    EXPECT_EQ(changes.resized, 1u);
    EXPECT_TRUE(changes.any());
}

TEST(ListState, RemeasuringKeepsTheAnchorInPixelsOrInProportion) {
    struct Case {
        const char* name;
        ListState::AnchorOffset mode;
        float new_height;
        ListOffset anchor;
    };
    // The anchor is 5 px into a 20 px row, a quarter of it. In proportion that becomes 10 px at a
    // height of 40 and 2.5 px at 10, while the pixel mode keeps 5.
    const Case cases[] = {
        {"pixels", ListState::AnchorOffset::Pixels, 40, {50, 5}},
        {"proportional, taller", ListState::AnchorOffset::Proportional, 40, {50, 10}},
        {"proportional, shorter", ListState::AnchorOffset::Proportional, 10, {50, 2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows(100, 20);
        ListState list(100);
        list.scroll_to({50, 5});
        list.layout(kViewport, rows.measure());
        for (float& h : rows.heights) h = c.new_height;
        list.remeasure({0, 100}, c.mode);
        // The anchor is read after this layout because row 50's new height, which the share is
        // applied to, is not known before it is measured.
        list.layout(kViewport, rows.measure());
        EXPECT_EQ(list.scroll_anchor(), c.anchor);
    }
}

TEST(ListState, ANewWidthMeasuresTheRowsInViewAgain) {
    Rows rows(100, 20);
    ListState list(100);
    list.scroll_to({50, 10});
    list.layout(kViewport, rows.measure());
    rows.measured = 0;
    for (float& h : rows.heights) h = 40;  // narrower: every row wraps to two lines
    ListLayout layout = list.layout({.width = 200, .height = 100}, rows.measure());
    // A change of width keeps the anchor in proportion: 10 of 20 px becomes 20 of 40. Row 50 then
    // shows its lower 20 px and rows 51 and 52 show 40 each, which fills the 100 px with three
    // rows.
    EXPECT_EQ(rows.measured, 3u);
    EXPECT_EQ(list.scroll_anchor(), (ListOffset{50, 20}));
    EXPECT_EQ(placement_of(layout, 51)->top, 20);
    // Rows out of view keep their old height until they are laid out.
    EXPECT_EQ(list.measured_height(55), 20.0f);
}

TEST(ListState, PaddingAndBottomAlignment) {
    Rows rows(3, 20);
    ListViewport viewport{.width = 400, .height = 100, .padding_top = 8, .padding_bottom = 20};
    ListState top(3);
    ListLayout layout = top.layout(viewport, rows.measure());
    EXPECT_EQ(layout.items.front().top, 8);
    EXPECT_EQ(layout.content_height, 88);

    ListState bottom(3, {.alignment = ListAlignment::Bottom});
    layout = bottom.layout(viewport, rows.measure());
    // The three rows make 60 px and end at 80, so the first starts at 20 and the spare space lies
    // above it instead of below.
    EXPECT_EQ(last_bottom(layout), 80) << "a short list sits on the bottom padding";

    // A long list: the last row ends 20 px above the viewport's bottom.
    Rows many(30, 20);
    ListState list(30);
    list.layout(viewport, many.measure());
    list.scroll_by(10'000);
    EXPECT_EQ(list.scroll_top(), 8 + 600 + 20 - 100);
    layout = list.layout(viewport, many.measure());
    EXPECT_EQ(last_bottom(layout), 80);
}

TEST(ListState, ScrollbarDragKeepsTheContentHeightOfItsStart) {
    Rows rows(100, 20);
    for (std::size_t i = 0; i < 50; ++i) rows.heights[i] = 40;
    ListState list(100, {.follow = ListFollow::End, .estimated_item_height = 10});
    // The layout follows the end and so measures rows of 20 px only. The mean becomes 20 and the
    // content counts as 2000 px, while the true heights add up to 3000.
    list.layout(kViewport, rows.measure());
    ScrollbarMetrics bar = list.scrollbar();
    EXPECT_TRUE(bar.scrollable);
    EXPECT_EQ(bar.scroll_fraction, 1);

    list.begin_scrollbar_drag();
    float content = list.content_height();
    // Half of the 1900 px scroll range is 950, inside row 47, one of the 40 px rows. Measuring
    // there raises the mean and with it the real content height, which shows only after the drag
    // has ended.
    list.drag_scrollbar_to(0.5);
    EXPECT_FALSE(list.is_following());
    EXPECT_NEAR(list.scroll_top(), (content - 100) / 2, 1e-3);
    list.layout(kViewport, rows.measure());  // measures rows of 40 px where 20 were guessed
    EXPECT_EQ(list.content_height(), content);
    list.end_scrollbar_drag();
    EXPECT_GT(list.content_height(), content);

    list.begin_scrollbar_drag();
    list.drag_scrollbar_to(1);
    // A drag counts as a scroll by the user, so reaching the end resumes following, just as the
    // drag to the middle stopped it.
    EXPECT_TRUE(list.is_following());
    list.end_scrollbar_drag();

    ScrollbarMetrics fits = scrollbar_metrics(80, 100, 0);
    EXPECT_FALSE(fits.scrollable);
    EXPECT_EQ(fits.thumb_size, 1);
    // The thumb takes 100 / 400 = 0.25 of the track. The scroll range is 300 px, so 150 is a
    // fraction of 0.5, and the thumb starts at 0.75 * 0.5 = 0.375.
    ScrollbarMetrics half = scrollbar_metrics(400, 100, 150);
    EXPECT_EQ(half.thumb_size, 0.25f);
    EXPECT_EQ(half.scroll_fraction, 0.5f);
    EXPECT_EQ(half.thumb_start, 0.375f);
}

TEST(ListState, TheScrollHandlerHearsOfUserScrollsOnly) {
    Rows rows(100, 20);
    ListState list(100, {.follow = ListFollow::End});
    list.layout(kViewport, rows.measure());
    std::vector<ListScrollEvent> events;
    ListState handle = list;
    // The handler captures by reference, so the events and the handle must live as long as it can
    // be called. Capturing the handle by value would make the state own a handle to itself and
    // never be freed.
    list.set_scroll_handler([&](const ListScrollEvent& event) {
        events.push_back(event);
        // The state is consistent when the handler runs.
        EXPECT_EQ(handle.scroll_top(), 1900 - 40);
    });
    list.scroll_by(-40);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].following);
    // The view starts at 1860 and ends at 1960, which are the tops of rows 93 and 98; row 98 only
    // touches the edge and is not visible.
    EXPECT_EQ(events[0].visible, (ItemRange{93, 98}));

    // These two moves come from the program, and the layout after them settles the position; none
    // of the three may reach the handler.
    list.scroll_to_item(10, ScrollStrategy::Top);
    list.scroll_to_end();
    list.layout(kViewport, rows.measure());
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(list.scroll_by(25), 0) << "at the end: nothing moved, nothing to hear";
    EXPECT_EQ(events.size(), 1u);
}

TEST(ListState, BadInputFromTheMeasureAndTheWheelIsHarmless) {
    ListState list(5, {.follow = ListFollow::End});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[] = {nan, -30, std::numeric_limits<float>::infinity(), 20, 0};
    ListLayout layout = list.layout(kViewport, [&](std::size_t i) { return bad[i]; });
    // NaN, a negative and an infinite height each count as 0, so only the 20 px row adds to the
    // content. One bad value let through would spoil every sum it is part of.
    EXPECT_EQ(layout.content_height, 20);
    EXPECT_EQ(list.scroll_by(nan), 0);
    EXPECT_EQ(list.scroll_top(), 0);
    list.drag_scrollbar_to(nan);
    EXPECT_TRUE(std::isfinite(list.scroll_top()));

    // An empty list lays out nothing and keeps its place at the top.
    ListState empty(0);
    // With no items there is nothing to measure, so any call of this callback is a failure. The
    // calls below pass indexes and ranges past the end of the empty list, which must leave it
    // untouched.
    layout = empty.layout(kViewport, [](std::size_t) -> float {
        ADD_FAILURE();
        return 0;
    });
    EXPECT_TRUE(layout.items.empty());
    empty.scroll_to_item(0, ScrollStrategy::Center);
    empty.remeasure({0, 10});
    empty.splice({3, 9}, 0);
    EXPECT_EQ(empty.scroll_top(), 0);
}

TEST(ListState, ResetStartsAfreshAtTheTopOrTheFollowedEnd) {
    Rows rows(100, 20);
    ListState list(100);
    list.layout(kViewport, rows.measure());
    list.scroll_by(500);
    list.reset(40);
    EXPECT_EQ(list.item_count(), 40u);
    EXPECT_EQ(list.scroll_top(), 0);
    EXPECT_FALSE(list.measured_height(0).has_value());
    EXPECT_EQ(list.estimated_item_height(), 20) << "the last mean is still the best guess";

    ListState followed(100, {.follow = ListFollow::End});
    followed.layout(kViewport, rows.measure());
    // Scrolling up ends following, so the check after the reset shows that `reset` itself turns it
    // on again.
    followed.scroll_by(-500);
    followed.reset(60);
    EXPECT_TRUE(followed.is_following());
    ListLayout layout = followed.layout(kViewport, rows.measure());
    EXPECT_EQ(layout.items.back().index, 59u);
    EXPECT_EQ(last_bottom(layout), 100);
}

TEST(ListState, TenThousandItemsScrolledEndToEnd) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, 9);
    Rows rows(10'000, 0);
    // About one row in ten has no height; the others are 16 to 88 px in steps of 8. Whole numbers
    // keep the sums exact enough for the narrow tolerances below.
    for (float& h : rows.heights) h = pick(rng) == 0 ? 0.0f : static_cast<float>(16 + 8 * pick(rng));
    // Row 5000 must not be empty, because the jump at the end of the test expects it as the
    // anchor, and an empty row takes up no space at the viewport's top.
    rows.heights[5000] = 40;
    ListState list(10'000, {.overdraw = 200});
    ListViewport viewport{.width = 600, .height = 700};

    // Down the whole list in wheel steps: every frame covers its viewport
    // with rows that touch, and each row is measured once.
    std::size_t frames = 0;
    for (;;) {
        ListLayout layout = list.layout(viewport, rows.measure());
        ++frames;
        ASSERT_FALSE(layout.items.empty());
        for (std::size_t i = 1; i < layout.items.size(); ++i) {
            ASSERT_EQ(layout.items[i].index, layout.items[i - 1].index + 1);
            ASSERT_NEAR(layout.items[i].top, layout.items[i - 1].top + layout.items[i - 1].height, 1e-2);
            ASSERT_EQ(layout.items[i].height, rows.heights[layout.items[i].index]);
        }
        // The first placed row must reach the top of the 200 px overdraw. Near the start there is
        // less content above: at a scroll top of 97 the bound becomes -200 + 103 = -97, the
        // content's own top.
        ASSERT_LE(layout.items.front().top, -200 + 1e-2 + (layout.scroll_top < 200 ? 200 - layout.scroll_top : 0));
        ASSERT_GE(last_bottom(layout), 700 - 1e-2);
        // A scroll that moves nothing means the end is reached; this is the loop's only regular
        // way out.
        if (list.scroll_by(97) == 0) break;
    }
    EXPECT_GT(frames, 1000u);
    // Equal counts mean that no row was measured twice, the empty ones included, although
    // consecutive frames overlap by most of their rows.
    EXPECT_EQ(rows.measured, rows.heights.size());
    EXPECT_TRUE(list.is_at_end());

    double sum = 0;
    for (std::size_t i = 0; i < rows.heights.size(); ++i) {
        ASSERT_NEAR(list.item_top(i), sum, 0.5);
        sum += rows.heights[i];
    }
    EXPECT_NEAR(list.content_height(), sum, 0.5);

    // A jump into the middle, a splice above the reader, and back.
    list.scroll_to_item(5000, ScrollStrategy::Top);
    list.layout(viewport, rows.measure());
    list.splice({100, 2000}, 10);
    rows.splice({100, 2000}, 10, 30);
    ListLayout layout = list.layout(viewport, rows.measure());
    // The splice removes 1900 rows above the reader and adds 10, so the anchor's index drops by
    // 1890 to 3110 while its row stays at the viewport's top.
    EXPECT_EQ(list.scroll_anchor().item, 5000u - 1890u);
    EXPECT_EQ(placement_of(layout, 5000 - 1890)->top, 0);
}

}  // namespace
}  // namespace gui
