/*
 * Checks the state behind a view of a large file, with no window or file needed. Scrolling, wheel,
 * scrollbar and keys share one top row, which is clamped to a last top that depends on the row
 * count; scrolling there turns following on and leaving it turns it off. Calls often run in
 * sequence on one state, so later expectations rest on what earlier ones left. The texts and the
 * thumb are computed from plain numbers.
 */
#include "editing/large/view_state.h"

#include <gtest/gtest.h>

namespace editing::large {
namespace {

constexpr std::uint64_t k_total = 1000;

ViewState with_rows(std::uint64_t rows) {
    ViewState state;
    state.rows = rows;
    return state;
}

TEST(ViewState, scrolling_stops_at_the_last_top_and_follows_only_there) {
    ViewState state = with_rows(10);
    // 1000 - 10 + 1 = 991: at the last top the final line is in view with one row left free below
    // it.
    EXPECT_EQ(state.max_top(k_total), 991u);
    // Five lines fit in ten rows; the subtraction must stop at 0 and not wrap.
    EXPECT_EQ(with_rows(10).max_top(5), 0u);
    state.follow = true;
    EXPECT_TRUE(state.scroll_to(5000, k_total));
    EXPECT_EQ(state.top, 991u);
    EXPECT_TRUE(state.follow);
    EXPECT_FALSE(state.scroll_to(991, k_total));  // unchanged: nothing happens
    EXPECT_TRUE(state.scroll_to(10, k_total));
    EXPECT_FALSE(state.follow);
    state.toggle_follow(k_total);
    EXPECT_TRUE(state.follow);
    EXPECT_EQ(state.top, 991u);
    state.toggle_follow(k_total);
    EXPECT_FALSE(state.follow);
}

TEST(ViewState, the_wheel_turns_pixels_into_lines_and_characters) {
    ViewState state = with_rows(10);
    state.top = 100;
    EXPECT_FALSE(state.wheel(0, -15, false, k_total));  // less than a row
    EXPECT_TRUE(state.wheel(0, -30, false, k_total));   // 45 px: two rows down, 5 px kept
    EXPECT_EQ(state.top, 102u);
    EXPECT_FLOAT_EQ(state.wheel_rest_y, -5);
    // A row is 20 px, so this is about 199 rows up from 102, once the 5 px left over are taken
    // off.
    EXPECT_TRUE(state.wheel(0, 20 * 200, false, k_total));
    EXPECT_EQ(state.top, 0u);  // saturates at the start
    EXPECT_TRUE(state.wheel(0, -20 * 5000, false, k_total));
    EXPECT_TRUE(state.follow);  // down to the end follows it
    // Shift turns the vertical delta sideways; the column stays within 0..4096.
    EXPECT_TRUE(state.wheel(0, -7.8f * 3, true, k_total));
    EXPECT_EQ(state.column, 3u);
    EXPECT_TRUE(state.wheel(100, 0, false, k_total));
    // A character is 7.8 px wide, so 100 px is about 12 columns to the left, more than the 3 there
    // are.
    EXPECT_EQ(state.column, 0u);
    EXPECT_TRUE(state.wheel(-7.8f * 5000, 0, false, k_total));
    EXPECT_EQ(state.column, 4096u);
}

TEST(ViewState, the_scrollbar_jumps_drags_and_lets_go) {
    ViewState state = with_rows(10);
    EXPECT_FALSE(state.scroll_to_fraction(50, std::nullopt, k_total));  // not laid out yet
    const Track track{100, 200};
    // The track starts at 100 and is 200 long, so 200 lies halfway down it.
    EXPECT_TRUE(state.press_scrollbar(200, track, k_total));
    EXPECT_EQ(state.top, 496u);  // halfway: round(0.5 x 991)
    // 400 is beyond the track's end at 300, so the drag stops at the last top.
    EXPECT_TRUE(state.move_pointer(400, true, track, k_total));
    EXPECT_EQ(state.top, 991u);
    EXPECT_TRUE(state.follow);
    EXPECT_TRUE(state.release_pointer());
    EXPECT_FALSE(state.dragging_scrollbar);
    EXPECT_FALSE(state.move_pointer(100, true, track, k_total));  // no drag, no scroll
    EXPECT_EQ(state.top, 991u);
    // A move without the button, after a release outside the window, ends the drag.
    state.press_scrollbar(100, track, k_total);
    // The result is true because the drag ended, which is a change too.
    EXPECT_TRUE(state.move_pointer(150, false, track, k_total));
    EXPECT_FALSE(state.dragging_scrollbar);
}

TEST(ViewState, rows_follow_the_height_and_selection_extends_with_shift) {
    ViewState state = with_rows(40);
    state.top = 995;
    // 205 / 20 gives 10 whole rows. With those the last top is 991, so a top of 995 is pulled
    // back.
    EXPECT_TRUE(state.set_rows_from_height(205, k_total));
    EXPECT_EQ(state.rows, 10u);
    EXPECT_EQ(state.top, 991u);
    EXPECT_FALSE(state.set_rows_from_height(210, k_total));
    EXPECT_TRUE(state.set_rows_from_height(3, k_total));
    EXPECT_EQ(state.rows, 1u);

    state.press_row(7, true);  // Shift without a selection starts one
    EXPECT_EQ(state.anchor, 7u);
    state.press_row(12, true);
    EXPECT_EQ(state.anchor, 7u);
    EXPECT_EQ(state.head, 12u);
    state.press_row(3, false);
    EXPECT_EQ(state.anchor, 3u);
}

TEST(ViewStateTexts, sizes_digits_status_and_thumb) {
    EXPECT_EQ(group_digits(1234567), "1,234,567");
    EXPECT_EQ(group_digits(999), "999");
    EXPECT_EQ(group_digits(0), "0");
    // A unit is kept while the value before rounding is below 1024 of it.
    const std::pair<std::uint64_t, std::string_view> sizes[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1'048'575, "1024.0 KB"},
        {1'048'576, "1.0 MB"},
        {1536 * 1024, "1.5 MB"},
        {3ull << 30, "3.0 GB"},
        {1ull << 50, "1024.0 TB"},
        {3ULL << 50, "3072.0 TB"},
    };
    // 1'048'575 bytes are 1023.999 KB, which stays in KB and rounds to "1024.0 KB". TB is the
    // largest unit, so 1 << 50 bytes read as 1024 of them.
    for (const auto& [bytes, label] : sizes) EXPECT_EQ(format_size(bytes), label) << bytes;
    EXPECT_EQ(status_text(1536ULL << 20, 12'345'678, 0, false), "1.5 GB · 12,345,678 lines");
    EXPECT_EQ(status_text(1000, 5'120'000, 420, true), "1000 B · counting lines… 42% (5,120,000 so far)");
    EXPECT_EQ(scrollbar_thumb(0, 40, 39, 400), std::nullopt);
    // The share would be 40 / 1000 x 400 = 16 px, which is raised to 24. At the last top, 961, the
    // thumb ends where the track does: 400 - 24 = 376.
    const auto thumb = scrollbar_thumb(961, 40, 1000, 400);
    ASSERT_TRUE(thumb);
    EXPECT_FLOAT_EQ(thumb->height, 24);  // never thinner than 24 px
    EXPECT_FLOAT_EQ(thumb->top, 376);
}

}  // namespace
}  // namespace editing::large

