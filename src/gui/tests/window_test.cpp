/*
 * Small views are rendered in a test window and checked by what comes out: element text and
 * bounds, frame counts, accessibility interfaces, and the input events handlers receive. The usual
 * path is an entity update that changes a field and calls notify, then a draw, then a look at the
 * window or at what render() recorded in the view itself. Many views therefore count or log their
 * renders, since a render that should not have happened leaves no other trace. Time moves by
 * advancing the window's clock, not by waiting. Each test makes its app before its windows, so the
 * windows are destroyed first.
 */
#include <map>

#include <gtest/gtest.h>

#include "gui/accessibility.h"
#include "gui/input.h"
#include "gui/measure.h"
#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// The window has drawn by the time its constructor returns, so the checks need no draw() first.
// The header has no width of its own and stretches over the 400 px window: at 16 px to the rem
// that is 25 rem. Its text is that of its two children, joined in order.
TEST(Window, FindsElementsByIdAndReportsTheirTextAndSize) {
    runtime::TestApp app;
    testing::TestWindow w(app,
                          make_view(app,
                                    [](Window&) {
                                        return div().flex_col().child(
                                            div().id("header").h(rem(2)).child(text("Hello")).child(text(", world")));
                                    }),
                          {400, 300});
    EXPECT_EQ(w.text("header"), "Hello, world");
    EXPECT_EQ(w.size_in_rem("header"), QSizeF(25, 2));
    EXPECT_FALSE(w.exists("missing"));
}

}  // namespace
}  // namespace gui::tests

