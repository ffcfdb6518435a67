/*
 * Drives the companion from its card logic up to its drawn window, on made-up time. The plain
 * tests feed updates and instants straight to an Activity, or call the placement, screen and
 * sprite functions with values whose results can be worked out by hand. The fixture's tests run
 * the whole companion: an update or a click goes in through the app, the app runs until idle, and
 * the test then reads the entity, the bounds handed to the desktop or the stored settings. Window
 * sizes scale with the theme's font, while the character's own pixels do not.
 */
#include "companion/companion.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include "companion/menu.h"
#include "companion/sprites.h"
#include "companion/view.h"
#include "kit/theme.h"
#include "workspace/app/tests/app_fixture.h"

namespace companion {
namespace {

using namespace std::chrono_literals;
using workspace::companion::Display;

// The empty detail makes the card fall back to its stock text, "Waits for your answer".
ActivityUpdate waiting_on(std::string key) {
    return {.waiting = {{std::move(key), "Fix it", ""}}, .events = {}, .working = 0};
}
// The last number is the outcome: 0 reads as finished, 1 as stopped with an error, and 2 shows the
// detail as it stands.
ActivityUpdate finished(std::string key, std::string detail = "") {
    return {.waiting = {}, .events = {{std::move(key), "Notes", std::move(detail), 0}}, .working = 0};
}

TEST(Activity, a_stopped_turn_is_told_in_the_chats_own_line_not_as_finished) {
    const std::string line = "Codex was stopped from another chat. Send a message to go on.";
    Activity a;
    a.apply({.waiting = {}, .events = {{"chat-1-3", "Notes", line, 2}}, .working = 0}, runtime::Instant{});
    ASSERT_EQ(a.cards(runtime::Instant{}).size(), 1u);
    EXPECT_EQ(a.cards(runtime::Instant{})[0].detail, line);
}

// A bubble lasts 14 s, and a later event with its key replaces it and restarts that time: events
// at t and t + 1 s leave one card, still there at t + 14 s and gone at t + 15 s.
TEST(Activity, bubbles_waiting_cards_and_what_the_user_put_away) {
    runtime::Instant t{};
    Activity a;
    a.apply(finished("chat-1-2", "  all done  "), t);
    a.apply(finished("chat-1-2", "again"), t + 1s);
    ASSERT_EQ(a.cards(t + 1s).size(), 1u) << "one bubble a key";
    EXPECT_EQ(a.cards(t + 1s)[0].detail, "Finished: again");
    EXPECT_EQ(a.cards(t + 14s).size(), 1u) << "shown 14 s from the second event";
    a.apply({}, t + 15s);
    EXPECT_TRUE(a.cards(t + 15s).empty());

    // An agent that waits again shows its waiting card, not its bubble.
    a.apply(finished("chat-1-2"), t + 20s);
    EXPECT_EQ(a.cards(t + 20s)[0].detail, "Finished");
    a.apply(waiting_on("chat-1-2"), t + 21s);
    ASSERT_EQ(a.cards(t + 21s).size(), 1u);
    EXPECT_EQ(a.cards(t + 21s)[0].kind, CardKind::Waiting);
    EXPECT_EQ(a.cards(t + 21s)[0].detail, "Waits for your answer");

    // Dismissed while it waits, it stays away; a new wait shows it again.
    a.dismiss(a.cards(t + 21s)[0]);
    a.apply(waiting_on("chat-1-2"), t + 22s);
    EXPECT_TRUE(a.cards(t + 22s).empty());
    // An update without the key ends the old wait and the dismissal with it; the repeated wait at
    // t + 22 s did not.
    a.apply({}, t + 23s);
    a.apply(waiting_on("chat-1-2"), t + 24s);
    EXPECT_EQ(a.cards(t + 24s).size(), 1u);

    // A detail of blanks counts as none, so nothing is added after the stock text.
    ActivityUpdate stopped{.waiting = {}, .events = {{"terminal-agent-1-p", "Build", " ", 1}}, .working = 0};
    a.apply(stopped, t + 25s);
    EXPECT_EQ(a.cards(t + 25s)[0].detail, "Stopped with an error");
}

// The script runs 16 s from its start: it works for 3 s, then waits with two cards of its own
// beside the real one.
TEST(Activity, the_demonstration_works_then_waits_with_two_cards_and_comes_back_when_started_again) {
    runtime::Instant t{};
    Activity a;
    a.apply(waiting_on("chat-1-2"), t);
    a.start_demo(t);
    EXPECT_EQ(a.mood(t + 2900ms), Mood::Working) << "the demonstration comes before real waiting";
    EXPECT_EQ(a.cards(t + 2900ms).size(), 1u);
    EXPECT_EQ(a.mood(t + 3s), Mood::Waiting);
    const auto shown = a.cards(t + 3s);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].key, "chat-1-2") << "real cards first";
    EXPECT_EQ(shown[1].key, "try-done");
    EXPECT_EQ(shown[2].key, "try-waits");
    // Opening also puts the card away, which is why 2 cards are left at t + 5 s: the real one and
    // try-done.
    EXPECT_EQ(a.open(std::string("try-waits")), std::nullopt) << "a demonstration card opens nothing";
    EXPECT_EQ(a.cards(t + 5s).size(), 2u);
    // By now the script is over and the real waiting card remains.
    EXPECT_EQ(a.cards(t + 16s).size(), 1u);
    EXPECT_TRUE(a.animates(t + 15900ms, false));
    a.start_demo(t + 20s);
    EXPECT_EQ(a.cards(t + 23s).size(), 3u) << "started again, the put-away card is back";
    // This is 16 s after the second start, so the step ends the script and clears the flag.
    a.step(t + 36s);
    EXPECT_FALSE(a.demo_started);
}

