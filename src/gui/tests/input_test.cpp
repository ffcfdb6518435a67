/*
 * Windows are driven with simulated pointer, key, touchpad and input-method events, and the tests
 * compare what the views received or drew with what was expected. A test builds an application, a
 * view and a TestWindow, acts through the window, and then reads a log, a box or a text model.
 * Time passes through advance(), so a delay can be crossed to the millisecond. Where a view reads
 * a local variable of the test, changing it shows only after the view is notified and the window
 * drawn. Locals that handlers capture by reference are declared before the window that calls them.
 */
#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWidget>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gui/input.h"
#include "gui/long_text.h"
#include "gui/testing/fake_services.h"
#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// The three children differ in one respect each: one lets the click go on to its parent, one stops
// it, and one is disabled.
TEST(Pointer, ClicksBubbleUntilStoppedAndSkipDisabledElements) {
    runtime::TestApp app;
    std::vector<std::string> log;
    testing::TestWindow w(app, make_view(app, [&](Window&) {
                              auto record = [&](std::string name, bool stop) {
                                  // The name and the flag are copied because the handler outlives
                                  // the render call that makes it. Only the log, a local of the
                                  // test, is held by reference.
                                  return [&log, name, stop](const ClickEvent&, Window& win, runtime::App&) {
                                      log.push_back(name);
                                      if (stop) win.stop_propagation();
                                  };
                              };
                              return div()
                                  .flex_col()
                                  .id("outer")
                                  .on_click(record("outer", false))
                                  .children({
                                      div().id("plain").h(px(20)).bg(Qt::gray).on_click(record("plain", false)),
                                      div().id("stops").h(px(20)).bg(Qt::gray).on_click(record("stops", true)),
                                      div().id("off").h(px(20)).bg(Qt::gray).disabled().on_click(record("off", false)),
                                  });
                          }));
    w.click("plain");
    w.click("stops");
    w.click("off");
    // The click on "plain" gives "plain" and "outer", and the one on "stops" gives only itself.
    // The click on "off" adds nothing, not even "outer", so a disabled element does not hand its
    // click to the parent.
    EXPECT_EQ(log, (std::vector<std::string>{"plain", "outer", "stops"}));
    EXPECT_FALSE(w.enabled("off"));
}

// Two nested elements listen to five kinds of event in both phases, which gives four log lines for
// each event that nobody stops.
TEST(Pointer, CaptureHandlersRunFromTheOutsideInBeforeTheBubbleOnesAndMayStopThem) {
    runtime::TestApp app;
    std::vector<std::string> log;
    bool outer_stops = false;
    testing::TestWindow w(app, make_view(app, [&](Window&) {
                              auto listen = [&](Element e, const std::string& name) {
                                  auto note = [&, name](std::string event, bool capture) {
                                      // Taking the event as `const auto&` lets the same lambda
                                      // serve the mouse, click and wheel events alike.
                                      return [&, name, event, capture](const auto&, Window& win, runtime::App&) {
                                          log.push_back(event + (capture ? " capture " : " ") + name);
                                          // The flag is read when the event arrives, so the test
                                          // can switch it on later without drawing the view again.
                                          if (capture && outer_stops && name == "outer") win.stop_propagation();
                                      };
                                  };
                                  return e.capture_mouse_down(note("down", true))
                                      .on_mouse_down(note("down", false))
                                      .capture_mouse_up(note("up", true))
                                      .on_mouse_up(note("up", false))
                                      .capture_click(note("click", true))
                                      .on_click(note("click", false))
                                      .capture_mouse_move(note("move", true))
                                      .on_mouse_move(note("move", false))
                                      .capture_scroll_wheel(note("wheel", true))
                                      .on_scroll_wheel(note("wheel", false));
                              };
                              return listen(div().id("outer").p(px(10)).bg(Qt::gray), "outer")
                                  .child(listen(div().id("inner").size(px(40)).bg(Qt::white), "inner"));
                          }));
    const QPointF inside = w.bounds("inner").center();
    // The full path of one event: inward through the capture handlers, then outward through the
    // bubble ones. For "up" that is "up capture outer", "up capture inner", "up inner", "up
    // outer".
    auto phases = [](const std::string& event) {
        return std::vector<std::string>{event + " capture outer", event + " capture inner", event + " inner",
                                        event + " outer"};
    };
    w.click_at(inside);
    w.move_mouse(inside + QPointF(1, 1));
    w.scroll_at(inside, {0, -10});
    std::vector<std::string> expected;
    // click_at accounts for the first four, since it moves the pointer to the place before it
    // presses and releases. move_mouse and scroll_at add the last two.
    for (const char* event : {"move", "down", "up", "click", "move", "wheel"})
        for (std::string line : phases(event)) expected.push_back(line);
    EXPECT_EQ(log, expected);

    log.clear();
    outer_stops = true;
    w.click_at(inside);
    w.move_mouse(inside + QPointF(1, 1));
    w.scroll_at(inside, {0, -10});
    // One line for each event: a stop in the outermost capture handler keeps it from the inner
    // element and from the bubble phase. Each event is stopped by itself, so a press and a release
    // that were both stopped still lead to a click.
    EXPECT_EQ(log, (std::vector<std::string>{"move capture outer", "down capture outer", "up capture outer",
                                             "click capture outer", "move capture outer", "wheel capture outer"}));
}