namespace gui::tests {
namespace {

struct Counter {
    int value = 0;
    // Counted inside render(), so a test can tell a view that was rendered again from one whose
    // earlier tree was used again.
    int renders = 0;
    Element render(Window&, runtime::Context<Counter>&) {
        ++renders;
        return div().id("counter").child(text(std::to_string(value)));
    }
};

// The child is placed with view(child) rather than by calling its render() here, which lets either
// of the two render without the other.
struct Parent {
    runtime::Entity<Counter> child;
    int label = 0;
    int renders = 0;
    Element render(Window&, runtime::Context<Parent>&) {
        ++renders;
        return div().flex_col().child(div().id("label").child(text(std::to_string(label)))).child(view(child));
    }
};

TEST(Views, NotificationsCoalesceIntoOneFrameAndOnlyTheNotifiedViewRenders) {
    runtime::TestApp app;
    auto counter = app.new_entity<Counter>();
    auto parent = app.new_entity<Parent>([&] { return Parent{counter}; });
    testing::TestWindow w(app, parent);
    ASSERT_EQ(w.text("counter"), "0");
    const auto frames = w.window().frame_number();

    // All three updates come before any draw, so three notifications are pending when the one
    // frame is made.
    for (int i = 0; i < 3; ++i) {
        counter.update(app, [](Counter& c, runtime::Context<Counter>& cx) {
            ++c.value;
            cx.notify();
        });
    }
    w.draw();
    EXPECT_EQ(w.text("counter"), "3");
    EXPECT_EQ(w.window().frame_number(), frames + 1);
    // One render when the window opened and one for the three notifications together. The parent,
    // never notified, still has its opening render alone.
    EXPECT_EQ(counter.read(app).renders, 2);
    EXPECT_EQ(parent.read(app).renders, 1);

    parent.update(app, [](Parent& p, runtime::Context<Parent>& cx) {
        p.label = 7;
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("label"), "7");
    EXPECT_EQ(counter.read(app).renders, 2);  // the child's tree is reused

    w.draw();
    EXPECT_EQ(w.window().frame_number(), frames + 2);  // nothing changed, nothing drawn
}

// A view that keeps a piece of element state under an id while `show` holds.
struct Stateful {
    bool show = true;
    // Gets an entry only in renders where the state is asked for, so its last entry is the value
    // most recently read from that state.
    std::vector<int> seen;
    Element render(Window& w, runtime::Context<Stateful>&) {
        Element root = div().flex_col();
        if (show) {
            // The initializer runs only when nothing is kept under the id; on later renders the
            // same state comes back with its count.
            auto state = w.use_state<int>("clicks", [] { return 0; });
            seen.push_back(state.read(w.app()));
            // The handler captures the state handle by value because it runs after render() has
            // returned.
            root.child(div().id("clicker").size(px(20)).bg(Qt::red).on_click(
                [state](const ClickEvent&, Window&, runtime::App& app) {
                    // Notifying on the state itself is enough to render this view again: the
                    // handler never updates the view, yet the test sees a new entry in `seen`
                    // after each click.
                    state.update(app, [](int& n, runtime::Context<int>& cx) {
                        ++n;
                        cx.notify();
                    });
                }));
        }
        return root;
    }
};

TEST(ElementState, IsKeptAcrossFramesAndReleasedWhenNoLongerRendered) {
    runtime::TestApp app;
    auto v = app.new_entity<Stateful>();
    testing::TestWindow w(app, v);
    w.click("clicker");
    w.click("clicker");
    // The opening render reads 0, and each click leads to one more render, reading 1 and then 2.
    EXPECT_EQ(v.read(app).seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(w.window().state_count(), 1u);

    v.update(app, [](Stateful& s, runtime::Context<Stateful>& cx) {
        s.show = false;
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.window().state_count(), 0u);
    // Taken after the state has gone, so that the rise by one further down is the new state's
    // entity and nothing else.
    const auto entities = app.entity_count();

    v.update(app, [](Stateful& s, runtime::Context<Stateful>& cx) {
        s.show = true;
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(v.read(app).seen.back(), 0);  // made afresh
    EXPECT_EQ(app.entity_count(), entities + 1);
}

struct Room {
    float width = 300.4f;
    // Logs each render's measurement in order, empty for a render that came before any
    // measurement, so both the values and the number of renders can be checked.
    std::vector<std::optional<float>> seen;
    Element render(Window& w, runtime::Context<Room>&) {
        // The probe has to be put into the element whose width is wanted; what it finds there is
        // returned by this call in a later render.
        auto [measured, probe] = measure_width("room", w);
        seen.push_back(measured);
        return div().flex_col().items_start().child(
            div().id("room").relative().w(px(width)).h(px(10)).child(std::move(probe)));
    }
};

TEST(MeasureWidth, ArrivesOneFrameLateAndOnlyAChangedWholeWidthRendersAgain) {
    runtime::TestApp app;
    auto room = app.new_entity<Room>();
    testing::TestWindow w(app, room, {800, 100});
    using Seen = std::vector<std::optional<float>>;
    // The first render has no measurement yet. The 300.4 px laid out in that frame is reported as
    // 300, and its arrival causes the second render, all while the window opens.
    EXPECT_EQ(room.read(app).seen, (Seen{std::nullopt, 300.0f}));

    auto set_width = [&](float px) {
        room.update(app, [&](Room& r, runtime::Context<Room>& cx) {
            r.width = px;
            cx.notify();
        });
        w.draw();
    };
    // 300.49 still rounds to 300, so the only new entry is from the notify in set_width; the
    // measurement asks for no further render.
    set_width(300.49f);
    EXPECT_EQ(room.read(app).seen, (Seen{std::nullopt, 300.0f, 300.0f}));
    // 300.5 rounds up to 301. The notified render still reads the old 300, then the changed width
    // brings one more render that reads 301, so this step adds two entries.
    set_width(300.5f);
    EXPECT_EQ(room.read(app).seen, (Seen{std::nullopt, 300.0f, 300.0f, 300.0f, 301.0f}));
}

struct FullRoom {
    // One view entity is rendered by both windows, so a single field would hold whichever rendered
    // last. The window's address serves only as a key.
    std::map<const Window*, std::optional<float>> last;
    Element render(Window& w, runtime::Context<FullRoom>&) {
        auto [measured, probe] = measure_width("room", w);
        last[&w] = measured;
        return div().flex_col().child(div().id("room").relative().h(px(10)).child(std::move(probe)));
    }
};

TEST(MeasureWidth, TwoWindowsKeepTheirOwnWidths) {
    runtime::TestApp app;
    auto room = app.new_entity<FullRoom>();
    testing::TestWindow wide(app, room, {800, 100});
    testing::TestWindow narrow(app, room, {200, 100});
    wide.draw();
    EXPECT_EQ(room.read(app).last.at(&wide.window()), 800.0f);
    EXPECT_EQ(room.read(app).last.at(&narrow.window()), 200.0f);
}

}  // namespace
}  // namespace gui::tests

#include <QAccessible>
#include <QWidget>

namespace gui::tests {
namespace {

// Searches depth first, testing a node before its children, and returns the first match or null. A
// node with the Client role is never returned, even if its name fits, but its children are still
// searched. The depth limit ends the search should the tree be very deep or loop back on itself.
QAccessibleInterface* find_named(QAccessibleInterface* iface, const QString& name, int depth = 0) {
    if (!iface || depth > 20) return nullptr;
    if (iface->text(QAccessible::Name) == name && iface->role() != QAccessible::Client) return iface;
    for (int i = 0; i < iface->childCount(); ++i)
        if (auto* found = find_named(iface->child(i), name, depth + 1)) return found;
    return nullptr;
}

TEST(Accessibility, ExposesThePaintedElementsWithRoleNameStateAndBounds) {
    runtime::TestApp app;
    testing::TestWindow w(app, make_view(app, [](Window&) {
                              return div().flex_col().children({
                                  div().id("title").child(text("Chats")),
                                  div()
                                      .id("new")
                                      .role(AccessRole::Button)
                                      .label("New chat")
                                      .size(px(20))
                                      .disabled()
                                      .tooltip("Start a new chat"),
                              });
                          }));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(w.window().widget());
    ASSERT_NE(root, nullptr);
    // The column around them has no id, role or label and is not exposed: its two children appear
    // directly under the root, which the parent check below confirms from the other side.
    EXPECT_EQ(root->childCount(), 2);
    QAccessibleInterface* button = find_named(root, "New chat");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_TRUE(button->state().disabled);
    // The label gives the name and the tooltip the description, so the two can be read separately.
    EXPECT_EQ(button->text(QAccessible::Description), "Start a new chat");
    EXPECT_EQ(button->rect().size(), QSize(20, 20));
    EXPECT_EQ(button->parent(), root);
    QAccessibleInterface* title = find_named(root, "Chats");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role(), QAccessible::StaticText);
}

TEST(Accessibility, InputsGiveTheirTextAndCursorPointsFindElementsAndChangesAreAnnounced) {
    runtime::TestApp app;
    struct Heard {
        QAccessible::Event type;
        QString name;
        // Needed by std::find and by the comparison of whole vectors below.
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> heard;
    set_access_event_sink([&](QAccessibleEvent& e) {
        QAccessibleInterface* iface = e.accessibleInterface();
        heard.push_back({e.type(), iface ? iface->text(QAccessible::Name) : QString()});
    });
    // Clears the sink on every way out, including a failed ASSERT, which returns early. The sink
    // holds a reference to `heard`, so this must be declared after it and thus be destroyed before
    // it. The window, declared later still, goes first, so events sent while it closes still find
    // the vector alive.
    struct Unset {
        ~Unset() { set_access_event_sink({}); }
    } unset;
    TextInput input({.placeholder = "Message"});
    bool saved = false;
    testing::TestWindow w(app, make_view(app, [&](Window&) {
                              return div().flex_col().children({
                                  text_input(input).id("message").w(px(200)),
                                  div()
                                      .id("save")
                                      .size(px(20))
                                      .label(saved ? "Saved" : "Save")
                                      .on_click([](const ClickEvent&, Window&, runtime::App&) {}),
                                  div().id("rows").h(px(40)).overflow_y_scroll().child(div().h(px(100))),
                              });
                          }));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(w.window().widget());
    ASSERT_NE(root, nullptr);
    QAccessibleInterface* field = find_named(root, "Message");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    ASSERT_NE(field->textInterface(), nullptr);
    EXPECT_EQ(root->child(2)->role(), QAccessible::Pane);

    w.click("message");
    w.type("h\xc3\xa9llo");
    QAccessibleTextInterface* text = field->textInterface();
    EXPECT_EQ(text->characterCount(), 5);
    // Offsets here count UTF-16 units with the end left out: 1 to 3 covers the accented letter and
    // the first l, though they take three bytes.
    EXPECT_EQ(text->text(1, 3), QString::fromUtf8("\xc3\xa9l"));
    EXPECT_EQ(text->cursorPosition(), 5);
    text->setSelection(0, 1, 3);
    w.draw();
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(1, 3));
    // The interface's selection of 1 to 3 becomes bytes 1 to 4 in the model: h is byte 0, the
    // accented letter bytes 1 and 2, the l byte 3.
    EXPECT_EQ(input.model().selection().start(), 1u);
    EXPECT_EQ(input.model().selection().end(), 4u);  // bytes: the accent takes two
    const QRect second = text->characterRect(1);
    EXPECT_GT(second.width(), 0);
    // A round trip: the middle of the second character's rectangle must lead back to offset 1, so
    // both calls have to use the same coordinates.
    EXPECT_EQ(text->offsetAtPoint(second.center()), 1);

    QAccessibleInterface* save = find_named(root, "Save");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(root->childAt(save->rect().center().x(), save->rect().center().y()), save);
    // A point outside the window finds no element, not the root.
    EXPECT_EQ(root->childAt(-100, -100), nullptr);

    // Focus, then each typed letter: the text, the value and the caret.
    EXPECT_EQ(heard.front(), (Heard{QAccessible::Focus, "Message"}));
    EXPECT_NE(std::find(heard.begin(), heard.end(), Heard{QAccessible::TextUpdated, "Message"}), heard.end());
    EXPECT_NE(std::find(heard.begin(), heard.end(), Heard{QAccessible::ValueChanged, "Message"}), heard.end());
    EXPECT_NE(std::find(heard.begin(), heard.end(), Heard{QAccessible::TextCaretMoved, "Message"}), heard.end());
    // Dropped so that the comparison below sees only what the changed label causes.
    heard.clear();
    saved = true;
    // `saved` is a plain local the view reads by reference, so changing it notifies nobody and the
    // redraw must be asked for.
    w.window().redraw();
    w.draw();
    // The whole list is compared: elements that stayed the same must announce nothing.
    EXPECT_EQ(heard, (std::vector<Heard>{{QAccessible::NameChanged, "Saved"}}));
}

}  // namespace
}  // namespace gui::tests

namespace gui::tests {
namespace {

struct Panel {
    bool open = false;
    std::vector<float> seen;
    Element render(Window& w, runtime::Context<Panel>&) {
        // Asks for the target on every render; the window keeps the motion under the id and
        // returns where it stands now. The first call returns the target itself, which is why the
        // panel opens at 0 without moving.
        seen.push_back(w.transition("panel", open ? 100.0f : 0.0f, std::chrono::milliseconds(100), Easing::Linear));
        return div().id("panel").w(px(seen.back())).h(px(10));
    }
};

TEST(Animation, TransitionsMoveWithTheClockAndReducedMotionJumpsToTheEnd) {
    runtime::TestApp app;
    auto panel = app.new_entity<Panel>();
    testing::TestWindow w(app, panel);
    EXPECT_EQ(w.bounds("panel").width(), 0);
    panel.update(app, [](Panel& p, runtime::Context<Panel>& cx) {
        p.open = true;
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.bounds("panel").width(), 0);  // the move starts now
    w.advance(std::chrono::milliseconds(50));
    // Linear over 100 ms to 100 px is 1 px per ms, so the tolerance of 17 px allows the last frame
    // to be up to 17 ms off.
    EXPECT_NEAR(w.bounds("panel").width(), 50, 17);  // frames land on the display's interval
    // This takes the clock to 150 ms, past the end of the move; the width must stop at exactly
    // 100.
    w.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(w.bounds("panel").width(), 100);
    const auto frames = w.window().frame_number();
    w.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(w.window().frame_number(), frames);  // at rest, no frames

    // Set before the panel closes, so the very next draw shows 0, where the opening move above
    // still showed its starting width.
    w.window().set_reduced_motion(true);
    panel.update(app, [](Panel& p, runtime::Context<Panel>& cx) {
        p.open = false;
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.bounds("panel").width(), 0);
    EXPECT_NEAR(ease(Easing::EaseInOut, 0.5f), 0.5f, 1e-6);
    EXPECT_EQ(ease(Easing::EaseOut, 1.0f), 1.0f);
}

}  // namespace
}  // namespace gui::tests

namespace gui::tests {
namespace {

TEST(Animation, GoesOnWhileAnotherViewRendersFramesOfItsOwn) {
    runtime::TestApp app;
    auto counter = app.new_entity<Counter>();
    // Starts at a value the animation does not give, so the 0 checked after opening proves that
    // the root was rendered.
    float turn = -1;
    auto root = make_view(app, [&](Window& w) {
        turn = w.animation("spin", {.duration = std::chrono::seconds(1), .repeat = true});
        return div().child(view(counter));
    });
    testing::TestWindow w(app, root);
    EXPECT_EQ(turn, 0.0f);
    // A frame that renders only the child must not end the parent's animation.
    counter.update(app, [](Counter& c, runtime::Context<Counter>& cx) {
        ++c.value;
        cx.notify();
    });
    w.draw();
    // Only the root's render writes `turn`, so it can reach 0.25, a quarter of the one-second
    // period, only if the root is still being rendered for its animation.
    w.advance(std::chrono::milliseconds(250));
    EXPECT_NEAR(turn, 0.25f, 0.02f);
}

TEST(Input, AnElementThatTookThePressHearsTheMovesAndTheReleaseAfterThePointerLeftIt) {
    runtime::TestApp app;
    std::vector<float> moves;
    int ups = 0;
    auto root = make_view(app, [&](Window&) {
        return div().size_full().child(div()
                                           .id("knob")
                                           .size(px(20))
                                           .on_mouse_move([&](const MouseMoveEvent& e, Window&, runtime::App&) {
                                               moves.push_back(float(e.position.x()));
                                           })
                                           .on_mouse_up([&](const MouseUpEvent&, Window&, runtime::App&) { ++ups; }));
    });
    testing::TestWindow w(app, root, {200, 100});
    w.move_mouse({100, 50});
    EXPECT_TRUE(moves.empty());  // no press: only what lies under the pointer hears it
    // Inside the 20 px knob at the window's top left corner; the move and release that follow are
    // both far outside it.
    w.press_at({10, 10});
    w.move_pressed({150, 60});
    w.release_at({150, 60});
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), 150);
    EXPECT_EQ(ups, 1);
    // The count is kept because the knob has heard moves by now; after the release it must not
    // grow.
    const std::size_t heard = moves.size();
    w.move_mouse({120, 50});  // released: it no longer hears
    EXPECT_EQ(moves.size(), heard);
}

}  // namespace
}  // namespace gui::tests