// Waiting hops two cells and working one, both on the odd ticks tried here; ticks 5 and 6 repeat
// the working poses of 1 and 2.
TEST(Activity, the_pose_follows_the_mood_and_the_count) {
    runtime::Instant t{};
    Activity a;
    struct Case {
        std::uint64_t tick;
        Mood mood;
        std::uint64_t frame;
        float lift;
    };
    for (const Case& c : {Case{1, Mood::Waiting, 1, 2}, Case{2, Mood::Waiting, 0, 0}, Case{1, Mood::Working, 0, 1},
                          Case{2, Mood::Working, 1, 0}, Case{5, Mood::Working, 0, 1}, Case{6, Mood::Working, 1, 0}}) {
        // This update drops the wait a former case left. The next one adds a wait while work is
        // still counted, so it also shows that waiting outranks working.
        a.apply({.waiting = {}, .events = {}, .working = 1}, t);
        if (c.mood == Mood::Waiting) a.apply({.waiting = {{"k", "t", ""}}, .events = {}, .working = 1}, t);
        a.tick = c.tick;
        const Pose pose = a.pose(t, false);
        EXPECT_EQ(pose.frame, c.frame) << c.tick;
        EXPECT_EQ(pose.lift, c.lift) << c.tick;
        EXPECT_FALSE(pose.grey);
    }
    // With no work and no wait the character is at rest and grey, unless the second argument is
    // true.
    a.apply({}, t);
    EXPECT_TRUE(a.pose(t, false).grey);
    EXPECT_FALSE(a.pose(t, true).grey);
}

TEST(Placement, window_bounds_follow_the_size_the_cards_and_the_menu) {
    const QRectF area(0, 0, 1280, 800);
    struct Case {
        Placement placement;
        QRectF bounds;
    };
    // Each box stands 14 px in from the area's edges, and the character takes 16 by 18 cells: 64
    // by 72 at 4 px, 96 by 108 at 6 px. One card adds 78 px and its pointer 8, so 72 + 86 = 158.
    // Three cards under a count add 3 × 78, the pointer's 8, the count line's 20 and three gaps of
    // 6, which is 280, so 352.
    const Case cases[] = {
        {{}, {1280 - 14 - 64, 800 - 14 - 72, 64, 72}},
        {{.cards = 1}, {1280 - 14 - 272, 800 - 14 - 158, 272, 158}},
        {{.cards = 3, .more_cards = true}, {1280 - 14 - 272, 800 - 14 - 352, 272, 352}},
        {{.menu_rows = 6}, {1280 - 14 - 216, 800 - 14 - 252, 216, 252}},
        {{.size = 2}, {1280 - 14 - 96, 800 - 14 - 108, 96, 108}},
        {{.corner = 1}, {14, 800 - 14 - 72, 64, 72}},
    };
    for (const Case& c : cases) EXPECT_EQ(window_bounds(c.placement, area), c.bounds) << c.bounds.width();
    EXPECT_EQ(menu_rows(MenuPage::Main, 1), 6u);
    // A second display adds a row to the main page, and the screen page then has one row more than
    // there are displays.
    EXPECT_EQ(menu_rows(MenuPage::Main, 2), 7u);
    EXPECT_EQ(menu_rows(MenuPage::Screen, 2), 3u);
}