// A native zoom gesture arrives as a wheel event whose `pinch` is set and whose delta is zero, and
// it bubbles as other wheel events do.
TEST(Pointer, ATouchpadPinchReachesTheElementsUnderThePointerWithTheWheelsEvents) {
    runtime::TestApp app;
    std::vector<std::pair<std::string, float>> pinches;
    testing::TestWindow w(app,
                          make_view(app,
                                    [&](Window&) {
                                        auto note = [&](std::string name) {
                                            return [&pinches, name](const ScrollWheelEvent& e, Window&, runtime::App&) {
                                                // `pinch` is optional and is read only when set, so
                                                // a wheel event without one would leave no entry.
                                                if (e.pinch) pinches.emplace_back(name, *e.pinch);
                                                EXPECT_EQ(e.delta, QPointF()) << "a pinch scrolls nothing";
                                            };
                                        };
                                        return div()
                                            .id("outer")
                                            .size_full()
                                            .flex_col()
                                            .on_scroll_wheel(note("outer"))
                                            .children({
                                                div().id("inner").h(px(100)).on_scroll_wheel(note("inner")),
                                                div().id("below").h(px(100)),
                                            });
                                    }),
                          {200, 200});
    const auto send = [&](Qt::NativeGestureType type, QPointF at, double value) {
        // The gesture is made with two fingers, and one point serves as its local, scene and
        // global position. sendEvent delivers it before returning, so the draw that follows
        // already sees its effect.
        QNativeGestureEvent gesture(type, QPointingDevice::primaryPointingDevice(), 2, at, at, at, value, {});
        QCoreApplication::sendEvent(w.window().widget(), &gesture);
        w.draw();
    };
    send(Qt::ZoomNativeGesture, {50, 50}, 0.125);
    // This point lies in "below", which has no handler of its own, so only "outer" hears the
    // pinch.
    send(Qt::ZoomNativeGesture, {50, 150}, -0.25);
    // Other gestures are no pinch.
    send(Qt::RotateNativeGesture, {50, 50}, 15.0);
    // 0.125 and -0.25 have exact values in both double and float, so the pairs can be compared for
    // equality after the conversion. The rotation leaves no entry.
    EXPECT_EQ(pinches,
              (std::vector<std::pair<std::string, float>>{{"inner", 0.125f}, {"outer", 0.125f}, {"outer", -0.25f}}));
}

