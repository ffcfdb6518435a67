#include <gtest/gtest.h>

#include "studio_views/tests/editor_fixture.h"

namespace studio {
namespace {

using testing::EditorFixture;

const Mark& last_mark(EditorFixture& f) { return f.edit().marks.back(); }

TEST(CanvasPointer, each_drawing_tool_adds_its_mark_as_one_step) {
    struct Case {
        StudioTool tool;
        std::size_t kind;
    };
    // Text and step are placed by a press; the others by a drag.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 7}, {8, 8}, {9, 9}, {10, 10}};
    for (const Case& c : cases) {
        EditorFixture f;
        f.tool(c.tool);
        f.drag({50, 50}, {{80, 70}, {120, 90}}, {150, 120});
        ASSERT_EQ(f.edit().marks.size(), 1u) << int(c.tool);
        EXPECT_EQ(last_mark(f).kind.number(), c.kind);
        EXPECT_EQ(f.steps(), 1u);
        EXPECT_EQ(f.ed().selected_mark(), last_mark(f).id);
    }
    for (StudioTool placed : {tool_text, tool_step}) {
        EditorFixture f;
        f.tool(placed);
        f.w().click_at(f.at({60, 40}));
        f.settle();
        ASSERT_EQ(f.edit().marks.size(), 1u);
        EXPECT_EQ(last_mark(f).kind.number(), placed);
        const float x = std::visit(
            [](const auto& k) {
                if constexpr (requires { k.x; }) return k.x;
                return -1.0f;
            },
            last_mark(f).kind.shape);
        EXPECT_NEAR(x, 60, 0.01);
        // The text tool hands over to Select and the text field.
        EXPECT_EQ(f.ed().tool(), placed == tool_text ? tool_select : tool_step);
    }
}

TEST(CanvasPointer, tiny_drags_record_nothing_and_a_release_outside_still_ends_the_drag) {
    EditorFixture f;
    f.tool(0);
    // The picture is shown at scale 1: 3 points are under the 8-point reach.
    f.drag({50, 50}, {}, {52, 52});
    EXPECT_TRUE(f.edit().marks.empty());
    f.drag({50, 50}, {}, {150, 120});
    ASSERT_EQ(f.edit().marks.size(), 1u);
    const std::uint32_t id = last_mark(f).id;

    f.tool(tool_select);
    // A move that comes back where it began records nothing.
    f.drag({50, 85}, {{90, 90}}, {50, 85});
    EXPECT_EQ(f.steps(), 1u);
    // Released beyond the window's element: the last position over the canvas counts.
    f.w().press_at(f.at({50, 85}));
    f.w().move_pressed(f.at({70, 95}));
    f.w().move_pressed({5, 5});
    f.w().release_at({5, 5});
    f.settle();
    EXPECT_TRUE(std::holds_alternative<DragIdle>(f.ed().drag()));
    EXPECT_EQ(f.steps(), 2u);
    EXPECT_NEAR(last_mark(f).kind.bounds().x, 70, 0.5);
    EXPECT_EQ(f.doc.read(f.app).history.undo_steps(), 2u);
    EXPECT_EQ(last_mark(f).id, id);
}

TEST(CanvasPointer, corners_and_arrow_ends_resize_their_mark) {
    struct Case {
        StudioTool tool;
        Point grab;
        Point to;
        Rect expected;
    };
    // A box drawn from (100, 100) to (200, 160); an arrow likewise.
    const Case cases[] = {
        {0, {100, 100}, {80, 90}, {80, 90, 120, 70}},      {0, {200, 100}, {230, 90}, {100, 90, 130, 70}},
        {0, {200, 160}, {250, 200}, {100, 100, 150, 100}}, {0, {100, 160}, {90, 170}, {90, 100, 110, 70}},
        {2, {200, 160}, {260, 180}, {100, 100, 160, 80}},  {2, {100, 100}, {120, 60}, {120, 60, 80, 100}},
    };
    for (const Case& c : cases) {
        EditorFixture f;
        f.tool(c.tool);
        f.drag({100, 100}, {}, {200, 160});
        f.tool(tool_select);
        f.drag(c.grab, {}, c.to);
        const Rect b = last_mark(f).kind.bounds();
        EXPECT_NEAR(b.x, c.expected.x, 1.5) << int(c.tool) << " " << c.grab.x;
        EXPECT_NEAR(b.y, c.expected.y, 1.5) << int(c.tool) << " " << c.grab.x;
        EXPECT_NEAR(b.x + b.width, c.expected.x + c.expected.width, 1.5);
        EXPECT_NEAR(b.y + b.height, c.expected.y + c.expected.height, 1.5);
        EXPECT_EQ(f.steps(), 2u);
    }
}

TEST(CanvasPointer, the_crop_is_drawn_moved_and_a_small_one_refused) {
    EditorFixture f;
    f.tool(tool_crop);
    // The whole picture is the crop: a press inside moves it, which the edges stop.
    f.drag({200, 150}, {}, {250, 150});
    EXPECT_FALSE(f.edit().crop);
    // From the top-left corner handle.
    f.drag({0, 0}, {}, {100, 60});
    ASSERT_TRUE(f.edit().crop);
    EXPECT_NEAR(f.edit().crop->x, 100, 1);
    EXPECT_NEAR(f.edit().crop->y, 60, 1);
    // Inside it: moved, as one more step.
    f.drag({200, 150}, {}, {150, 130});
    EXPECT_NEAR(f.edit().crop->x, 50, 1);
    EXPECT_EQ(f.steps(), 2u);
    // A press outside draws a new one; 3 pixels wide is refused.
    f.drag({10, 10}, {}, {13, 40});
    EXPECT_EQ(f.steps(), 2u);
}

TEST(CanvasPointer, dragging_the_empty_canvas_pans_only_when_zoomed) {
    EditorFixture f;
    const float x = f.ed().layout().x;
    f.drag({300, 250}, {}, {250, 200});
    EXPECT_FLOAT_EQ(f.ed().layout().x, x);
    f.run([](ImageEditor& e, ImageEditor::Cx& cx) { e.zoom_in(cx); });
    const float zoomed_x = f.ed().layout().x;
    const QPointF start = f.at({300, 250});
    f.w().press_at(start);
    f.w().move_pressed(start + QPointF(-40, 0));
    f.w().release_at(start + QPointF(-40, 0));
    f.settle();
    EXPECT_NEAR(f.ed().layout().x, zoomed_x - 40, 0.5);
    EXPECT_EQ(f.steps(), 0u);
}

TEST(CanvasPointer, a_press_lands_on_its_picture_pixel_when_turned_and_zoomed) {
    EditorFixture f;
    f.run([](ImageEditor& e, ImageEditor::Cx& cx) {
        e.document().update(cx.app(), [&](ImageDocument& d, runtime::Context<ImageDocument>& dcx) {
            PictureSteps{d, cx.app().now()}.turn(Transform::RotateRight);
            dcx.notify();
        });
    });
    f.run([](ImageEditor& e, ImageEditor::Cx& cx) { e.zoom_actual(cx); });
    f.run([](ImageEditor& e, ImageEditor::Cx& cx) { e.zoom_in(cx); });
    f.run([](ImageEditor& e, ImageEditor::Cx& cx) { e.zoom_in(cx); });
    const CanvasLayout layout = f.ed().layout();
    ASSERT_NEAR(layout.scale, 1.5625f, 1e-4);
    // The turned picture is 300 × 400; a window point maps through the layout alone.
    const QPointF press(layout.x + 30 * layout.scale, layout.y + 90 * layout.scale);
    f.tool(tool_step);
    f.w().click_at(press);
    f.settle();
    ASSERT_EQ(f.edit().marks.size(), 1u);
    const auto& step = std::get<MarkKind::Step>(f.edit().marks[0].kind.shape);
    EXPECT_NEAR(step.x, 30, 0.01);
    EXPECT_NEAR(step.y, 90, 0.01);
}

TEST(CanvasPointer, the_readout_samples_the_shown_pixel_and_stays_inside) {
    EditorFixture f;
    f.w().move_mouse(f.at({399.9f, 299.9f}));
    f.settle();
    ASSERT_TRUE(f.ed().readout());
    EXPECT_EQ(f.ed().readout()->x, 399u);
    EXPECT_EQ(f.ed().readout()->y, 299u);
    EXPECT_EQ(f.w().text("studio-status-position"), "399, 299");
    f.w().move_mouse(f.at({-20, -20}));
    f.settle();
    EXPECT_FALSE(f.ed().readout());
}

}  // namespace
}  // namespace studio
