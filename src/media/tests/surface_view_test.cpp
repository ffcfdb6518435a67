/*
 * Drives a SurfaceView with simulated mouse and key input and checks the marks it stores and the
 * events it sends its host, both in picture pixels. The fixture shows a 160 x 90 picture in a 400
 * x 300 area, and at() turns a picture pixel into a window point: (40, 20) becomes (100, 87.5).
 * With a marking tool chosen, input becomes marks; with none, it reaches the host as events, which
 * a subscription gathers in one list. Tools are changed through a helper that redraws before the
 * next input.
 */
#include "media/surface_view.h"

#include <gtest/gtest.h>

#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "runtime/test_app.h"

namespace media {
namespace {

// The surface on the left 400 x 300 of the window, something else beside it.
struct Host {
    runtime::Entity<SurfaceView> surface;
    gui::Element render(gui::Window&, runtime::Context<Host>&) {
        return gui::div()
            .flex_row()
            .size_full()
            .child(gui::div().id("surface-area").w(gui::px(400)).h(gui::px(300)).child(gui::view(surface)))
            .child(gui::div().id("beside").flex_1().h_full());
    }
};

// The content does not matter to these tests, only the size and the frame's id.
SurfaceFrame picture(std::uint32_t w, std::uint32_t h) {
    return bgra_image(w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x80));
}

// Members are built in the order declared: the app before the entities, the surface before the
// host that shows it, and the host before the window. Moving one ahead of what it uses would hand
// it an unbuilt object.
class SurfaceViewTest : public ::testing::Test {
protected:
    runtime::TestApp app;
    runtime::Entity<SurfaceView> surface = app.new_entity<SurfaceView>();
    runtime::Entity<Host> host = app.new_entity<Host>([this] { return Host{surface}; });
    gui::testing::TestWindow w{app, host, {600, 300}};
    // Declared before the subscription, whose callback appends to it, so that the list outlives
    // the subscription.
    std::vector<SurfaceEvent> events;
    runtime::Subscription heard =
        app.subscribe<SurfaceEvent>(surface, [this](const SurfaceEvent& e, runtime::App&) { events.push_back(e); });

    void SetUp() override {
        // 16:9 in the 4:3 area: scale 2.5, shown 400 x 225 from y = 37.5.
        update([](SurfaceView& s, SurfaceView::Cx& cx) { s.set_frame(picture(160, 90), cx); });
        w.draw();
        w.draw();
    }
    template <class F>
    void update(F f) {
        surface.update(app, f);
    }
    const SurfaceView& view() { return surface.read(app); }
    void tool(SurfaceTool t) {
        update([t](SurfaceView& s, SurfaceView::Cx& cx) { s.set_tool(t, cx); });
        w.draw();
    }
    // A window point for a picture pixel.
    static QPointF at(float x, float y) { return {x * 2.5, 37.5 + y * 2.5}; }
    // Picks out the pointer events in the order they came and skips picks and keys.
    std::vector<PointerInput> pointers() const {
        std::vector<PointerInput> out;
        for (const auto& e : events)
            if (const auto* p = std::get_if<surface_event::Pointer>(&e)) out.push_back(p->input);
        return out;
    }
};

TEST_F(SurfaceViewTest, drags_over_a_letterboxed_picture_make_marks_in_picture_pixels) {
    tool(SurfaceTool::marking(LiveMarkKind::Box));
    w.drag(at(40, 20), at(80, 40));
    tool(SurfaceTool::marking(LiveMarkKind::Arrow));
    w.drag(at(10, 10), at(20, 30));
    tool(SurfaceTool::marking(LiveMarkKind::Freehand));
    // The stroke is made step by step, and only its two ends are checked, so the number of points
    // between them is left open.
    w.press_at(at(1, 1));
    w.move_pressed(at(2, 2));
    w.move_pressed(at(3, 3));
    w.release_at(at(3, 3));
    tool(SurfaceTool::marking(LiveMarkKind::NumberedPin));
    w.click_at(at(100, 50));
    ASSERT_EQ(view().mark_count(), 4u);
    EXPECT_EQ(view().marks()[0], LiveMark(mark::Box{{40, 20}, {80, 40}}));
    EXPECT_EQ(view().marks()[1], LiveMark(mark::Arrow{{10, 10}, {20, 30}}));
    const auto& stroke = std::get<mark::Freehand>(view().marks()[2]);
    EXPECT_EQ(stroke.points.front(), (PicturePoint{1, 1}));
    EXPECT_EQ(stroke.points.back(), (PicturePoint{3, 3}));
    EXPECT_EQ(view().marks()[3], LiveMark(mark::NumberedPin{{100, 50}, 1}));
    // While a marking tool is active, the presses and drags are used up by the marks and none
    // reaches the host.
    EXPECT_TRUE(events.empty());
    // The pin's disc is centred on its point.
    w.draw();
    EXPECT_EQ(w.bounds("surface-pin-1").center(), at(100, 50));
    EXPECT_EQ(w.text("surface-pin-1"), "1");
}

// The picture starts at y = 37.5, so a click at y = 20 hits the bar above it. Such a miss leaves
// the pick tool on; a click on the picture reports its position once and turns the tool off.
TEST_F(SurfaceViewTest, presses_off_the_picture_are_ignored) {
    tool(SurfaceTool::marking(LiveMarkKind::NumberedPin));
    w.click_at({200, 20});  // the bar above the picture
    EXPECT_EQ(view().mark_count(), 0u);
    tool(SurfaceTool::pick());
    w.click_at({200, 20});
    EXPECT_TRUE(view().tool().is_pick());
    w.click_at(at(16, 9));
    EXPECT_TRUE(view().tool().is_none());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<surface_event::Pick>(events[0]).position, QPointF(16, 9));
}

