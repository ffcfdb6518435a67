/*
 * Checks drag and drop in a headless window, both for drags that start on an element and for files
 * or links that come from outside. Small views carry drag sources and drop targets, and their
 * handlers write into a record shared with the test, which compares it after the gesture. An
 * inside drag goes through a press, moves with the button held and a release, and the tests look
 * at the window between those steps. An outside drag has no press: it hovers, leaves or drops a
 * list of urls. The last test calls the conversion from mime data to paths directly, without a
 * window.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QMimeData>

#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// A type of its own, because targets are chosen by the type dragged: `on_drop<CardId>` takes it
// and `on_drop<std::string>` does not.
struct CardId {
    int value = 0;
};

// What the handlers of the view saw. The one drag source in that view carries a CardId, so
// `dropped_text` must stay empty even when the pointer ends over the lane that takes strings.
struct Board {
    std::vector<int> dropped;
    std::vector<std::string> dropped_text;
    int clicks = 0;
};

// A card that drags its id, a lane that takes ids with a lane inside it that
// takes only strings, and a place that takes nothing.
runtime::Entity<FnView> board_view(runtime::App& app, std::shared_ptr<Board> board) {
    // The lambda and the handlers inside it hold copies of the shared pointer, so the board
    // outlives whichever of test and view goes first, and the test reads the same counts the
    // handlers write.
    return make_view(app, [board](Window&) {
        return div()
            .flex_row()
            .gap(px(20))
            .child(div()
                       .id("card")
                       .size(px(40))
                       .bg(QColor(200, 200, 200))
                       .on_click([board](const ClickEvent&, Window&, runtime::App&) { ++board->clicks; })
                       .on_drag(CardId{7}, [](Window&, runtime::App&) { return div().id("ghost").size(px(30)); }))
            .child(
                div()
                    .id("lane-a")
                    .w(px(200))
                    .h(px(200))
                    .p(px(40))
                    .drag_over(paint().bg(QColor(255, 0, 0)))
                    .on_drop<CardId>(
                        [board](const CardId& id, Window&, runtime::App&) { board->dropped.push_back(id.value); })
                    .child(div().id("lane-b").size(px(60)).on_drop<std::string>(
                        [board](const std::string& s, Window&, runtime::App&) { board->dropped_text.push_back(s); })))
            .child(div().id("elsewhere").size(px(60)).bg(QColor(100, 100, 100)));
    });
}

TEST(Drag, StartsPastTheThresholdShowsItsPreviewAndMarksTheTargetThatTakesItsType) {
    runtime::TestApp app;
    auto board = std::make_shared<Board>();
    testing::TestWindow w(app, board_view(app, board), {600, 300});
    const QPointF start = w.bounds("card").center();

    w.press_at(start);
    // One pixel short of the threshold is still a press, one pixel past it (the next move) is a
    // drag. Both distances are measured from `start`, not from the previous move.
    w.move_pressed(start + QPointF(Window::drag_threshold - 1, 0));
    EXPECT_FALSE(w.window().is_dragging());
    EXPECT_FALSE(w.exists("ghost"));

    w.move_pressed(start + QPointF(Window::drag_threshold + 1, 0));
    EXPECT_TRUE(w.window().is_dragging());
    EXPECT_TRUE(w.exists("ghost"));
    EXPECT_FALSE(w.window().drop_target());  // still over the card itself

    const QRectF lane = w.bounds("lane-a");
    // Ten pixels in from the corner lies within the lane's padding of 40, so the pointer is over
    // the lane itself and not over the inner one.
    w.move_pressed(lane.topLeft() + QPointF(10, 10));
    EXPECT_EQ(w.window().drop_target(), w.get("lane-a").path);
    // The lane sets no background of its own, so having one here can only come from its
    // `drag_over` style; the check after the pointer has left relies on the same.
    EXPECT_TRUE(w.window().effective_style(w.get("lane-a")).background.has_value());
    // The preview follows the pointer without coming between it and the lane.
    EXPECT_GT(w.bounds("ghost").left(), lane.left() + 10);

    w.move_pressed(w.bounds("elsewhere").center());
    EXPECT_FALSE(w.window().drop_target());
    EXPECT_FALSE(w.window().effective_style(w.get("lane-a")).background.has_value());

    w.release_at(w.bounds("elsewhere").center());
    EXPECT_FALSE(w.window().is_dragging());
    EXPECT_FALSE(w.exists("ghost"));
    EXPECT_TRUE(board->dropped.empty());
}

TEST(Drag, GesturesEndInAClickADropOrNothing) {
    struct Case {
        const char* name;
        std::function<void(testing::TestWindow&)> gesture;
        // Clicks and drops exclude each other: once a drag has begun, its release is no click,
        // which is why dropping the card back onto itself expects 0 clicks and no drop.
        int clicks;
        std::vector<int> dropped;
    };
    const std::vector<Case> cases = {
        {"a press that barely moves is a click",
         [](testing::TestWindow& w) {
             const QPointF at = w.bounds("card").center();
             w.press_at(at);
             w.move_pressed(at + QPointF(2, 1));
             w.release_at(at + QPointF(2, 1));
         },
         1,
         {}},
        {"onto the lane", [](testing::TestWindow& w) { w.drag_onto("card", "lane-a"); }, 0, {7}},
        {"onto an inner place that takes another type goes to the lane around it",
         [](testing::TestWindow& w) { w.drag_onto("card", "lane-b"); },
         0,
         {7}},
        {"onto a place that takes nothing", [](testing::TestWindow& w) { w.drag_onto("card", "elsewhere"); }, 0, {}},
        {"back onto the card itself", [](testing::TestWindow& w) { w.drag_onto("card", "card"); }, 0, {}},
        {"Escape before the release",
         [](testing::TestWindow& w) {
             const QPointF at = w.bounds("card").center();
             w.press_at(at);
             w.move_pressed(w.bounds("lane-a").center());
             EXPECT_TRUE(w.window().is_dragging());
             w.press("escape");
             EXPECT_FALSE(w.window().is_dragging());
             EXPECT_FALSE(w.exists("ghost"));
             // The button is still down after Escape, so its release arrives over a lane that
             // would take the card. The cancelled drag must neither drop there nor count as a
             // click.
             w.release_at(w.bounds("lane-a").center());
         },
         0,
         {}},
        {"the button released outside the window",
         [](testing::TestWindow& w) {
             w.press_at(w.bounds("card").center());
             w.move_pressed(w.bounds("lane-a").center());
             // A move without a button tells the window that the release happened where it could
             // not see it. The drag has to end at this move, or the release that follows would
             // drop 7 into the lane.
             w.move_mouse(w.bounds("lane-a").center());  // moves again with no button held
             w.release_at(w.bounds("lane-a").center());
         },
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app, board and window for each case, so that counts start at zero and no drag
        // state carries over.
        runtime::TestApp app;
        auto board = std::make_shared<Board>();
        testing::TestWindow w(app, board_view(app, board), {600, 300});
        c.gesture(w);
        EXPECT_EQ(board->clicks, c.clicks);
        EXPECT_EQ(board->dropped, c.dropped);
        EXPECT_TRUE(board->dropped_text.empty());
        EXPECT_FALSE(w.window().is_dragging());
        EXPECT_FALSE(w.window().drop_target());
    }
}

TEST(Drag, TellsATargetWhenTheDragComesAndGoesAndTheDropSeesTheModifiersOfTheRelease) {
    runtime::TestApp app;
    auto heard = std::make_shared<std::vector<std::string>>();
    auto view = make_view(app, [heard](Window&) {
        auto lane = [heard](const char* id) {
            // `id` is kept as a bare pointer by the hover handler, which runs long after this
            // call. That holds because the callers pass string literals; a temporary string's
            // buffer would dangle.
            return div()
                .id(id)
                .size(px(60))
                .on_drag_hover([heard, id](bool over, Window&, runtime::App&) {
                    heard->push_back(std::string(over ? "over " : "left ") + id);
                })
                .on_drop<CardId>([heard](const CardId&, Window& w, runtime::App&) {
                    // The modifiers are read from the window while the drop is handled, so Control
                    // must already be known there although it was given only with the release.
                    heard->push_back(w.modifiers() & Qt::ControlModifier ? "drop with ctrl" : "drop");
                });
        };
        return div()
            .flex_row()
            .gap(px(20))
            .child(div().id("card").size(px(40)).on_drag(CardId{1}))
            .child(lane("a"))
            .child(lane("b"));
    });
    testing::TestWindow w(app, view, {400, 100});
    w.press_at(w.bounds("card").center());
    w.move_pressed(w.bounds("a").center());
    w.move_pressed(w.bounds("a").center() + QPointF(3, 3));  // within the same target: nothing new
    w.move_pressed(w.bounds("b").center());
    w.release_at(w.bounds("b").center(), Qt::ControlModifier);
    // Order matters here: the target hears that the drag left before it gets the drop, so a
    // highlight set on "over" is undone by the time the drop handler runs.
    EXPECT_EQ(*heard, (std::vector<std::string>{"over a", "left a", "over b", "left b", "drop with ctrl"}));

    heard->clear();
    w.press_at(w.bounds("card").center());
    w.move_pressed(w.bounds("a").center());
    w.press("escape");
    // Escape also sends "left", so a target is not stuck in its hovered state when no drop
    // follows.
    EXPECT_EQ(*heard, (std::vector<std::string>{"over a", "left a"}));
}

// One inner vector per drop, so that a test can tell two drops of one path from one drop of two.
struct Received {
    std::vector<std::vector<QString>> drops;
};

// A zone that takes paths, with a child that has no drop handler, beside an element that takes
// nothing. A drop on the child has to find the zone around it.
runtime::Entity<FnView> drop_zone_view(runtime::App& app, std::shared_ptr<Received> received) {
    return make_view(app, [received](Window&) {
        return div()
            .flex_row()
            .child(div()
                       .id("drop-zone")
                       .size(px(100))
                       .drag_over(paint().bg(QColor(0, 0, 255)))
                       .on_drop_paths([received](const std::vector<QString>& paths, Window&, runtime::App&) {
                           received->drops.push_back(paths);
                       })
                       .child(div().id("inside").size(px(20)).bg(QColor(10, 10, 10))))
            .child(div().id("plain").size(px(100)).bg(QColor(10, 10, 10)));
    });
}

TEST(OutsideDrop, TurnsLocalFilesIntoPathsAndKeepsOtherUrls) {
    runtime::TestApp app;
    auto received = std::make_shared<Received>();
    testing::TestWindow w(app, drop_zone_view(app, received), {400, 200});
    // The space and the percent sign must come through as written, not percent-encoded; the web
    // link must keep its query, and the directory its trailing slash.
    const QList<QUrl> urls = {QUrl::fromLocalFile("/tmp/notes and 100%.txt"), QUrl("https://example.com/a?b=1"),
                              QUrl::fromLocalFile("/srv/project/")};

    EXPECT_TRUE(w.drop_urls("inside", urls));  // over a child of the zone
    // ASSERT rather than EXPECT, since the next check indexes the first drop and must not run on
    // an empty vector.
    ASSERT_EQ(received->drops.size(), 1u);
    EXPECT_EQ(received->drops[0],
              (std::vector<QString>{"/tmp/notes and 100%.txt", "https://example.com/a?b=1", "/srv/project/"}));
    EXPECT_FALSE(w.window().drop_target());

    EXPECT_FALSE(w.drop_urls("plain", urls));
    // An empty list is refused even over the zone that takes paths, and the handler is not called
    // with nothing: the count stays at 1.
    EXPECT_FALSE(w.drop_urls("drop-zone", {}));
    EXPECT_EQ(received->drops.size(), 1u);
}

TEST(OutsideDrop, MarksTheZoneWhileDraggedOverAndForgetsItOnLeave) {
    runtime::TestApp app;
    auto received = std::make_shared<Received>();
    testing::TestWindow w(app, drop_zone_view(app, received), {400, 200});
    const QList<QUrl> urls = {QUrl::fromLocalFile("/tmp/a.png")};

    EXPECT_TRUE(w.drag_urls_over("drop-zone", urls));
    EXPECT_EQ(w.window().drop_target(), w.get("drop-zone").path);
    EXPECT_TRUE(w.window().effective_style(w.get("drop-zone")).background.has_value());

    EXPECT_FALSE(w.drag_urls_over("plain", urls));
    EXPECT_FALSE(w.window().drop_target());
    EXPECT_FALSE(w.window().effective_style(w.get("drop-zone")).background.has_value());

    // Goes back over the zone first, because the move over "plain" has already cleared the target
    // and the check after the leave would pass without the leave doing anything.
    EXPECT_TRUE(w.drag_urls_over("drop-zone", urls));
    w.drag_urls_leave();
    EXPECT_FALSE(w.window().drop_target());
    EXPECT_TRUE(received->drops.empty());
}

TEST(OutsideDrop, DataWithoutUrlsGivesNoPaths) {
    QMimeData text;
    text.setText("just words");
    EXPECT_TRUE(dropped_paths(text).empty());
    QMimeData urls;
    // The default-constructed QUrl is empty and yields no entry, so two urls give one path rather
    // than a blank one and "/a".
    urls.setUrls({QUrl(), QUrl::fromLocalFile("/a")});
    EXPECT_EQ(dropped_paths(urls), std::vector<QString>{"/a"});
}

}  // namespace
}  // namespace gui::tests