// The main display moves to the front though it is second in the list, and the others keep their
// order. Sizes are rounded to whole pixels: 1440.4 gives 1440 and 1024.5 gives 1025.
TEST(Screens, the_main_display_comes_first_with_no_key) {
    const std::vector<Display> displays = {
        {.id = "HDMI-1", .uuid = "aaaaaaaa-0000-5000-8000-000000000001", .bounds = {0, 0, 2560, 1440.4}},
        {.id = "eDP-1", .uuid = "bbbbbbbb-0000-5000-8000-000000000002", .bounds = {0, 0, 1920, 1080}, .main = true},
        {.id = "DP-2", .uuid = "", .bounds = {0, 0, 1024.5, 768}}};
    const auto choices = workspace::companion::screen_choices(displays);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0], (workspace::companion::ScreenChoice{"", "Screen 1 (main) \u00b7 1920 \u00d7 1080"}));
    EXPECT_EQ(choices[1].key, "aaaaaaaa-0000-5000-8000-000000000001");
    EXPECT_EQ(choices[1].label, "Screen 2 \u00b7 2560 \u00d7 1440");
    // The key is empty because this display has no uuid.
    EXPECT_EQ(choices[2], (workspace::companion::ScreenChoice{"", "Screen 3 \u00b7 1025 \u00d7 768"}));
    EXPECT_EQ(screen_row_value("aaaaaaaa-0000-5000-8000-000000000001", choices), "2");
    // A key that no display has falls back to the first row.
    EXPECT_EQ(screen_row_value("gone", choices), "1");
}

TEST(Sprites, every_cell_is_in_its_palette_and_grey_follows_the_colour) {
    for (std::uint8_t c = 0; c < character_count; ++c)
        for (const auto& frame : sprite_of(c).frames)
            for (std::string_view row : frame) {
                // paint_sprite indexes 16 letters in a row, so a shorter row would be read past
                // its end.
                ASSERT_EQ(row.size(), 16u);
                for (char letter : row)
                    EXPECT_TRUE(letter == '.' || palette_colour(sprite_of(c), letter)) << int(c) << " " << letter;
            }
    // Grey runs from 0.38 for black to 0.72 for white, and this value fits a luma weighted 0.299,
    // 0.587 and 0.114: 170.4 / 255 = 0.668, and 0.38 + 0.34 × 0.668 = 0.607.
    EXPECT_NEAR(grey_lightness(0xD9A066), 0.607, 0.001);
    EXPECT_NEAR(grey_lightness(0xFFFFFF), 0.72, 1e-6);
    EXPECT_NEAR(grey_lightness(0x000000), 0.38, 1e-6);
}

TEST(Sprites, the_frame_and_the_lift_pick_what_is_painted) {
    // The robot's lamp is red in frame 0 and yellow in frame 1, on row 0.
    const auto lamp = [](std::uint64_t frame, float lift) {
        QImage image(64, 72, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, and the alpha of 0 looked for below needs a
        // cleared ground.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint_sprite({.sprite = &sprite_of(5), .frame = frame, .lift = lift, .cell = 4, .grey = false},
                     QRectF(0, 0, 64, 72), painter);
        painter.end();
        return image;
    };
    // At 4 px a cell, x 30 is column 7, and y 1 is row 0 when the lift is 2. At lift 0 the sprite
    // moves down 8 px, so the same lamp is found at y 9.
    EXPECT_EQ(lamp(7, 2).pixelColor(30, 1), QColor(0xF7D34A)) << "frame 7 draws frame 1, row 0 at the top";
    EXPECT_EQ(lamp(8, 2).pixelColor(30, 1), QColor(0xE0485A));
    EXPECT_EQ(lamp(8, 0).pixelColor(30, 1).alpha(), 0) << "lift 0 leaves two empty rows above";
    EXPECT_EQ(lamp(8, 0).pixelColor(30, 9), QColor(0xE0485A));
}

