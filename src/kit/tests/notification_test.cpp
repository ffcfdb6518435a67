/*
 * Drives notifications through a test window whose clock the test moves by hand. Two are given ids
 * and differ in how they end: one hides by itself after a time, the other stays until its action
 * is clicked. Two more come without ids and are reached by the string that notify returns.
 */
#include <gtest/gtest.h>

#include "kit/icons.h"

#include "kit/notification.h"
#include "kit/tests/overlay_fixture.h"

namespace kit::tests {
namespace {

using namespace std::chrono_literals;

TEST(Notifications, StackHideOnTheClockAndAnswerTheirActions) {
    runtime::TestApp app;
    install_themes(app);
    use_builtin_icons();
    auto view = make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::testing::TestWindow w(app, view, {800, 600});
    std::vector<std::string> log;

    notify(w.window(), {.id = "saved", .message = "Saved.", .kind = gui::NotificationKind::Success});
    notify(w.window(), {.id = "push-failed",
                        .title = "Push failed",
                        .message = "The remote refused the push.",
                        .kind = gui::NotificationKind::Error,
                        .actions = {{.id = "retry",
                                     .label = "Retry",
                                     .on_click = [&](gui::Window&, runtime::App&) { log.push_back("retry"); }}},
                        .auto_hide = std::nullopt});
    w.draw();
    ASSERT_TRUE(w.visible("saved"));
    EXPECT_EQ(w.text("push-failed-title"), "Push failed");
    EXPECT_EQ(w.text("push-failed-message"), "The remote refused the push.");
    EXPECT_GT(w.bounds("push-failed").top(), w.bounds("saved").bottom());  // the later one below

    // No auto_hide is given for "saved", so the default time applies: it is still there after 4 s
    // and gone at 5 s in total.
    w.advance(4s);
    EXPECT_TRUE(w.exists("saved"));
    w.advance(1s);
    EXPECT_FALSE(w.exists("saved"));
    w.advance(1h);
    EXPECT_TRUE(w.exists("push-failed"));  // an error without a time stays

    // The handler does nothing but log, so it is the notification itself that goes away once its
    // action is clicked.
    w.click("retry");
    EXPECT_EQ(log, std::vector<std::string>{"retry"});
    EXPECT_FALSE(w.exists("push-failed"));

    // Without an id, each gets its own; the close button dismisses.
    const std::string a = notify(w.window(), {.message = "One"});
    const std::string b = notify(w.window(), {.message = "Two"});
    w.draw();
    EXPECT_NE(a, b);
    EXPECT_EQ(w.window().notification_count(), 2u);
    // The close button's id is the notification's own id followed by "-close".
    w.click(a + "-close");
    EXPECT_FALSE(w.exists(a));
    EXPECT_TRUE(w.exists(b));
}

}  // namespace
}  // namespace kit::tests
