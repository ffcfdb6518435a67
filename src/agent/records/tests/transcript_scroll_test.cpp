/*
 * Runs TranscriptScroll against a list that is laid out by hand, with rows whose heights the test
 * sets. It starts with 20 rows of 100 px in a 300 px view, so the end lies at a scroll top of
 * 1700. The helpers make a change, let deferred work and notifications run, then lay out a frame;
 * distances and anchors are read after that frame, when the new heights count. Time moves only by
 * `advance_clock`, which makes the quiet period after a user's scroll exact.
 */
#include "agent/records/transcript_scroll.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/test_app.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

// A transcript of rows 100 px high in a viewport of 300 px, laid out as the
// list element would lay it out in each frame.
class Scroll : public ::testing::Test {
protected:
    runtime::TestApp app;
    // Stands for the drawn rows and must have as many items as the list: a layout that asks for a
    // row beyond it throws.
    std::vector<float> heights = std::vector<float>(20, 100);
    runtime::Entity<TranscriptScroll> scroll = TranscriptScroll::create(app, heights.size());
    int notified = 0;
    runtime::Subscription watch = app.observe(scroll, [this](runtime::App&) { ++notified; });

    // Lays out once before a test starts, so that the list has measured rows to give distances
    // from.
    Scroll() { frame(); }

    gui::ListLayout frame() {
        // The copy works on the same list as the model: what is scrolled or laid out here is what
        // `model()` reports later.
        gui::ListState list = scroll.read(app).list();
        return list.layout({.width = 400, .height = 300}, [this](std::size_t i) { return heights.at(i); });
    }
    template <class F>
    void run(F&& f) {
        scroll.update(app, [&](TranscriptScroll& s, TranscriptScroll::Cx& cx) { f(s, cx); });
        app.run_until_idle();
        frame();
    }
    // The wheel, as the list element hands it on, and the deferred report.
    void wheel(float delta) {
        gui::ListState list = scroll.read(app).list();
        (void)list.scroll_by(delta);
        // The scroll handler only defers its report, so the model learns of the scroll here and
        // not in `scroll_by`.
        app.run_until_idle();
        frame();
    }
    void append(float height) {
        // The height comes first, because the frame at the end of `run` already asks for the new
        // row.
        heights.push_back(height);
        run([](TranscriptScroll& s, auto& cx) { s.entry_appended(cx); });
    }
    void grow_last(float by) {
        heights.back() += by;
        const std::size_t last = heights.size() - 1;
        run([last](TranscriptScroll& s, auto& cx) { s.remeasure(last, last + 1, cx); });
    }
    const TranscriptScroll& model() { return scroll.read(app); }
};

TEST_F(Scroll, a_transcript_made_for_many_entries_shows_the_end_without_the_jump_control) {
    EXPECT_TRUE(model().list().is_following());
    EXPECT_EQ(model().distance_from_end(), 0);
    EXPECT_FALSE(model().wants_jump());
    EXPECT_FALSE(model().show_jump());
}

TEST_F(Scroll, a_streaming_reply_keeps_the_end_of_its_growing_row_in_view) {
    append(40);
    for (int i = 0; i < 5; ++i) {
        // Takes the row from 40 to 640 px, more than twice the view, so keeping its top in view
        // would not be enough.
        grow_last(120);
        EXPECT_EQ(model().distance_from_end(), 0) << "after growth " << i;
    }
    EXPECT_TRUE(model().list().is_following());
}

TEST_F(Scroll, scrolling_up_stops_following_offers_the_jump_and_new_rows_do_not_move_the_view) {
    // Moves the top from 1700 to 1400, which is 300 px from the end and well past the 48 px that
    // count as near.
    wheel(-300);
    EXPECT_FALSE(model().list().is_following());
    EXPECT_TRUE(model().show_jump());
    EXPECT_EQ(notified, 1) << "the jump's answer changed once";
    const gui::ListOffset anchor = model().list().scroll_anchor();
    // Ends the quiet period, so that distance alone keeps the view from following.
    app.advance_clock(1s);
    append(100);
    grow_last(300);
    EXPECT_EQ(model().list().scroll_anchor(), anchor);
    EXPECT_GT(model().distance_from_end(), 300);
    EXPECT_TRUE(model().wants_jump());
}

TEST_F(Scroll, a_row_that_grows_above_the_reader_moves_nothing_on_screen) {
    // Puts the top at 900, the start of row 9, with row 3 well above it.
    wheel(-800);
    const gui::ListOffset anchor = model().list().scroll_anchor();
    heights[3] = 500;  // a tool run far above opens
    run([](TranscriptScroll& s, auto& cx) { s.remeasure(3, 4, cx); });
    EXPECT_EQ(model().list().scroll_anchor(), anchor);
    EXPECT_FALSE(model().list().is_following());
}

