/*
 * Drives the list elements through view entities drawn in headless test windows, and checks which
 * rows exist and where they land. Each view owns its scroll state and hands it to the list on
 * every render, so a test changes that state inside the entity's update, calls notify, draws again
 * and then reads bounds by row id. Expected positions follow from fixed row heights and window
 * sizes.
 */
#include <gtest/gtest.h>

#include "gui/list_element.h"
#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// A transcript-like model: rows of given heights in a list state it owns.
struct Rows {
    // Indexed by list item without a bounds check, so its length must match the item count held in
    // the state.
    std::vector<float> heights;
    ListState state;
    // Counts row callback runs over all frames; nothing resets it.
    int rendered = 0;
    Element render(Window&, runtime::Context<Rows>&) {
        return div().flex_col().size_full().child(
            list(
                state,
                [this](std::size_t i, Window&, runtime::App&) {
                    ++rendered;
                    return div().id("row-" + std::to_string(i)).h(px(heights[i])).bg(i % 2 ? Qt::white : Qt::lightGray);
                })
                .id("rows")
                .flex_1());
    }
};

runtime::Entity<Rows> make_rows(runtime::App& app, std::size_t count, ListOptions options) {
    return app.new_entity<Rows>([&] {
        Rows r{std::vector<float>(count, 30.0f), ListState(count, options), 0};
        return r;
    });
}

TEST(ListElement, RendersOnlyRowsInViewAndScrollsToAnItem) {
    runtime::TestApp app;
    auto rows = make_rows(app, 1000, {});
    testing::TestWindow w(app, rows, {300, 200});
    EXPECT_TRUE(w.exists("row-0"));
    EXPECT_TRUE(w.exists("row-6"));
    // 200 / 30 is 6.67, so row 6 (180 to 210) is cut by the bottom edge and row 7 starts below it.
    EXPECT_FALSE(w.exists("row-7"));
    EXPECT_LT(rows.read(app).rendered, 20);

    rows.update(app, [](Rows& r, runtime::Context<Rows>& cx) {
        r.state.scroll_to_item(500, ScrollStrategy::Top);
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.bounds("row-500").top(), w.bounds("rows").top());
    w.scroll("rows", {0, -45});
    // Row 501 sat 30 below the top; scrolling by 45 leaves it at 30 - 45 = -15, with row 500
    // wholly out of view.
    EXPECT_EQ(w.bounds("row-501").top(), w.bounds("rows").top() - 15);
}

TEST(ListElement, AListMadeToOpenSoonerLaysOutItsOverdrawInTheFrameAfterItsFirst) {
    runtime::TestApp app;
    auto rows = make_rows(app, 100, {.follow = ListFollow::End, .overdraw = 100, .overdraw_after_first_frame = true});
    WindowOptions options;
    options.size = {300, 200};
    options.headless = true;
    Window window(app, AnyView(rows), options);
    window.draw_frame();
    // Rows 94 to 99 are in view; 90 to 93 lie in the overdraw above them.
    EXPECT_TRUE(window.frame().find("row-99") && window.frame().find("row-94"));
    // The 100 rows are 3000 tall, so the view starts at 2800 and the overdraw at 2700. Row 91
    // (2730 to 2760) is in the overdraw alone.
    EXPECT_FALSE(window.frame().find("row-91"));
    // No second draw_frame is called: the frame with the overdraw has to come from work the app
    // still has queued.
    app.run_until_idle();
    EXPECT_TRUE(window.frame().find("row-91") && window.frame().find("row-99"));
    EXPECT_EQ(window.frame().find("row-99")->bounds.bottom(), window.frame().find("rows")->bounds.bottom());
}

TEST(ListElement, KeepsItsAnchorWhenRowsAboveGrow) {
    runtime::TestApp app;
    auto rows = make_rows(app, 100, {.overdraw = 100});
    testing::TestWindow w(app, rows, {300, 200});
    rows.update(app, [](Rows& r, runtime::Context<Rows>& cx) {
        r.state.scroll_to_item(50, ScrollStrategy::Top);
        cx.notify();
    });
    w.draw();
    const double top = w.bounds("row-50").top();
    // Row 48, above the anchor and inside the overdraw, doubles its height.
    rows.update(app, [](Rows& r, runtime::Context<Rows>& cx) {
        r.heights[48] = 60;
        // The state can't see the new height by itself. The range is half-open, so this covers row
        // 48 alone.
        r.state.remeasure({48, 49});
        cx.notify();
    });
    w.draw();
    // The extra 30 pixels go upwards: row 48 now spans 90 to 30 above the anchor, still within the
    // overdraw of 100, so its height can be read.
    EXPECT_EQ(w.bounds("row-50").top(), top);
    EXPECT_EQ(w.bounds("row-48").height(), 60);
}

TEST(ListElement, FollowsTheEndWhileRowsStreamIn) {
    runtime::TestApp app;
    auto rows = make_rows(app, 20, {.follow = ListFollow::End});
    testing::TestWindow w(app, rows, {300, 200});
    EXPECT_EQ(w.bounds("row-19").bottom(), w.bounds("rows").bottom());
    for (int i = 0; i < 3; ++i) {
        rows.update(app, [](Rows& r, runtime::Context<Rows>& cx) {
            r.heights.push_back(45);
            // The row is pushed first, so size - 1 is the old end: the first pass replaces the
            // empty range {20, 20} with one item.
            r.state.splice({r.heights.size() - 1, r.heights.size() - 1}, 1);
            cx.notify();
        });
        w.draw();
    }
    EXPECT_EQ(w.bounds("row-22").bottom(), w.bounds("rows").bottom());
    EXPECT_TRUE(rows.read(app).state.is_following());
}

struct Uniform {
    UniformListState state;
    Element render(Window&, runtime::Context<Uniform>&) {
        return div().flex_col().size_full().child(
            uniform_list(
                state, 100000,
                [](std::size_t i, Window&, runtime::App&) {
                    return div().id("u-" + std::to_string(i)).h(px(20)).child(text("Row " + std::to_string(i)));
                })
                .id("uniform")
                .flex_1());
    }
};

TEST(ListElement, UniformListDrawsAHundredThousandRowsByArithmetic) {
    runtime::TestApp app;
    auto v = app.new_entity<Uniform>();
    testing::TestWindow w(app, v, {300, 100});
    EXPECT_TRUE(w.exists("u-4"));
    // Rows 0 to 4 fill the 100 pixels exactly; row 5 would start on the bottom edge and is left
    // out.
    EXPECT_FALSE(w.exists("u-5"));
    v.update(app, [](Uniform& u, runtime::Context<Uniform>& cx) {
        // The target lies below the view, so the nearest scroll puts it against the bottom edge,
        // not the top.
        u.state.scroll_to_item(99999, ScrollStrategy::Nearest);
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("u-99999"), "Row 99999");
    EXPECT_EQ(w.bounds("u-99999").bottom(), w.bounds("uniform").bottom());
    // The first row, laid out only to measure the rows, is not left where it was drawn before.
    EXPECT_FALSE(w.exists("u-0") && w.bounds("u-0").intersects(w.bounds("uniform")));
}

}  // namespace
}  // namespace gui::tests
