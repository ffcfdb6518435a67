/*
 * Checks the two kinds of hover popup by moving the pointer and advancing the window's clock by
 * exact amounts. The tooltip test waits for the framework's delay and reads the text, the keys and
 * the colour; the hover card test steps to one millisecond before each delay and then onto it.
 */
#include <gtest/gtest.h>

#include "kit/tests/overlay_fixture.h"
#include "kit/tooltip.h"

namespace kit::tests {
namespace {

using gui::px;
using namespace std::chrono_literals;

TEST(Tooltip, ShowsItsTextAndKeysInTheThemesColours) {
    runtime::TestApp app;
    install_themes(app);
    auto view = make_view(app, [](gui::Window&) {
        return gui::div().child(
            gui::div().id("save").size(px(30)).bg(Qt::gray).tooltip(tooltip("Save the file", "secondary-s")));
    });
    gui::testing::TestWindow w(app, view, {400, 300});
    w.hover("save");
    w.advance(gui::Window::tooltip_delay);
    EXPECT_EQ(w.text("tooltip-text"), "Save the file");
    EXPECT_EQ(w.text("tooltip-keys"), "Ctrl+S");
    // The background belongs to the box around the text, so it is read from the parent of the text
    // node.
    const gui::FrameNode& box = w.frame().nodes[std::size_t(w.get("tooltip-text").parent)];
    EXPECT_EQ(background_of(box), color(app, "popover.background"));
}

TEST(HoverCard, OpensAfterItsDelayAndStaysWhileThePointerIsOnTriggerOrCard) {
    runtime::TestApp app;
    install_themes(app);
    int draws = 0;
    auto view = make_view(app, [&](gui::Window& w) {
        return gui::div().size_full().child(HoverCard{.id = "chip-hover",
                                                      .trigger = gui::div().id("chip").w(px(60)).h(px(20)).bg(Qt::gray),
                                                      .content =
                                                          [&](gui::Window&, runtime::App&) {
                                                              ++draws;
                                                              return gui::div().id("card").w(px(120)).h(px(60)).child(
                                                                  "A picture");
                                                          },
                                                      .open_delay = 300ms,
                                                      .close_delay = 2s}
                                                .render(w, w.app()));
    });
    gui::testing::TestWindow w(app, view, {400, 300});
    w.hover("chip");
    // One millisecond short of the 300 ms delay; the next step completes it.
    w.advance(299ms);
    EXPECT_FALSE(w.exists("card"));
    w.advance(1ms);
    ASSERT_TRUE(w.visible("card"));
    EXPECT_GE(w.bounds("card").top(), w.bounds("chip").bottom());

    // Over the gap and onto the card, it stays.
    w.move_mouse(QPointF(30, 22));
    // The chip is 20 pixels high, so y = 22 is off it. One second is less than the close delay of
    // two, which leaves time to reach the card.
    w.advance(1s);
    w.hover("card");
    // Longer than the close delay, so a countdown begun in the gap would have closed the card by
    // now.
    w.advance(5s);
    EXPECT_TRUE(w.exists("card"));

    w.move_mouse(QPointF(390, 290));
    // The countdown starts again in full once the pointer leaves: 1999 ms keep the card, and one
    // more closes it.
    w.advance(1999ms);
    EXPECT_TRUE(w.exists("card"));
    w.advance(1ms);
    EXPECT_FALSE(w.exists("card"));
    EXPECT_GT(draws, 0);

    // Passing over the trigger without resting opens nothing.
    w.hover("chip");
    w.advance(100ms);
    w.move_mouse(QPointF(390, 290));
    // Together with the 100 ms rest this passes the open delay, so an opening still pending would
    // show up here.
    w.advance(1s);
    EXPECT_FALSE(w.exists("card"));
}

}  // namespace
}  // namespace kit::tests