// The companion on a store with stand-ins for the desktop: two displays,
// windows that are never shown, and a switch for the program's other windows.
class CompanionTest : public workspace::testing::AppFixture {
protected:
    // The callbacks capture this and read the members when they are called, so a test can change
    // displays, others or refuse later and the next call sees it.
    CompanionTest() {
        load();
        displays = {{.id = "main",
                     .uuid = "11111111-1111-5111-8111-111111111111",
                     .work_area = {0, 0, 1280, 800},
                     .main = true}};
        Desktop desktop{
            .displays = [this] { return displays; },
            .others_open = [this](runtime::App&) { return others; },
            .watch_closing = {},
            .open_window = [this](runtime::App& a, const runtime::Entity<Companion>& entity, const QRectF& bounds,
                                  const PrepareWindow&) -> base::Result<std::unique_ptr<gui::Window>> {
                // Recorded before the refusal, so failed attempts count as well.
                opened.push_back(bounds);
                if (refuse) return base::fail("no display server");
                return std::make_unique<gui::Window>(
                    a, gui::AnyView(entity), gui::WindowOptions{.title = {}, .size = bounds.size(), .headless = true});
            }};
        open_companion_window(
            store(), [this](std::optional<std::string> key, runtime::App&) { hooked.push_back(key); }, {}, app,
            std::move(desktop));
    }
    runtime::Entity<Companion> entity() { return app.global<GlobalCompanion>().entity; }
    const Companion& c() { return entity().read(app); }
    template <class F>
    void act(F&& fn) {
        entity().update(app, [&](Companion& comp, Companion::Cx& cx) { fn(comp, cx); });
        app.run_until_idle();
    }
    // Runs the app to idle, so that a window opened or closed by the update is in place before the
    // test looks.
    void report(const ActivityUpdate& update) {
        report_activity(update, app);
        app.run_until_idle();
    }
    std::optional<QRectF> shown() { return c().window ? std::optional(c().window->bounds) : std::nullopt; }
    // A size given at 16 px a rem, in the theme's rem.
    QSizeF at_rem(double width, double character, double height) {
        // The character is measured in pixels, so its height stays out of the scaling. At a 16 px
        // font, (272, 72, 280) gives 272 by 352.
        const double unit = kit::active_theme(app).font_size / 16.0;
        return {width * unit, character + height * unit};
    }
    // Needs an open window. It draws a fresh frame, so that elements can be found by id at their
    // current places.
    gui::Window& drawn() {
        gui::Window& window = *entity().read(app).window->window;
        app.run_until_idle();
        window.draw_frame();
        return window;
    }
    // False when the drawn frame has no element with this id. The move comes first, so that the
    // pointer is over the element when the button goes down.
    bool click(std::string_view id) {
        gui::Window& window = drawn();
        const gui::FrameNode* node = window.frame().find(id);
        if (!node) return false;
        const QPointF at = node->bounds.center();
        window.dispatch_mouse_move(gui::MouseMoveEvent{at, std::nullopt, {}});
        window.dispatch_mouse_down(gui::MouseDownEvent{at, gui::MouseButton::Left, {}, 1});
        window.dispatch_mouse_up(gui::MouseUpEvent{at, gui::MouseButton::Left, {}, 1});
        app.run_until_idle();
        return true;
    }

    std::vector<Display> displays;
    bool others = true;
    bool refuse = false;
    std::vector<QRectF> opened;
    std::vector<std::optional<std::string>> hooked;
};

TEST_F(CompanionTest, a_window_opens_once_per_placement_and_follows_the_cards) {
    act([](Companion& comp, auto& cx) {
        comp.sync_window(cx);
        comp.sync_window(cx);
    });
    ASSERT_EQ(opened.size(), 1u) << "two syncs in one update open one window";
    EXPECT_EQ(shown(), QRectF(1280 - 14 - 64, 800 - 14 - 72, 64, 72));

    // The fourth bubble brings the count line, which makes the stack 280 px high at a 16 px font.
    // A fifth changes the number in that line and not the size.
    for (int i = 0; i < 4; ++i) report(finished("chat-1-" + std::to_string(i)));
    EXPECT_EQ(shown()->size(), at_rem(272, 72, 280));
    const std::size_t before = opened.size();
    report(finished("chat-1-9"));
    EXPECT_EQ(opened.size(), before) << "a fifth card opens no new window";

    // A display that is no longer there: the main one, the choice kept.
    act([](Companion& comp, auto& cx) { comp.change_settings([](Settings& s) { s.screen = "gone"; }, cx); });
    EXPECT_EQ(c().settings.screen, "gone");
    EXPECT_TRUE(c().window);

    others = false;
    report({});
    EXPECT_FALSE(c().window) << "without another window of the program there is none";
}

