/*
 * Checks the geometry and life of companion windows: where each kind opens, which display the
 * audience gets, how wide the chat column is, and how the workspace button cuts a name. Most of it
 * is plain calculation on rectangles, widths and instants passed in by the test, so no real
 * display or clock is needed. A ChatColumn holds the present state and a ChatMemory what a later
 * column starts from; dragging and toggling change both. The last test opens a real window and
 * ends its application.
 */
#include "workspace/companion/frame.h"

#include <QPointer>
#include <QWidget>

#include <optional>

#include <gtest/gtest.h>

#include "gui/testing/fn_view.h"
#include "gui/window.h"
#include "runtime/test_app.h"
#include "theme/themes.h"

namespace workspace {
namespace {

TEST(CompanionPlace, each_kind_opens_centred_within_its_limits) {
    struct Case {
        CompanionKind kind;
        std::optional<QRectF> display;
        QSizeF size;
        QSizeF least;
    };
    const QRectF big(0, 0, 2560, 1440);
    const QRectF full_hd(0, 0, 1920, 1080);
    const QRectF small(0, 0, 1366, 768);
    // A display too small for the preferred size gives a share of itself. A Deck on 1366 by 768
    // gets 1366 * 0.96 = 1311.36 by 768 * 0.94 = 721.92; a Studio there gets 0.94 and 0.92 of it.
    // With no display the numbers are those of a 1440 by 900 one: 1440 * 0.96 = 1382.4 and 900 *
    // 0.94 = 846 for the Board.
    const Case cases[] = {
        {CompanionKind::Board, big, {1480, 920}, {940, 600}},
        {CompanionKind::Board, full_hd, {1480, 920}, {940, 600}},
        {CompanionKind::Deck, small, {1311.36, 721.92}, {940, 600}},
        {CompanionKind::Deck, QRectF(0, 0, 1280, 720), {1228.8, 676.8}, {940, 600}},
        {CompanionKind::Board, std::nullopt, {1382.4, 846}, {940, 600}},
        {CompanionKind::Studio, big, {1440, 900}, {900, 580}},
        {CompanionKind::Studio, small, {1284.04, 706.56}, {900, 580}},
        {CompanionKind::Studio, std::nullopt, {1353.6, 828}, {900, 580}},
        {CompanionKind::LoneFile, full_hd, {900, 680}, {420, 300}},
        {CompanionKind::LoneFile, std::nullopt, {900, 680}, {420, 300}},
        {CompanionKind::Audience, small, {960, 540}, {320, 180}},
    };
    for (const Case& c : cases) {
        const CompanionPlace place = companion_place(c.kind, c.display);
        SCOPED_TRACE(testing::Message() << int(c.kind) << " on " << (c.display ? c.display->width() : 0));
        EXPECT_NEAR(place.rect.width(), c.size.width(), 0.01);
        EXPECT_NEAR(place.rect.height(), c.size.height(), 0.01);
        EXPECT_EQ(place.min_size, c.least);
        if (c.display) {
            EXPECT_EQ(place.rect.center(), c.display->center());
        }
    }
    // A display that does not start at the origin: centred on it all the same.
    const QRectF right(1920, 30, 1366, 738);
    // The centre is (1920 + 683, 30 + 369) = (2603, 399); leaving out the display's offset would
    // put the window on another display.
    EXPECT_EQ(companion_place(CompanionKind::Board, right).rect.center(), right.center());
}

TEST(CompanionPlace, the_audience_takes_the_first_display_that_is_not_the_decks) {
    const QRectF one(0, 0, 1920, 1080);
    const QRectF two(1920, 0, 2560, 1440);
    const QRectF three(-1280, 0, 1280, 1024);
    EXPECT_EQ(audience_screen({one}, one), std::nullopt);
    EXPECT_EQ(audience_screen({one, two}, one), two);
    // The list's order decides, not the position on the desktop: with the deck on the second
    // display the first is taken, though the third lies further left.
    EXPECT_EQ(audience_screen({one, two, three}, two), one);
    EXPECT_EQ(audience_screen({}, one), std::nullopt);
}

TEST(ChatColumnWidth, the_pointer_sets_the_width_within_the_kinds_limits) {
    struct Case {
        const ChatFrameKind* kind;
        float pointer;
        float left;
        float width;
        float expected;
    };
    const Case cases[] = {
        // The board keeps 520 for its page and at least 340 for the chat.
        {&board_frame, 100, 0, 900, 340},
        {&board_frame, 600, 0, 900, 380},
        {&board_frame, 450, 100, 900, 350},
        {&board_frame, 1200, 0, 1600, 1080},
        {&board_frame, 500, 0, 700, 340},
        {&board_frame, 100, 0, 700, 340},
        {&deck_frame, 600, 0, 900, 380},
        // The studio's chat is on the right: the width runs from the pointer to the right edge.
        {&studio_frame, 900, 0, 1000, 260},
        {&studio_frame, 200, 0, 1000, 580},
        {&studio_frame, 500, 0, 1000, 500},
    };
    // The pointer's distance from the chat's outer edge is held between the limits. On the board,
    // 600 in 900 is cut to 900 - 520 = 380, and 450 with the left edge at 100 gives 350. In a
    // width of 700 only 180 would remain beside the page, and the chat's least width of 340 wins.
    // The studio counts from the right: 1000 - 200 = 800 is cut to 580, which leaves 420.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(chat_width_at(*c.kind, c.pointer, c.left, c.width), c.expected)
            << c.kind->word << " at " << c.pointer << " in " << c.width;
    // A pointer that is not a number falls back to the least width, so that NaN never reaches the
    // layout.
    EXPECT_FLOAT_EQ(chat_width_at(board_frame, std::nanf(""), 0, 900), 340);
}

TEST(ChatColumnWidth, a_move_below_half_a_pixel_is_no_change_and_a_change_is_remembered) {
    ChatMemory memory;
    ChatColumn column = ChatColumn::remembered(board_frame, memory);
    EXPECT_FLOAT_EQ(column.width, 400);
    EXPECT_TRUE(column.shown);
    // 400.3 is 0.3 from the present 400, so the drag reports no change and the memory stays unset.
    // A default width is thus not stored as if the user had chosen it.
    EXPECT_FALSE(drag_chat_edge(column, memory, board_frame, 400.3f, 0, 1600));
    EXPECT_FALSE(memory.width);
    EXPECT_TRUE(drag_chat_edge(column, memory, board_frame, 450, 0, 1600));
    EXPECT_FLOAT_EQ(column.width, 450);
    EXPECT_EQ(memory.width, 450);
    EXPECT_FLOAT_EQ(ChatColumn::remembered(board_frame, memory).width, 450);
    EXPECT_FLOAT_EQ(ChatColumn::remembered(studio_frame, ChatMemory{}).width, 340);
}

TEST(ChatColumnSlide, the_studio_chat_slides_with_an_ease_out_and_reverses_from_where_it_is) {
    const runtime::Instant start{};
    // Turns seconds after the start into an instant, so the slide is sampled at exact times
    // without waiting.
    const auto at = [&](double seconds) {
        return start + std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(seconds));
    };
    ChatMemory memory;
    ChatColumn column = ChatColumn::remembered(studio_frame, memory);
    toggle_chat(column, memory, studio_frame, start);
    EXPECT_FALSE(column.shown);
    EXPECT_EQ(memory.shown, false);
    bool running = false;
    // At its first instant the slide still shows the full width, although column.shown is already
    // false: that flag tells where the slide is heading, not what is visible.
    EXPECT_FLOAT_EQ(shown_chat_width(column, at(0), running), 340);
    EXPECT_TRUE(running);
    // Half the time: 1 - 0.5^3 of the way.
    EXPECT_FLOAT_EQ(shown_chat_width(column, at(0.1), running), 340 - 340 * 0.875f);
    // A click now reverses from the width shown, with no jump.
    const float there = shown_chat_width(column, at(0.1), running);
    toggle_chat(column, memory, studio_frame, at(0.1));
    EXPECT_TRUE(column.shown);
    EXPECT_FLOAT_EQ(shown_chat_width(column, at(0.1), running), there);
    // The way back began at 0.1 s, so by 0.35 s its time has run out: the full width shows and the
    // finished slide is dropped.
    EXPECT_FLOAT_EQ(shown_chat_width(column, at(0.35), running), 340);
    EXPECT_FALSE(running);
    EXPECT_FALSE(column.slide);
    // A drag stops a running slide.
    toggle_chat(column, memory, studio_frame, at(1));
    // The pointer at 500 of 1000 sets the width to 500 at once. A slide left running would go on
    // moving the edge under the pointer.
    EXPECT_TRUE(drag_chat_edge(column, memory, studio_frame, 500, 0, 1000));
    EXPECT_FALSE(column.slide);