// The close button belongs to the hover group of its row, so hovering any part of the row shows
// it, not just the button.
TEST(Pointer, HoverGroupsShowTheirMembersWhichKeepTheirSpace) {
    runtime::TestApp app;
    std::vector<bool> hovers;
    testing::TestWindow w(
        app, make_view(app, [&](Window&) {
            return div().flex_col().children({
                div()
                    .id("row")
                    .group("row")
                    .flex_row()
                    .h(px(24))
                    .bg(Qt::white)
                    .on_hover([&](bool on, Window&, runtime::App&) { hovers.push_back(on); })
                    .child(div().id("label").w(px(100)).child(text("Row")))
                    .child(div().id("close").size(px(16)).invisible().group_hover("row", paint().visible())),
                div().id("elsewhere").h(px(24)).bg(Qt::white),
            });
        }));
    // An invisible element still takes part in the layout, so the row does not shift when the
    // button appears.
    EXPECT_EQ(w.bounds("close").width(), 16);
    EXPECT_FALSE(w.visible("close"));
    // The pointer goes to the label, a sibling of the button, which shows that the group and not
    // the button's own hover decides.
    w.hover("label");
    EXPECT_TRUE(w.visible("close"));
    w.hover("elsewhere");
    EXPECT_FALSE(w.visible("close"));
    // The handler hears one entry and one exit, although the window was drawn and asked several
    // times in between.
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

// A plain tooltip belongs to its owner alone, while a hoverable one also stays while the pointer
// is on its own content.
TEST(Pointer, TooltipsWaitForTheDelayAndHoverableOnesStayWhileHovered) {
    runtime::TestApp app;
    testing::TestWindow w(
        app,
        make_view(app,
                  [&](Window&) {
                      return div().flex_col().children({
                          div().id("plain").size(px(40)).bg(Qt::gray).tooltip("Plain tip"),
                          div().id("rich").size(px(40)).bg(Qt::gray).hoverable_tooltip([](Window&, runtime::App&) {
                              return div().id("card").w(px(120)).h(px(40)).bg(Qt::white).child(text("Rich tip"));
                          }),
                          div().id("away").mt(px(100)).size(px(40)).bg(Qt::gray),
                      });
                  }),
        {400, 400});
    // The tooltip an element would show can be read without hovering it, and this does not open
    // it.
    EXPECT_EQ(w.tooltip_of("plain"), "Plain tip");
    w.hover("plain");
    // One millisecond short of the delay nothing shows, and the next millisecond brings the
    // tooltip, so the delay is met exactly at its end.
    w.advance(Window::tooltip_delay - std::chrono::milliseconds(1));
    EXPECT_EQ(w.tooltip_text(), std::nullopt);
    w.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(w.tooltip_text(), "Plain tip");
    w.hover("away");
    // No time is advanced here: leaving the owner takes the tooltip away at once.
    EXPECT_EQ(w.tooltip_text(), std::nullopt);

    w.hover("rich");
    w.advance(Window::tooltip_delay);
    ASSERT_EQ(w.tooltip_text(), "Rich tip");
    // The pointer leaves "rich" for the card that the tooltip itself drew. That counts as staying,
    // whereas the move to "away" below leaves both.
    w.hover("card");
    EXPECT_EQ(w.tooltip_text(), "Rich tip");
    w.hover("away");
    EXPECT_EQ(w.tooltip_text(), std::nullopt);
}

TEST(Pointer, ATooltipWhoseTextChangesUnderThePointerShowsTheNewText) {
    runtime::TestApp app;
    bool playing = false;
    auto view = make_view(app, [&](Window&) {
        // The words are chosen while rendering, so a change of `playing` reaches the tooltip only
        // through another render.
        return div().child(div().id("play").size(px(40)).bg(Qt::gray).tooltip(playing ? "Pause" : "Play"));
    });
    testing::TestWindow w(app, view, {200, 200});
    w.hover("play");
    w.advance(Window::tooltip_delay);
    ASSERT_EQ(w.tooltip_text(), "Play");
    playing = true;
    // The flag is a plain local that nothing watches. notify() marks the view as changed, so that
    // the next draw renders it again.
    view.update(app, [](testing::FnView&, runtime::Context<testing::FnView>& cx) { cx.notify(); });
    w.draw();
    // The delay is not advanced a second time: a tooltip already open takes the new words without
    // waiting again.
    EXPECT_EQ(w.tooltip_text(), "Pause");
}

// The press both silences the tooltip and changes the button's words and surroundings, so the
// silence has to outlast a render that builds the button anew.
TEST(Pointer, APressSilencesItsButtonsTooltipUntilThePointerLeavesIt) {
    runtime::TestApp app;
    // As a rail button: the press changes its words and what is drawn around it.
    bool chosen = false;
    auto view = make_view(app, [&](Window&) {
        Element more = div()
                           .id("more")
                           .size(px(40))
                           .bg(Qt::gray)
                           .tooltip(chosen ? "Less" : "More")
                           .on_click([&](const ClickEvent&, Window&, runtime::App&) { chosen = !chosen; });
        // Once chosen, the button sits inside another element. Its place in the tree changes while
        // its id stays "more", and the silence must still find it.
        if (chosen) more = div().id("menu-of-more").p(px(2)).child(std::move(more));
        return div().flex_col().children({std::move(more), div().id("away").mt(px(100)).size(px(40)).bg(Qt::gray)});
    });
    testing::TestWindow w(app, view, {400, 400});
    w.hover("more");
    w.advance(Window::tooltip_delay);
    ASSERT_EQ(w.tooltip_text(), "More");
    // Sets `chosen` through the click handler and begins the silence.
    w.click("more");
    view.update(app, [](testing::FnView&, runtime::Context<testing::FnView>& cx) { cx.notify(); });
    w.draw();
    w.hover("more");
    // Twice the delay, with the pointer still over the button, leaves no doubt that the tooltip is
    // withheld and not merely late.
    w.advance(Window::tooltip_delay * 2);
    EXPECT_EQ(w.tooltip_text(), std::nullopt) << "a menu the press opened would sit under it";
    // Leaving the button ends the silence. `chosen` is still true, so the next tooltip says
    // "Less".
    w.hover("away");
    w.hover("more");
    w.advance(Window::tooltip_delay);
    EXPECT_EQ(w.tooltip_text(), "Less");
}

// Both forms are covered: the element with the tooltip cuts its own text, or a child inside it
// does.
TEST(Pointer, ATooltipOfACutTextShowsOnlyWhileTheTextIsCut) {
    runtime::TestApp app;
    const std::string name = "a-file-name-that-needs-its-room.txt";
    testing::TestWindow w(
        app,
        make_view(app,
                  [&](Window&) {
                      return div().flex_col().children({
                          div().id("name").w(full()).min_w(px(0)).truncate().tooltip_when_cut(name).child(text(name)),
                          // The text is a grandchild here, as in a row with an icon beside it.
                          div().id("row").flex_row().w(full()).min_w(px(0)).tooltip_when_cut(name).child(
                              div().grow().min_w(px(0)).truncate().child(text(name))),
                      });
                  }),
        {600, 200});
    // Opens the tooltip, if there is one, and reads it before the pointer moves to the far corner.
    // Moving away matters: the next call then begins with a fresh hover and a full delay.
    auto tooltip_over = [&](std::string_view id) {
        w.hover(id);
        w.advance(Window::tooltip_delay);
        std::optional<std::string> shown = w.tooltip_text();
        w.move_mouse({599, 199});
        return shown;
    };
    // The window goes from wide to narrow and back for each element, so both changes are seen: a
    // cut that appears and a cut that ends.
    for (std::string_view id : {"name", "row"}) {
        w.resize({600, 200});
        w.draw();
        EXPECT_EQ(tooltip_over(id), std::nullopt) << id << ": the whole name is drawn";
        w.resize({80, 200});
        EXPECT_EQ(tooltip_over(id), name) << id << ": the name is cut";
        w.resize({600, 200});
        EXPECT_EQ(tooltip_over(id), std::nullopt) << id << ": the name fits again";
    }
}

// Text widths are fractions of a pixel, so a box a little narrower than its text must not count as
// cutting it.
TEST(Pointer, ATextUpToHalfAPixelWiderThanItsBoxCountsAsWhole) {
    runtime::TestApp app;
    const std::string name = "report.md";
    // Starts at zero because the width to use is known only after the first draw has measured the
    // text in "natural".
    float room = 0;
    auto view = make_view(app, [&](Window&) {
        return div().flex_col().items_start().children({
            div().id("natural").flex_none().child(text(name)),
            div().id("label").w(px(room)).truncate().tooltip_when_cut(name).child(text(name)),
        });
    });
    testing::TestWindow w(app, view, {400, 200});
    const float natural = float(w.bounds("natural").width());
    // Each pair gives how much too narrow the box is and whether the tooltip should show. For a
    // text 60 px wide the boxes would be 60, 59.6 and 58 px, and only the last one counts as cut.
    for (auto [over, cut] : {std::pair{0.0f, false}, {0.4f, false}, {2.0f, true}}) {
        room = natural - over;
        // `room` is a local the view reads while rendering, so the view must be marked as changed
        // before the draw that lays the label out at the new width.
        app.notify(view.entity_id());
        w.draw();
        w.hover("label");
        w.advance(Window::tooltip_delay);
        EXPECT_EQ(w.tooltip_text().has_value(), cut) << over << " px too narrow";
        // Takes the pointer off the label, so the next width begins with a new hover and not with
        // a tooltip still open.
        w.move_mouse({399, 199});
    }
}

// The same tooltip is opened from a corner with room around it and from owners at the right and
// bottom edges, and its boxes are compared.
TEST(Pointer, ATooltipStaysWholeInsideTheWindowAtEveryEdge) {
    runtime::TestApp app;
    const QSizeF window(400, 300);
    auto tipped = [](std::string id) {
        return div().id(std::move(id)).absolute().size(px(20)).bg(Qt::gray).tooltip("Copy the path of this file");
    };
    testing::TestWindow w(app,
                          make_view(app,
                                    [&](Window&) {
                                        return div().w(px(400)).h(px(300)).relative().children({
                                            tipped("top-left").left(px(0)).top(px(0)),
                                            tipped("right-edge").right(px(0)).top(px(100)),
                                            tipped("bottom-right").right(px(0)).bottom(px(0)),
                                        });
                                    }),
                          window);
    // Returns the box as it was while open. The pointer then leaves the window, so that one
    // owner's tooltip is gone before the next is hovered.
    auto tooltip_at = [&](std::string_view owner) {
        w.hover(owner);
        w.advance(Window::tooltip_delay);
        EXPECT_EQ(w.tooltip_text(), "Copy the path of this file") << owner;
        const QRectF box = w.bounds("tooltip");
        w.move_mouse({-10, -10});
        return box;
    };
    // At the top left the tooltip has room to the right and below, so this is its full size, and
    // the others must match it.
    const QRectF free = tooltip_at("top-left");
    // The edge cases mean something only for a tooltip wide enough to run over the right edge if
    // it simply began at the pointer.
    EXPECT_GT(free.width(), 100);
    struct Row {
        std::string_view owner;
        bool above;
    };
    // The owner at the right edge spans y 100 to 120 and leaves room below it in a window 300
    // high. The one at the bottom spans 280 to 300, so its tooltip has to go above.
    for (const Row& row : {Row{"right-edge", false}, Row{"bottom-right", true}}) {
        const QRectF box = tooltip_at(row.owner);
        EXPECT_EQ(box.size(), free.size()) << row.owner;  // neither wrapped nor cut
        EXPECT_TRUE(QRectF(QPointF(0, 0), window).contains(box)) << row.owner;
        const QRectF owner = w.bounds(row.owner);
        // Above means that the box ends at or before the middle of the owner, which is y 290 for
        // "bottom-right". For "right-edge" the box must reach below y 110.
        EXPECT_EQ(box.bottom() <= owner.center().y(), row.above) << row.owner;
    }
}

// Taller than the window, it goes beside the pointer and stays: laid over
// the pointer, it would take the pointer from its owner and go at once.
TEST(Pointer, ATooltipTallerThanTheWindowIsPlacedBesideThePointerAndStays) {
    runtime::TestApp app;
    std::string tall;
    // Sixty numbered lines and a last one make 61, far more than 300 px can hold at a readable
    // size.
    for (int i = 0; i < 60; ++i) tall += fmt::format("line {}\n", i);
    tall += "the last line";
    testing::TestWindow w(
        app,
        make_view(app,
                  [&](Window&) {
                      return div().w(px(400)).h(px(300)).relative().child(
                          div().id("tipped").absolute().left(px(20)).top(px(140)).size(px(20)).tooltip(tall));
                  }),
        QSizeF(400, 300));
    w.hover("tipped");
    w.advance(Window::tooltip_delay);
    ASSERT_EQ(w.tooltip_text(), tall);
    const QRectF box = w.bounds("tooltip");
    // Although its text is taller than the window, the box itself must stay within the window's
    // 400 x 300.
    EXPECT_TRUE(QRectF(0, 0, 400, 300).contains(box))
        << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    // The pointer rests at the owner's centre, (30, 150), and the box must leave that point free.
    EXPECT_FALSE(box.contains(w.bounds("tipped").center()));
    // One pixel off the centre is still inside the 20 px owner, so nothing has been left and the
    // tooltip must remain.
    w.move_mouse(w.bounds("tipped").center() + QPointF(1, 1));
    w.draw();
    EXPECT_EQ(w.tooltip_text(), tall) << "moving over its owner keeps it";
}

// The action types here carry no data. Handlers and bindings pick them by type, as in
// on_action<NewTask> and AnyAction(NewTask{}), and the static members give the name and the
// description.
struct NewTask {
    static constexpr std::string_view action_name = "workspace::NewTask";
    static constexpr std::string_view action_description = "Start a new task.";
};
struct SaveAll {
    static constexpr std::string_view action_name = "workspace::SaveAll";
    static constexpr std::string_view action_description = "Save every file.";
};

// A terminal that takes every key that reaches it, noting it.
Element terminal_element(FocusHandle& terminal, std::vector<std::string>& log) {
    return div()
        .id("terminal")
        .h(px(20))
        .bg(Qt::black)
        .track_focus(terminal)
        .key_context("Terminal")
        .on_key_down([&log](KeyDownEvent& e, Window&, runtime::App&) {
            // What a binding takes does not arrive here. A ctrl-n that the keymap leaves alone is
            // logged as "terminal key ctrl-n".
            log.push_back("terminal key " + e.keystroke().to_string());
            e.stop_propagation();
        });
}

// A root that handles NewTask in both phases, around an editor that handles it too and a terminal
// that does not. The log belongs to the test and must outlive the view.
struct KeysView {
    FocusHandle editor;
    FocusHandle terminal;
    std::vector<std::string>* log;
    Element render(Window&, runtime::Context<KeysView>&) {
        auto note = [this](std::string what) {
            return [this, what](const auto&, Window&, runtime::App&) { log->push_back(what); };
        };
        return div()
            .flex_col()
            .key_context("Workspace")
            .capture_action<NewTask>(note("capture root"))
            .on_action<NewTask>(note("bubble root"))
            .children({
                div().id("editor").h(px(20)).bg(Qt::white).track_focus(editor).key_context("Editor").on_action<NewTask>(
                    [this](const NewTask&, Window& w, runtime::App&) {
                        log->push_back("bubble editor");
                        // Lets the action go on outward after the editor has handled it, so that
                        // the root's bubble handler runs as well.
                        w.propagate();
                    }),
                terminal_element(terminal, *log),
            });
    }
};

TEST(Keys, CaptureRunsBeforeBubbleAndPredicatesAndChordsDecide) {
    runtime::TestApp app;
    Keymap keymap;
    // The predicate is read against the contexts around the focus. In the editor it holds, since
    // Workspace encloses it, while in the terminal `!Terminal` makes it fail.
    keymap.add_bindings({*KeyBinding::make("secondary-n", AnyAction(NewTask{}), "Workspace && !Terminal"),
                         *KeyBinding::make("ctrl-k ctrl-s", AnyAction(SaveAll{}))});
    app.set_global(keymap);
    std::vector<std::string> log;
    AppActionHandlers handlers;
    // Nothing in the view handles SaveAll, so it is left to this handler of the application.
    handlers.on_action<SaveAll>([&](const SaveAll&, ActionEvent&) { log.push_back("app save"); });
    app.set_global(handlers);
    // The focus handles start out default-made, and the view gets only the address of the test's
    // log.
    auto v = app.new_entity<KeysView>([&] { return KeysView{{}, {}, &log}; });
    testing::TestWindow w(app, v);

    // The click gives the editor the focus, and with it the contexts Workspace and Editor that the
    // binding is matched against.
    w.click("editor");
    w.press("ctrl-n");
    // The root's capture handler comes first, then the editor, then the root again because the
    // editor let the action go on.
    EXPECT_EQ(log, (std::vector<std::string>{"capture root", "bubble editor", "bubble root"}));

    log.clear();
    w.click("terminal");
    w.press("ctrl-n");  // the predicate excludes the terminal, which gets the key itself
    EXPECT_EQ(log, (std::vector<std::string>{"terminal key ctrl-n"}));

    log.clear();
    w.press("ctrl-k");
    EXPECT_TRUE(log.empty());  // the chord waits
    w.press("ctrl-s");
    // The first key of the finished chord never reached the terminal, although the terminal had
    // the focus all along.
    EXPECT_EQ(log, (std::vector<std::string>{"app save"}));

    log.clear();
    w.press("ctrl-k");
    // With no second key before the timeout, the ctrl-k held back is delivered to the focused
    // terminal after all.
    w.advance(KeyDispatcher::chord_timeout);
    EXPECT_EQ(log, (std::vector<std::string>{"terminal key ctrl-k"}));  // an abandoned chord is a plain key
}

// A window's root that takes the focus, over a view whose text the user
// selects and whose copy takes that selection, a terminal and an input.
struct SelectedView {
    // Tracked on the outermost element, so focusing it adds no context deeper than Workspace.
    FocusHandle root;
    FocusHandle terminal;
    TextInput input{{.placeholder = "Ask", .keeping = not_kept("a test's input")}};
    std::vector<std::string>* log = nullptr;
    Element render(Window&, runtime::Context<SelectedView>&) {
        auto note = [this](std::string what) {
            return [this, what](const auto&, Window& w, runtime::App&) {
                log->push_back(what);
                // A handler that takes the action ends its way there, so one key leaves at most
                // one entry from the chat.
                w.stop_propagation();
            };
        };
        return div()
            .flex_col()
            .key_context("Workspace")
            .track_focus(root)
            .children({
                div()
                    .id("chat")
                    .key_context("Chat")
                    .selectable()
                    .capture_action<Copy>(note("chat copy"))
                    .capture_action<SaveAll>(note("chat save"))
                    .child(div().id("said").child(text("what was said"))),
                terminal_element(terminal, *log),
                text_input(input).id("input").w(px(200)),
            });
    }
};

// Ctrl+C with nothing focused, or only the window's root, goes on to the
// view that holds the window's selection, read as with the focus there;
// no other key does, and a terminal or an input focused keeps its own.
TEST(Keys, ACopyWithNothingFocusedReachesTheViewOfTheSelection) {
    runtime::TestApp app;
    Keymap keymap;
    keymap.add_bindings(default_key_bindings());
    // Both bindings need the Chat context, which neither the root nor an absent focus supplies.
    // They can match only if the key is read as though the focus were in the chat, and the cases
    // show this happening for Copy and not for SaveAll.
    keymap.add_bindings({*KeyBinding::make("secondary-c", AnyAction(Copy{}), "Chat && !Terminal"),
                         *KeyBinding::make("secondary-s", AnyAction(SaveAll{}), "Chat")});
    app.set_global(keymap);
    std::vector<std::string> log;
    // The view is built first and given its log afterwards, because its other members have
    // defaults to keep.
    auto v = app.new_entity<SelectedView>([&] {
        SelectedView view;
        view.log = &log;
        return view;
    });
    testing::TestWindow w(app, v);
    const QRectF said = w.bounds("said");
    const auto select = [&] {
        // Sweeps from the left edge of the words to about 30 px in, along the middle of the line,
        // which is enough to select some letters.
        w.drag({said.left() + 1, said.center().y()}, {said.left() + 30, said.center().y()});
        ASSERT_FALSE(w.window().text_selection().empty());
    };
    struct Case {
        const char* focus;
        bool selected;
        const char* keys;
        std::vector<std::string> taken;
    };
    // In each case: what has the focus, whether text is selected, the key, and what the log should
    // hold. An empty list means that neither the chat nor the terminal took the key. For the input
    // this is because the copy stays with it, and for secondary-s because only a copy is
    // redirected.
    const std::vector<Case> cases = {
        {"nothing", true, "secondary-c", {"chat copy"}},
        {"root", true, "secondary-c", {"chat copy"}},
        {"nothing", false, "secondary-c", {}},
        {"nothing", true, "secondary-s", {}},
        {"terminal", true, "secondary-c", {"terminal key ctrl-c"}},
        {"input", true, "secondary-c", {}},
    };
    for (const Case& c : cases) {
        log.clear();
        // The window keeps its selection from case to case, so it is cleared before each one.
        w.window().text_selection().clear();
        // The selection comes before the focus is set below, because the drag presses the pointer
        // and could move the focus itself.
        if (c.selected) select();
        const SelectedView& view = v.read(app);
        if (std::string_view(c.focus) == "nothing") w.window().blur();
        if (std::string_view(c.focus) == "root") w.window().focus(view.root);
        if (std::string_view(c.focus) == "terminal") w.window().focus(view.terminal);
        if (std::string_view(c.focus) == "input") w.window().focus(view.input.focus_handle());
        w.press(c.keys);
        EXPECT_EQ(log, c.taken) << c.keys << " with " << c.focus << " focused";
    }
}

// A composer whose enclosing element takes Up and Enter while a menu is open
// and lets them reach the input otherwise.
struct Composer {
    // Grows with its text from one row to four, so at the 20 px line height given in render() its
    // height lies between 20 and 80.
    TextInput input{
        {.mode = InputMode::MultiLine, .placeholder = "Ask", .rows = {1, 4}, .keeping = not_kept("a test's input")}};
    bool menu_open = false;
    int menu_moves = 0;
    std::vector<std::string> submitted;
    Element render(Window&, runtime::Context<Composer>& cx) {
        // The handlers hold the composer weakly, so they do not keep it alive. Their updates
        // discard the result, as the composer may be gone by then.
        auto weak = cx.weak_entity();
        input.on_event([weak](TextInputEvent e, const std::string& text, Window&, runtime::App& app) {
            if (e == TextInputEvent::Submitted)
                (void)weak.update(app, [&](Composer& c) { c.submitted.push_back(text); });
        });
        return div()
            .flex_col()
            .id("composer-area")
            .capture_action<MoveUp>([weak](const MoveUp&, Window& w, runtime::App& app) {
                (void)weak.update(app, [&](Composer& c, runtime::Context<Composer>& cx) {
                    // Returning without a stop lets the key go on to the input, which then moves
                    // its caret.
                    if (!c.menu_open) return;
                    ++c.menu_moves;
                    w.stop_propagation();
                    // The view has changed its state outside a render, so it asks to be drawn
                    // again.
                    cx.notify();
                });
            })
            .child(text_input(input).id("composer").w(px(200)).line_height(px(20)));
    }
};

// Typing, a new line, moving, undo and submitting all go through key presses, with the open menu
// taking one of them on its way to the input.
TEST(TextInputElement, TypesMovesAndLetsCaptureHandlersTakeKeysFirst) {
    runtime::TestApp app;
    auto composer = app.new_entity<Composer>();
    testing::TestWindow w(app, composer);
    EXPECT_EQ(w.bounds("composer").height(), 20);
    w.click("composer");
    w.type("hello");
    // Shift with Enter breaks the line. Enter alone submits, as the end of the test shows.
    w.press("shift-enter");
    w.type("world");
    // A reference, not a copy, so the checks below see each later edit and move of the caret.
    const TextInputModel& model = composer.read(app).input.model();
    EXPECT_EQ(model.text(), "hello\nworld");
    EXPECT_EQ(w.bounds("composer").height(), 40);  // a second row

    w.press("up");
    // The caret stood at 11, the end of "hello\nworld". One row up, the same column is the end of
    // "hello", offset 5.
    EXPECT_EQ(model.cursor(), 5u);  // the input moved up a line
    composer.update(app, [](Composer& c, runtime::Context<Composer>& cx) {
        c.menu_open = true;
        cx.notify();
    });
    w.press("up");
    EXPECT_EQ(composer.read(app).menu_moves, 1);
    EXPECT_EQ(model.cursor(), 5u);  // the capture handler stopped it

    // One string can hold several keystrokes parted by spaces: everything is selected and then
    // deleted.
    w.press("secondary-a backspace");
    EXPECT_EQ(model.text(), "");
    w.press("secondary-z");
    // A single undo brings back the whole text, since the deletion was a single edit.
    EXPECT_EQ(model.text(), "hello\nworld");
    w.press("enter");
    EXPECT_EQ(composer.read(app).submitted, (std::vector<std::string>{"hello\nworld"}));
}

// A paragraph of hundreds of kilobytes pasted into the composer: the field
// keeps its most rows, the caret goes by the rows, a click lands on the row
// under it, Select All and Delete and Undo take it away and back, and none
// of these lays out more than a few windows of it.
TEST(TextInputElement, ALongPastedParagraphMovesByItsRowsAndLaysOutOnlyWhatShows) {
    runtime::TestApp app;
    // Puts a clipboard of the test's own in place, so that the paste below reads what the test
    // stored.
    testing::FakeServices fakes;
    fakes.install(app);
    auto composer = app.new_entity<Composer>();
    testing::TestWindow w(app, composer);
    w.click("composer");
    // The paste then lands behind text already there, and the offsets do not begin with the
    // paragraph.
    w.type("a ");
    // The repeated phrase mixes Latin, Chinese and Hebrew, so it has wide letters, a right-to-left
    // run and UTF-8 offsets that differ from the UTF-16 ones. It takes 42 bytes but only 34 UTF-16
    // units.
    std::string paragraph;
    while (paragraph.size() < 300 * 1024) paragraph += "lorem ipsum \u4e2d\u6587\u5b57 dolor \u05e9\u05dc sit amet ";
    fakes.clipboard->text = ClipboardText{paragraph, {}};
    const TextInputModel& model = composer.read(app).input.model();
    const TextInputRender& state = *composer.read(app).input.state();
    // The model counts the caret in bytes of UTF-8 and the laid-out text counts in UTF-16, so the
    // offset is converted before its row is looked up.
    const auto row_of_caret = [&] { return state.shaped->line_of(state.shaped->utf16_of(model.cursor())); };
    // Each step lays out the rows it shows or moves over and a window or two
    // around them (at each width the composer is measured at).
    constexpr std::uint64_t step = 4 * 4 * 8192;
    // laid_out_units() is a running total, so the cost of the keys is the difference between its
    // values before and after them.
    const auto lays_out_little = [&](std::string_view keys) {
        const std::uint64_t before = laid_out_units();
        w.press(keys);
        return laid_out_units() - before;
    };
    // A paste may cost 131072 + 65536 = 196608 units. The paragraph holds about 248700 UTF-16
    // units, so laying it out whole even once would go over.
    EXPECT_LE(lays_out_little("secondary-v"), step + 4 * 16384);
    EXPECT_EQ(model.text(), "a " + paragraph);
    EXPECT_EQ(w.bounds("composer").height(), 80);  // its most rows
    // One letter at the end of the long text must stay within the cost of a step, 131072 units,
    // and must leave the caret after it.
    EXPECT_LE(lays_out_little("z"), step);
    EXPECT_EQ(model.cursor(), model.text().size());
    // Rows count from zero, so the last one is line_count() - 1.
    EXPECT_EQ(row_of_caret(), state.shaped->line_count() - 1);
    EXPECT_LE(lays_out_little("up"), step);
    EXPECT_EQ(row_of_caret(), state.shaped->line_count() - 2);
    EXPECT_LE(lays_out_little("ctrl-home"), step + 4 * 16384);
    EXPECT_EQ(model.cursor(), 0u);
    // Six rows down is more than the four the field shows, so the caret also has to cross into
    // rows that were out of view.
    for (int row = 1; row <= 6; ++row) {
        w.press("down");
        EXPECT_EQ(row_of_caret(), row);
    }
    // "right" first takes the caret off the start of the row, so that "home" has something to
    // undo. The row stays the same.
    w.press("right home");
    EXPECT_EQ(row_of_caret(), 6);
    // "home" goes to where the wrapped row begins, not to the start of the paragraph.
    EXPECT_EQ(state.shaped->line_span(6).first, state.shaped->utf16_of(model.cursor()));
    EXPECT_LE(lays_out_little("ctrl-end"), step);
    EXPECT_EQ(model.cursor(), model.text().size());
    // The second row in view.
    const QRectF field = w.bounds("composer");
    // 30 px below the top of the field falls within the second visible row, which covers 20 to 40.
    w.click_at(QPointF(field.left() + 50, field.top() + 30));
    // The row is counted from the top of the whole text, so the scroll is added first. Scrolled by
    // 1000 px, the click would land on row 51, as 1030 / 20 is 51.5.
    EXPECT_EQ(row_of_caret(), int(std::floor((30 + state.scroll_y) / 20)));
    EXPECT_LE(lays_out_little("secondary-a delete"), step);
    EXPECT_EQ(model.text(), "");
    EXPECT_EQ(w.bounds("composer").height(), 20);
    w.press("secondary-z");
    // The undo returns all of it, including the "z" typed after the paste.
    EXPECT_EQ(model.text(), "a " + paragraph + "z");
}

// Text still being composed is shown at the caret but is no part of the model's text until it is
// committed.
TEST(TextInputElement, TakesTheInputMethodsPreeditAndCommit) {
    runtime::TestApp app;
    auto composer = app.new_entity<Composer>();
    testing::TestWindow w(app, composer);
    w.click("composer");
    w.type("a");
    w.input_method("ni");
    const TextInputModel& model = composer.read(app).input.model();
    EXPECT_EQ(model.text(), "a");
    // The display text is what is drawn: the typed "a" followed by the preedit "ni".
    EXPECT_EQ(model.display().text, "ani");
    EXPECT_EQ(w.window().input_method_query(Qt::ImEnabled).toBool(), true);
    // An empty preedit together with a commit ends the composition. The committed text takes the
    // place of "ni" and is not added to it.
    w.input_method("", QString::fromUtf8("你"));
    EXPECT_EQ(model.text(), "a你");
    EXPECT_EQ(model.preedit(), "");
}

TEST(TextInputElement, TheInputMethodHearsEveryMoveOfTheCaret) {
    runtime::TestApp app;
    auto composer = app.new_entity<Composer>();
    testing::TestWindow w(app, composer);
    // Without a focused input there is no caret, so the input method is given an empty rectangle.
    EXPECT_TRUE(w.window().input_method_cursor().isEmpty());
    w.click("composer");
    w.type("abc");
    const QRectF after_typing = w.window().input_method_cursor();
    EXPECT_FALSE(after_typing.isEmpty());
    // The rectangle the window reports must be the one Qt gets when it asks, or the candidate
    // window would open in the wrong place.
    EXPECT_EQ(after_typing, w.window().input_method_query(Qt::ImCursorRectangle).toRectF());
    w.press("left");
    const QRectF moved_left = w.window().input_method_cursor();
    EXPECT_LT(moved_left.left(), after_typing.left());
    // A move within the row changes only the horizontal position.
    EXPECT_EQ(moved_left.top(), after_typing.top());
    w.press("shift-enter");
    // The line breaks between "ab" and "c", and the caret goes to the start of the second row,
    // lower than before.
    EXPECT_GT(w.window().input_method_cursor().top(), moved_left.top());
    w.window().blur();
    // The rectangle is checked after another frame has been drawn without the focus.
    w.draw();
    EXPECT_TRUE(w.window().input_method_cursor().isEmpty());
}

}  // namespace
}  // namespace gui::tests