TEST_F(Scroll, back_near_the_end_it_follows_again_once_the_user_has_been_still_for_400_ms) {
    wheel(-300);
    wheel(270);  // 30 px from the end
    EXPECT_FALSE(model().show_jump());
    EXPECT_FALSE(model().list().is_following());
    app.advance_clock(200ms);
    run([](TranscriptScroll& s, auto& cx) { s.remeasure(0, 1, cx); });
    EXPECT_FALSE(model().list().is_following()) << "the user scrolled 200 ms ago";
    app.advance_clock(200ms);
    // Exactly 400 ms have now passed, which is enough. Nearness is judged before the growth, at 30
    // px; judged afterwards it would be 80 px and the view would stay behind.
    grow_last(50);
    EXPECT_TRUE(model().list().is_following());
    EXPECT_EQ(model().distance_from_end(), 0);
}

TEST_F(Scroll, the_near_end_distance_is_inclusive) {
    struct Case {
        float up;
        bool jump;
        bool follows_after_change;
    };
    for (const Case& c : {Case{48, false, true}, Case{48.5f, true, false}}) {
        SCOPED_TRACE(c.up);
        // Brings each case back to the end and clears the last scroll, so the second does not
        // start from where the first stopped.
        run([](TranscriptScroll& s, auto& cx) { s.jump_to_latest(cx); });
        wheel(-c.up);
        EXPECT_EQ(model().distance_from_end(), c.up);
        EXPECT_EQ(model().wants_jump(), c.jump);
        app.advance_clock(1s);
        run([](TranscriptScroll& s, auto& cx) { s.remeasure(0, 1, cx); });
        EXPECT_EQ(model().list().is_following(), c.follows_after_change);
    }
}

TEST_F(Scroll, jumping_to_an_entry_and_to_the_latest) {
    run([](TranscriptScroll& s, auto& cx) { s.scroll_to_entry(99, cx); });
    EXPECT_TRUE(model().list().is_following()) << "past the end does nothing";

    run([](TranscriptScroll& s, auto& cx) { s.scroll_to_entry(4, cx); });
    EXPECT_FALSE(model().list().is_following());
    EXPECT_EQ(model().list().scroll_anchor(), (gui::ListOffset{4, 0}));
    // Four rows of 100 px lie above row 4.
    EXPECT_EQ(model().list().scroll_top(), 400);

    // Gives the model a user scroll to forget, which the jump must do.
    wheel(-50);
    ASSERT_TRUE(model().last_user_scroll());
    run([](TranscriptScroll& s, auto& cx) { s.jump_to_latest(cx); });
    EXPECT_FALSE(model().last_user_scroll());
    EXPECT_TRUE(model().list().is_following());
    EXPECT_EQ(model().distance_from_end(), 0);
}

TEST_F(Scroll, replacing_rows_out_of_step_with_the_list_changes_nothing) {
    const int before = notified;
    // The three calls are an end past the 20 rows, a range that runs backwards, and a range wholly
    // past the end.
    run([](TranscriptScroll& s, auto& cx) { s.replace_rows(5, 40, 1, cx); });
    run([](TranscriptScroll& s, auto& cx) { s.replace_rows(6, 5, 1, cx); });
    run([](TranscriptScroll& s, auto& cx) { s.remeasure(30, 40, cx); });
    EXPECT_EQ(notified, before);
    EXPECT_EQ(model().row_count(), 20u);

    // Rows 7 to 19 give way to one, 20 - 13 + 1 = 8, and the heights must match before the frame
    // in `run`.
    heights.resize(7);
    heights.push_back(100);
    run([](TranscriptScroll& s, auto& cx) { s.replace_rows(7, 20, 1, cx); });
    EXPECT_EQ(model().row_count(), 8u);
}

TEST_F(Scroll, a_new_view_mode_keeps_the_row_being_read_at_the_same_relative_place) {
    run([](TranscriptScroll& s, auto& cx) { s.scroll_to_entry(6, cx); });
    wheel(50);  // half-way into row 6
    ASSERT_EQ(model().list().scroll_anchor(), (gui::ListOffset{6, 50}));
    for (float& h : heights) h = 200;
    run([](TranscriptScroll& s, auto& cx) { s.remeasure_all(cx); });
    EXPECT_EQ(model().list().scroll_anchor().item, 6u);
    // The offset was 50 of 100 px and becomes 100 of 200, below six rows of 200 px.
    EXPECT_EQ(model().list().scroll_top(), 6 * 200 + 100);
}

}  // namespace
}  // namespace agent