TEST_F(CompanionTest, a_failed_opening_warns_once_and_tries_again) {
    refuse = true;
    report({});
    report({});
    // A refused opening leaves no window behind, so the next report asks for one again.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_FALSE(c().window);
    refuse = false;
    report({});
    EXPECT_TRUE(c().window);
}

TEST_F(CompanionTest, the_ticker_runs_while_something_moves_and_ends_at_rest) {
    report(finished("chat-1-2"));
    ASSERT_TRUE(c().ticker);
    app.advance_clock(280ms);
    app.run_until_idle();
    EXPECT_EQ(c().activity.tick, 1u);
    // The bubble's 14 s run out in this time, so nothing moves any more; the ticker stops and the
    // count goes back to 0.
    app.advance_clock(15s);
    app.run_until_idle();
    EXPECT_FALSE(c().ticker);
    EXPECT_EQ(c().activity.tick, 0u);
}

TEST_F(CompanionTest, the_menu_closes_by_itself_and_its_choices_are_saved) {
    report({});
    act([](Companion& comp, auto& cx) { comp.toggle_menu(cx); });
    EXPECT_EQ(shown()->size(), at_rem(216, 72, 180));
    // The pointer leaving starts a wait of 900 ms, tried here on both sides of its end.
    act([](Companion& comp, auto& cx) { comp.menu_hover_changed(false, cx); });
    app.advance_clock(899ms);
    app.run_until_idle();
    EXPECT_TRUE(c().menu_open());
    app.advance_clock(1ms);
    app.run_until_idle();
    EXPECT_FALSE(c().menu_open());

    // Left alone on a page, it closes at the first step past 30 s.
    act([](Companion& comp, auto& cx) { comp.set_menu_page(std::uint8_t(MenuPage::Size), cx); });
    app.advance_clock(30s);
    app.run_until_idle();
    EXPECT_TRUE(c().menu_open());
    app.advance_clock(300ms);
    app.run_until_idle();
    EXPECT_FALSE(c().menu_open());

    // "Large" through the drawn menu: saved, closed and placed anew.
    act([](Companion& comp, auto& cx) { comp.set_menu_page(std::uint8_t(MenuPage::Size), cx); });
    ASSERT_TRUE(click("companion-choice-Large"));
    EXPECT_FALSE(c().menu_open());
    // With the menu closed and no cards, the window is the character alone: 16 × 6 by 18 × 6.
    EXPECT_EQ(shown()->size(), QSizeF(96, 108));
    app.run_until_idle();
    EXPECT_NE(stored(workspace::companion_key)->find(R"("size":"large")"), std::string::npos);

    act([](Companion& comp, auto& cx) { comp.toggle_menu(cx); });
    ASSERT_TRUE(click("companion-menu-hide"));
    // Hiding turns the companion off, which closes its window and is saved as a setting.
    EXPECT_FALSE(c().window);
    app.run_until_idle();
    EXPECT_NE(stored(workspace::companion_key)->find(R"("on":false)"), std::string::npos);
}

TEST_F(CompanionTest, the_window_shows_the_last_three_cards_under_a_count_and_a_click_opens_the_last) {
    for (int i = 0; i < 5; ++i) report(finished("chat-1-" + std::to_string(i)));
    // Bubbles alone reach the window with the ticker's next step.
    app.advance_clock(280ms);
    app.run_until_idle();
    const gui::Frame& frame = drawn().frame();
    // Five cards with room for three leave chat-1-0 and chat-1-1 to the count.
    EXPECT_NE(frame.text_of(*frame.find("companion-window")).find("+2 more"), std::string::npos);
    EXPECT_FALSE(frame.find("companion-bubble-chat-1-1"));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(frame.find("companion-bubble-chat-1-" + std::to_string(i))) << i;
    ASSERT_TRUE(click("companion"));
    ASSERT_EQ(hooked.size(), 1u);
    // A click on the character opens the newest card drawn, and the hook receives its key.
    EXPECT_EQ(hooked[0], "chat-1-4");
}

}  // namespace
}  // namespace companion