namespace gui::tests {
namespace {

// The two texts are separate elements under one selectable parent, and a single sweep has to join
// them.
TEST(TextSelection, ADragSelectsAcrossSelectableTextsAndCopiesThemTrimmed) {
    runtime::TestApp app;
    testing::TestWindow w(app,
                          make_view(app,
                                    [](Window&) {
                                        return div().flex_col().selectable().children({
                                            div().id("first").child(text("alpha beta")),
                                            div().id("second").child(text("gamma delta")),
                                        });
                                    }),
                          {400, 200});
    const QRectF first = w.bounds("first");
    const QRectF second = w.bounds("second");
    // Begins one pixel inside the first text and ends one pixel short of the right side of the
    // second, so both are covered whole.
    w.drag({first.left() + 1, first.center().y()}, {second.right() - 1, second.center().y()});
    const ClipboardText copied = w.window().text_selection().copy_text();
    // The copy puts a line break between the two texts, although neither contains one.
    EXPECT_EQ(copied.plain, "alpha beta\ngamma delta");
    w.click_at({first.left() + 1, second.bottom() + 20});  // a press on no text clears it
    EXPECT_TRUE(w.window().text_selection().empty());
}

// Lines of one text, each drawn as a text of its own.
class Lines final : public SelectionDocument {
public:
    // Enough lines to overflow the 120 px scroller many times over, so most of them begin out of
    // view.
    static constexpr std::size_t count = 200;
    std::string text_between(std::size_t from, std::size_t to) const override { return all.substr(from, to - from); }
    std::shared_ptr<const TextSource> source_of(std::size_t line) const {
        return std::make_shared<const TextSource>(TextSource{self, {{0, line * 7}}, line * 7 + 6});
    }
    std::string all;
    // Weak, so that the document does not own itself. It must be set before source_of() is called,
    // as each source is given it.
    std::weak_ptr<const Lines> self;
};

TEST(TextSelection, ASweepHeldPastTheEdgeScrollsFasterTheFartherItIsAndStopsAtTheEnd) {
    runtime::TestApp app;
    auto document = std::make_shared<Lines>();
    // The last line has no break, so 200 lines hold 199 breaks, the number expected once
    // everything is selected.
    for (std::size_t i = 0; i < Lines::count; ++i) document->all += i + 1 < Lines::count ? "a line\n" : "a line";
    document->self = document;
    testing::TestWindow w(
        app,
        make_view(
            app,
            [document](Window&) {
                std::vector<Element> lines;
                for (std::size_t i = 0; i < Lines::count; ++i)
                    lines.push_back(
                        div().id(fmt::format("line-{}", i)).child(text("a line").text_source(document->source_of(i))));
                return div().flex_col().size_full().child(div()
                                                              .id("scroller")
                                                              .flex_col()
                                                              .h(px(120))
                                                              .overflow_y_scroll()
                                                              .selectable()
                                                              .children(std::move(lines)));
            }),
        {300, 300});
    const QRectF scroller = w.bounds("scroller");
    const double first_top = w.bounds("line-0").top();
    const auto scrolled = [&] { return first_top - w.bounds("line-0").top(); };
    w.press_at({scroller.left() + 2, w.bounds("line-0").center().y()});
    // Inside the edge nothing scrolls, however long the button is held.
    w.move_pressed({scroller.left() + 20, scroller.bottom() - 10});
    w.advance(Window::frame_interval * 5);
    // The pointer is still 10 px above the lower edge, so holding the button there only selects.
    EXPECT_EQ(scrolled(), 0.0);

    // Just past it, held still: a slow scroll, frame after frame.
    w.move_pressed({scroller.left() + 20, scroller.bottom() + 3});
    w.advance(Window::frame_interval * 10);
    const double slow = scrolled();
    EXPECT_GT(slow, 0.0);
    w.advance(Window::frame_interval * 10);
    // The second ten frames by themselves. Being above zero, they show that the scroll goes on
    // while the pointer stays still.
    const double slow_again = scrolled() - slow;
    EXPECT_GT(slow_again, 0.0);
    // Far past it: faster.
    w.move_pressed({scroller.left() + 20, scroller.bottom() + 150});
    const double before_fast = scrolled();
    w.advance(Window::frame_interval * 10);
    // Both sides cover ten frames, so the distances can be compared directly: 150 px past the edge
    // must scroll over three times as far as 3 px did.
    EXPECT_GT(scrolled() - before_fast, 3 * slow_again);
    // What scrolled in joined the selection.
    const std::string selected = w.window().text_selection().selected_text();
    // Each line break stands for one more line, so more than five means that the selection runs
    // over at least six.
    EXPECT_GT(std::ranges::count(selected, '\n'), 5);

    // Held until the end: it stops there and holds the whole column.
    for (int i = 0; i < 200 && w.bounds("line-199").bottom() > scroller.bottom() + 0.5; ++i)
        w.advance(Window::frame_interval * 10);
    // Frames beyond the end give the sweep a chance to go too far before the whole selection is
    // counted.
    w.advance(Window::frame_interval * 3);
    EXPECT_EQ(std::ranges::count(w.window().text_selection().selected_text(), '\n'), 199);
    // Let go past the edge: nothing moves after it.
    w.move_pressed({scroller.left() + 20, scroller.top() - 100});
    // Let go above the top edge, where a sweep still held would scroll back up, so a scroll that
    // went on would show in the next frames.
    w.release_at({scroller.left() + 20, scroller.top() - 100});
    // Read only after the release, so the comparison covers nothing but the frames that follow it.
    const double released = scrolled();
    w.advance(Window::frame_interval * 10);
    EXPECT_EQ(scrolled(), released);
}

}  // namespace
}  // namespace gui::tests