namespace editing::large {
namespace {

TEST(ViewStateKeys, navigation_selection_and_focus) {
    using Action = KeyOutcome::Action;
    struct Case {
        const char* key;
        bool secondary;
        std::uint64_t top;  // afterwards, from 500 with 10 rows
        bool follow;
    };
    // A page is 8 lines with 10 rows, so two stay in view: 500 goes to 492 or 508.
    const Case cases[] = {
        {"up", false, 499, false},     {"up", true, 0, false},          {"down", false, 501, false},
        {"down", true, 991, true},     {"home", false, 0, false},       {"end", false, 991, true},
        {"pageup", false, 492, false}, {"pagedown", false, 508, false}, {"space", false, 508, false},
    };
    for (const Case& c : cases) {
        ViewState state;
        state.rows = 10;
        state.top = 500;
        // Set although the top isn't at the end, so each false in the table shows the key
        // switching it off.
        state.follow = true;
        const KeyOutcome outcome = state.key(c.key, c.secondary, true, 1000);
        EXPECT_TRUE(outcome.stop_propagation) << c.key;
        EXPECT_EQ(state.top, c.top) << c.key;
        EXPECT_EQ(state.follow, c.follow) << c.key;
    }
    ViewState state;
    EXPECT_EQ(state.key("f", true, false, 10).action, Action::FocusFind);  // also from an input
    EXPECT_EQ(state.key("g", true, false, 10).action, Action::FocusLine);
    EXPECT_EQ(state.key("c", true, false, 10), KeyOutcome{});  // only with the view focused
    EXPECT_EQ(state.key("c", true, true, 10).action, Action::Copy);
    EXPECT_EQ(state.key("down", false, false, 10), KeyOutcome{});
    EXPECT_EQ(state.key("left", false, true, 10), KeyOutcome{});
    // With no lines, total - 1 would wrap; the head has to stay at 0.
    state.key("a", true, true, 0);
    EXPECT_TRUE(state.has_selection);
    EXPECT_EQ(state.head, 0u);
    state.key("a", true, true, 1000);
    EXPECT_EQ(state.anchor, 0u);
    EXPECT_EQ(state.head, 999u);
}

}  // namespace
}  // namespace editing::large

namespace editing::large {
namespace {

TEST(ViewStateMessages, a_match_is_selected_and_brought_a_third_down) {
    ViewState state;
    state.rows = 30;
    // Rows count from zero, the message from one. The top goes to 500 - 30 / 3 = 490.
    EXPECT_EQ(state.show_match(500, 1000), "Match on line 501");
    EXPECT_EQ(state.top, 490u);
    EXPECT_EQ(state.anchor, 500u);
    EXPECT_EQ(state.head, 500u);
    state.show_match(505, 1000);  // on screen: no scroll
    EXPECT_EQ(state.top, 490u);
    // 4 - 10 would be below zero, so the top stops at 0.
    state.show_match(4, 1000);
    EXPECT_EQ(state.top, 0u);
    // Both ends count, so 3 to 3 is one line.
    EXPECT_EQ(copied_message(false, 3, 3), "Copied 1 line.");
    EXPECT_EQ(copied_message(false, 3, 4), "Copied 2 lines.");
    EXPECT_EQ(copied_message(true, 0, 9), "Copied the first 32 MB of the selection.");
}

}  // namespace
}  // namespace editing::large