// A new pin's number is the count of stored pins plus one. Three pins less one undone leave two,
// so the next is 3. The outline also holds a pin, numbered 9, but it is not a stored mark and must
// not affect the count.
TEST_F(SurfaceViewTest, pins_count_the_stored_pins_after_an_undo) {
    tool(SurfaceTool::marking(LiveMarkKind::NumberedPin));
    for (float x : {10, 20, 30}) w.click_at(at(x, 10));
    update([](SurfaceView& s, SurfaceView::Cx& cx) {
        s.undo(cx);
        s.set_outline(mark::NumberedPin{{1, 1}, 9}, cx);
    });
    w.click_at(at(40, 10));
    ASSERT_EQ(view().mark_count(), 3u);
    EXPECT_EQ(std::get<mark::NumberedPin>(view().marks()[2]).number, 3u);
}

// The first box is complete and stays. The second is still pending when escape comes, so it goes,
// and the tool with it.
TEST_F(SurfaceViewTest, escape_drops_the_mark_being_drawn_and_leaves_the_tool) {
    tool(SurfaceTool::marking(LiveMarkKind::Box));
    w.drag(at(1, 1), at(5, 5));
    w.press_at(at(10, 10));
    w.move_pressed(at(20, 20));
    EXPECT_TRUE(view().pending());
    w.press("escape");
    EXPECT_TRUE(view().tool().is_none());
    EXPECT_FALSE(view().pending());
    EXPECT_EQ(view().mark_count(), 1u);
}

// The surface is 400 wide, so x = 500 lies beside it. The release there must still reach the
// surface, or the box would stay pending.
TEST_F(SurfaceViewTest, a_release_outside_the_surface_ends_the_mark_and_the_drag) {
    tool(SurfaceTool::marking(LiveMarkKind::Box));
    w.press_at(at(10, 10));
    w.move_pressed(at(30, 20));
    w.move_pressed({500, 100});  // beside the surface: the box stops at its last point on the picture
    w.release_at({500, 100});
    ASSERT_EQ(view().mark_count(), 1u);
    EXPECT_EQ(view().marks()[0], LiveMark(mark::Box{{10, 10}, {30, 20}}));

    // The same drag without a tool goes to the host. The move outside sends nothing, and the
    // release repeats the last position on the picture, so the host gets three events and sees
    // each press paired with a release.
    tool(SurfaceTool::none());
    w.press_at(at(10, 10));
    w.move_pressed(at(12, 14));
    w.move_pressed({500, 100});
    w.release_at({500, 100});
    const auto p = pointers();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].phase, PointerInput::Phase::Down);
    EXPECT_EQ(p[1].phase, PointerInput::Phase::Move);
    EXPECT_EQ(p[1].position, QPointF(12, 14));
    EXPECT_EQ(p[2].phase, PointerInput::Phase::Up);
    EXPECT_EQ(p[2].position, QPointF(12, 14));
}