    // The board shows and hides at once.
    ChatMemory boards;
    ChatColumn board = ChatColumn::remembered(board_frame, boards);
    toggle_chat(board, boards, board_frame, start);
    EXPECT_FALSE(board.slide);
    EXPECT_FLOAT_EQ(shown_chat_width(board, start, running), 0);
}

TEST(WorkspaceButton, a_long_name_is_cut_after_28_characters) {
    const std::string name28 = "abcdefghijklmnopqrstuvwxyz01";
    const std::string name35 = name28 + "2345678";
    EXPECT_EQ(workspace_button_text(name28), name28);
    EXPECT_EQ(workspace_button_text(name35), name28 + "\u2026");
    // Characters, not bytes.
    const std::string accented = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9" + name28;
    // Each accented letter takes two bytes in UTF-8, so the first 28 characters are 10 * 2 + 18 =
    // 38 bytes. A cut at 28 bytes would keep only 18 characters.
    EXPECT_EQ(workspace_button_text(accented), accented.substr(0, 20 + 18) + "\u2026");
}

// A companion window goes with the application that opened it, however
// that application ends: left open, a later event loop would paint it with
// views of an application that is gone.
TEST(CompanionWindows, each_goes_with_the_application_that_opened_it) {
    // Held in an optional so that the application can be ended in the middle of the test, while
    // the test still watches the window.
    std::optional<runtime::TestApp> app(std::in_place);
    theme::Themes::init(*app);
    // QPointer turns null by itself once Qt destroys the widget, so it can be asked after the
    // application is gone; a plain pointer would dangle.
    QPointer<QWidget> top;
    {
        // The view's handle lives in this block alone, so the test holds none when the application
        // ends.
        auto view = gui::testing::make_view(*app, [](gui::Window&) { return gui::div(); });
        auto opened = open_companion_window(*app, gui::AnyView(view), CompanionKind::Studio, "shot.png \u2014 Studio");
        ASSERT_TRUE(opened) << opened.error().with_causes();
        top = (*opened)->widget()->window();
    }
    ASSERT_FALSE(top.isNull());
    app.reset();
    EXPECT_TRUE(top.isNull()) << "the window outlived its application";
    // Only where it did, so that it does not reach the next test's loop.
    delete top.data();
}

}  // namespace
}  // namespace workspace
