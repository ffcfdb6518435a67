/*
 * Checks when a transcript list sticks to its end and when it leaves the position to the user. A
 * fake list with rows of fixed height stands in for the real one, and its state is shared with the
 * test, which sets the position and reads back what the model asked for. Actions go through run,
 * which updates the model and lets the app settle, so the count of notifications is current
 * afterwards. The age of a user's scroll is set by advancing the app's clock.
 */
#include "agent/cli_sessions/transcript_scroll.h"

#include <gtest/gtest.h>

#include "runtime/test_app.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

// A list with a viewport: item heights of 100 px, a position in px from the
// top, and what the scroll model asked of it.
struct FakeList final : TranscriptList {
    // Kept apart from the list because the model takes ownership of the list, while the test still
    // needs to reach these values.
    struct State {
        std::size_t count = 10;
        float viewport = 300;
        float scroll_top = 700;  // at the end
        bool following = false;
        std::vector<std::pair<std::size_t, std::size_t>> remeasured;
        std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> spliced;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    std::size_t item_count() const override { return state->count; }
    // With 10 rows and the top at 651, this is 1000 - 300 - 651 = 49. It stops at zero when the
    // rows do not fill the viewport.
    float distance_to_end() const override {
        return std::max(0.0f, static_cast<float>(state->count) * 100 - state->viewport - state->scroll_top);
    }
    bool follows_end() const override { return state->following; }
    void follow_end() override {
        state->following = true;
        state->scroll_top = std::max(0.0f, static_cast<float>(state->count) * 100 - state->viewport);
    }
    void remeasure(std::size_t start, std::size_t end) override { state->remeasured.emplace_back(start, end); }
    // The subtraction is unsigned and relies on start <= old_end <= count, which the model has to
    // ensure before it calls.
    void splice(std::size_t start, std::size_t old_end, std::size_t count) override {
        state->spliced.emplace_back(start, old_end, count);
        state->count = state->count - (old_end - start) + count;
        // A following list moves to the new end by itself; otherwise the position stays where it
        // was.
        if (state->following) follow_end();
    }
};

class Scroll : public ::testing::Test {
protected:
    runtime::TestApp app;
    // Must be declared before scroll, whose initialiser assigns it; declared later, it would be
    // initialised only after that assignment.
    std::shared_ptr<FakeList::State> list;
    runtime::Entity<TranscriptScroll> scroll = app.new_entity<TranscriptScroll>([this] {
        auto fake = std::make_unique<FakeList>();
        // The state is taken before the list is moved into the model.
        list = fake->state;
        return TranscriptScroll(std::move(fake));
    });
    int notified = 0;
    runtime::Subscription watch = app.observe(scroll, [this](runtime::App&) { ++notified; });

    template <class F>
    void run(F&& f) {
        scroll.update(app, [&](TranscriptScroll& s, runtime::Context<TranscriptScroll>& cx) { f(s, cx); });
        app.run_until_idle();
    }
    // Acts as a real scroll does: the list has moved and stopped following by the time the model
    // is told.
    void user_scrolls_to(float top) {
        list->scroll_top = top;
        list->following = false;
        run([](TranscriptScroll& s, auto& cx) { s.note_user_scroll(cx); });
    }
    bool away() const { return scroll.read(app).away_from_end(); }
};

TEST_F(Scroll, a_user_scroll_is_away_from_the_end_past_48_px_and_notifies_on_change_only) {
    user_scrolls_to(660);  // 40 px above the end
    EXPECT_FALSE(away());
    EXPECT_EQ(notified, 0);
    user_scrolls_to(651);  // 49 px
    EXPECT_TRUE(away());
    EXPECT_EQ(notified, 1);
    user_scrolls_to(300);
    EXPECT_TRUE(away());
    EXPECT_EQ(notified, 1);
    // Following the end is never away from it.
    list->following = true;
    // The position is still 400 px above the end, yet following decides.
    run([](TranscriptScroll& s, auto& cx) { s.note_user_scroll(cx); });
    EXPECT_FALSE(away());
    EXPECT_EQ(notified, 2);
}

TEST_F(Scroll, new_entries_follow_the_end_unless_the_user_scrolled_up_or_just_now) {
    // Near the end and not scrolled lately: the list follows through a splice.
    list->scroll_top = 670;
    run([](TranscriptScroll& s, auto& cx) { s.splice(10, 10, 2, cx); });
    EXPECT_TRUE(list->following);
    // 30 px from the end counts as near. Two more rows make 12, so the end moves to 1200 - 300 =
    // 900.
    EXPECT_FLOAT_EQ(list->scroll_top, 900);
    EXPECT_EQ(notified, 1);

    // 300 ms after a scroll by the user near the end, the position stays.
    user_scrolls_to(880);
    app.advance_clock(300ms);
    run([](TranscriptScroll& s, auto& cx) { s.splice(12, 12, 1, cx); });
    EXPECT_FALSE(list->following);
    EXPECT_FLOAT_EQ(list->scroll_top, 880);

    // Once the scroll is 400 ms old, it sticks again; scrolled up far, it never does.
    user_scrolls_to(990);
    app.advance_clock(400ms);
    // A change of row heights sticks to the end by the same rule as new rows.
    run([](TranscriptScroll& s, auto& cx) { s.remeasure(12, 13, cx); });
    EXPECT_TRUE(list->following);
    user_scrolls_to(100);
    app.advance_clock(5s);
    run([](TranscriptScroll& s, auto& cx) { s.splice(13, 13, 1, cx); });
    EXPECT_FALSE(list->following);
    // 900 px above the end, even five seconds without scrolling do not bring the list back.
    EXPECT_FLOAT_EQ(list->scroll_top, 100);
}

TEST_F(Scroll, ranges_outside_the_list_change_nothing) {
    run([](TranscriptScroll& s, auto& cx) { s.remeasure(8, 40, cx); });
    // The end of a remeasured range is cut to the row count, so 8 to 40 becomes 8 to 10.
    EXPECT_EQ(list->remeasured, (std::vector<std::pair<std::size_t, std::size_t>>{{8, 10}}));
    // After that cut the first range has no rows, and the second is empty as given. A splice is
    // not cut to fit: one reaching past the last row, or with its end before its start, is refused
    // whole, since the caller's idea of the list no longer matches.
    run([](TranscriptScroll& s, auto& cx) {
        s.remeasure(10, 12, cx);
        s.remeasure(5, 5, cx);
        s.splice(4, 11, 1, cx);
        s.splice(6, 5, 1, cx);
    });
    EXPECT_EQ(list->remeasured.size(), 1u);
    EXPECT_TRUE(list->spliced.empty());
    // The one notification belongs to the valid remeasure above.
    EXPECT_EQ(notified, 1);
    run([](TranscriptScroll& s, auto& cx) { s.splice(4, 10, 1, cx); });
    // An end equal to the row count is allowed: 10 - 6 + 1 = 5.
    EXPECT_EQ(list->count, 5u);
}

TEST_F(Scroll, jumping_to_the_end_follows_it_and_forgets_the_user_scroll) {
    user_scrolls_to(0);
    // Scrolling to the top has already notified once, so the count starts again for the jump
    // alone.
    notified = 0;
    run([](TranscriptScroll& s, auto& cx) { s.jump_to_end(cx); });
    EXPECT_TRUE(list->following);
    EXPECT_FLOAT_EQ(list->scroll_top, 700);
    // With the scroll forgotten, entries that arrive right after the jump are not held back by the
    // 400 ms wait.
    EXPECT_FALSE(scroll.read(app).last_user_scroll());
    EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace agent