// A click clears the outline as well as reaching the host, where it arrives as a Down and an Up.
TEST_F(SurfaceViewTest, pointer_wheel_and_keys_go_to_the_host_in_picture_pixels) {
    update([](SurfaceView& s, SurfaceView::Cx& cx) { s.set_outline(mark::Box{{0, 0}, {5, 5}}, cx); });
    w.click_at(at(40, 20));
    EXPECT_FALSE(view().has_outline());
    auto p = pointers();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].position, QPointF(40, 20));
    EXPECT_EQ(p[0].click_count, 1);
    EXPECT_FALSE(p[0].right);
    EXPECT_EQ(p[1].phase, PointerInput::Phase::Up);

    events.clear();
    w.scroll_at(at(40, 20), {0, 60});
    p = pointers();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].phase, PointerInput::Phase::Wheel);
    // The wheel distance is scaled to picture pixels like a position, and its sign is turned: 60
    // window pixels at scale 2.5 become -24.
    EXPECT_DOUBLE_EQ(p[0].delta.y(), -60.0 * 160 / 400);

    struct Key {
        const char* keys;
        bool forwarded;
    };
    // Super alone keeps a key from the host, and so does super with ctrl and alt. Super with ctrl
    // only is passed on, as are plain keys and ctrl.
    for (const Key k : {Key{"ctrl-c", true}, Key{"super-t", false}, Key{"ctrl-super-c", true}, Key{"a", true},
                        Key{"super-ctrl-alt-c", false}}) {
        // Emptied for each key, so that an event left from the key before cannot pass for this
        // one.
        events.clear();
        w.press(k.keys);
        EXPECT_EQ(!events.empty() && std::holds_alternative<surface_event::Key>(events.back()), k.forwarded) << k.keys;
    }
}

// Toggling a different kind replaces the tool in one step; only toggling the very same tool and
// kind turns it off.
TEST_F(SurfaceViewTest, toggling_switches_kinds_and_the_same_tool_again_turns_it_off) {
    update([](SurfaceView& s, SurfaceView::Cx& cx) { s.toggle_tool(SurfaceTool::marking(LiveMarkKind::Box), cx); });
    update([](SurfaceView& s, SurfaceView::Cx& cx) { s.toggle_tool(SurfaceTool::marking(LiveMarkKind::Arrow), cx); });
    EXPECT_EQ(view().tool(), SurfaceTool::marking(LiveMarkKind::Arrow));
    update([](SurfaceView& s, SurfaceView::Cx& cx) { s.toggle_tool(SurfaceTool::marking(LiveMarkKind::Arrow), cx); });
    EXPECT_TRUE(view().tool().is_none());
    update([](SurfaceView& s, SurfaceView::Cx& cx) { s.toggle_tool(SurfaceTool::pick(), cx); });
    EXPECT_TRUE(view().tool().is_pick());
}

// Setting a new frame retires the one before it, and only one is held retired: when c arrives, b
// takes a's place and a is released. Setting a again does not retire it, since it is still the
// current frame.
TEST_F(SurfaceViewTest, replaced_pictures_are_released_keeping_the_current_and_one_retired) {
    runtime::Entity<SurfaceView> fresh = app.new_entity<SurfaceView>();
    const SurfaceFrame a = picture(8, 8), b = picture(8, 8), c = picture(8, 8);
    auto put = [&](const SurfaceFrame& f) {
        fresh.update(app, [&](SurfaceView& s, SurfaceView::Cx& cx) { s.set_frame(f, cx); });
        return fresh.read(app).retired();
    };
    // A is in the window's cache as a drawn picture would be.
    (void)w.window().images().picture(a.id(), a.picture->image, {});
    const std::size_t before = w.window().images().picture_entries();
    EXPECT_TRUE(put(a).empty());
    EXPECT_TRUE(put(a).empty());
    EXPECT_EQ(put(b), std::vector<std::uint64_t>{a.id()});
    EXPECT_EQ(put(c), std::vector<std::uint64_t>{b.id()});
    app.run_until_idle();
    EXPECT_EQ(w.window().images().picture_entries(), before - 1);
}

// Without marks no copy is made and the id stays the same. An outline alone is enough to produce a
// new frame with its own id, and with no frame there is nothing to annotate.
TEST_F(SurfaceViewTest, the_annotated_frame_is_the_frame_itself_without_marks) {
    const std::uint64_t shown = view().current_frame()->id();
    EXPECT_EQ(view().annotated_frame()->id(), shown);
    update([](SurfaceView& s, SurfaceView::Cx& cx) { s.set_outline(mark::Box{{0, 0}, {5, 5}}, cx); });
    EXPECT_NE(view().annotated_frame()->id(), shown);
    update([](SurfaceView& s, SurfaceView::Cx& cx) { s.clear_frame(cx); });
    EXPECT_FALSE(view().annotated_frame());
}

}  // namespace
}  // namespace media
