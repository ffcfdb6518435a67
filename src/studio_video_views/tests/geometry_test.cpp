/*
 * Checks the arithmetic that places a video frame on the editor's canvas and turns pointer
 * positions into edits. A view holds a region of the source, an origin in the window and a scale.
 * The first test builds views with fit_canvas_view and the second writes them by hand, while the
 * later tests pass times, points and reaches straight to the functions. Expected values are worked
 * out by hand, so a change to a margin, a tolerance or a handle number shows up here as a plain
 * wrong number.
 */
#include <gtest/gtest.h>

#include "studio_video_views/canvas_geometry.h"

namespace studio {
namespace {

TEST(VideoCanvasView, fits_the_frame_or_the_crop_with_margins) {
    // A margin of 20 on each side leaves 1280 by 720, exactly twice 640 by 360. The origin is the
    // area's corner plus that margin: 100 + 20 and 50 + 20.
    const auto view = fit_canvas_view({100, 50, 1320, 760}, 640, 360, std::nullopt, false);
    ASSERT_TRUE(view);
    EXPECT_FLOAT_EQ(view->scale, 2);
    EXPECT_FLOAT_EQ(view->origin.x, 120);
    EXPECT_FLOAT_EQ(view->origin.y, 70);

    // The crop takes the frame's place in the fit. Across, 1280 / 200 gives 6.4 and down, 720 /
    // 100 gives 7.2; the smaller scale wins so that both sides fit.
    const Rect crop{100, 50, 200, 100};
    const auto cropped = fit_canvas_view({0, 0, 1320, 760}, 1920, 1080, crop, false);
    EXPECT_EQ(cropped->region, crop);
    EXPECT_FLOAT_EQ(cropped->scale, 6.4f);
    EXPECT_EQ(fit_canvas_view({0, 0, 1320, 760}, 1920, 1080, crop, true)->region, (Rect{0, 0, 1920, 1080}))
        << "the crop tool shows the whole frame";
    // A crop hanging over the left edge is brought back to x = 0, so the region never starts
    // outside the frame here.
    EXPECT_EQ(fit_canvas_view({0, 0, 1320, 760}, 1920, 1080, Rect{-40, 0, 100, 100}, false)->region.x, 0);

    // An area of 30 is smaller than its two margins of 20, which would make the scale negative; it
    // is held at 0.01 instead. An area or a frame without size gives no view at all.
    EXPECT_FLOAT_EQ(fit_canvas_view({0, 0, 30, 30}, 640, 360, std::nullopt, false)->scale, 0.01f);
    EXPECT_FALSE(fit_canvas_view({0, 0, 0, 300}, 640, 360, std::nullopt, false));
    EXPECT_FALSE(fit_canvas_view({0, 0, 300, 300}, 0, 0, std::nullopt, false));

    // The point lies outside the crop, which ends at 300 across and 150 down. The round trip
    // therefore also fails if either conversion clamps to the region.
    const Point p{333, 222};
    const Point back = window_to_source(*cropped, source_to_window(*cropped, p));
    EXPECT_NEAR(back.x, p.x, 1e-3);
    EXPECT_NEAR(back.y, p.y, 1e-3);
}

TEST(VideoCanvasView, tolerances_stay_the_same_on_screen) {
    // Reaches are in source pixels, so they must shrink as the scale grows: 8 on screen is 16
    // source pixels at scale 0.5 and 4 at scale 2.
    for (const float scale : {0.5f, 2.0f}) {
        const CanvasView view{.region = {0, 0, 1000, 1000}, .origin = {0, 0}, .scale = scale};
        EXPECT_FLOAT_EQ(mark_reach(view) * scale, 8) << scale;
        EXPECT_FLOAT_EQ(handle_reach(view) * scale, 12) << scale;
        EXPECT_FLOAT_EQ(pen_spacing(view) * scale, 8.0f / 3) << scale;
    }
    const CanvasView half{.region = {0, 0, 1000, 1000}, .origin = {0, 0}, .scale = 0.5f};
    EXPECT_FLOAT_EQ(mark_reach(half), 16);
    EXPECT_FLOAT_EQ(handle_reach(half), 24);
}

TEST(VideoCanvasView, opacity_and_the_marks_shown) {
    // The fade runs inside the mark's own times: up from 10 to 11 and down from 11 to 12. Half a
    // second from either end gives 0.5.
    Overlay faded{.id = 1, .start = 10, .end = 12, .fade = 1, .kind = MarkKind(MarkKind::Rect{})};
    EXPECT_FLOAT_EQ(overlay_opacity(faded, 10.5), 0.5f);
    EXPECT_FLOAT_EQ(overlay_opacity(faded, 11.5), 0.5f);
    EXPECT_FLOAT_EQ(overlay_opacity(faded, 11), 1);
    EXPECT_FLOAT_EQ(overlay_opacity(faded, 9.9), 0);
    // Without a fade the mark is fully opaque up to and including its end time.
    Overlay plain{.id = 2, .start = 0, .end = 3, .kind = MarkKind(MarkKind::Rect{})};
    EXPECT_FLOAT_EQ(overlay_opacity(plain, 3), 1);
    EXPECT_FLOAT_EQ(overlay_opacity(plain, 3.01), 0);

    VideoEdit edit;
    // At time 1 only the second mark is due. Selecting the first adds it in its place in the edit,
    // not at the end, so the drawing order holds.
    edit.overlays = {faded, plain};
    EXPECT_EQ(visible_overlays(edit, 1, std::nullopt).size(), 1u);
    const auto with_selected = visible_overlays(edit, 1, 1u);
    ASSERT_EQ(with_selected.size(), 2u) << "the selected mark is listed whatever its times";
    EXPECT_EQ(with_selected[0]->id, 1u);
}

TEST(VideoCanvasView, the_crop_a_drag_makes) {
    const Rect start{100, 100, 400, 200};
    struct Case {
        const char* name;
        // As the rows fill it: the box before the drag, the press, the pointer now, the handle
        // held (or whole_box), and whether a new box is drawn.
        Drag::Crop drag;
        // With a ratio the width leads and the height follows. Drawing upwards from (10, 200) to x
        // = 170 gives 160 wide, so 160 * 9 / 16 = 90 high, and the top is 200 - 90 = 110. The
        // locked corner gives 320 wide and so 180 high, though the pointer went down to 230.
        std::optional<float> ratio;
        Rect expected;
    };
    // Handle 0 is the top left corner, 4 the bottom right and 7 the left edge, which ignores the
    // pointer's y. The move would end at (-400, 5100) and is held to x = 0 and y = 1080 - 200 =
    // 880 with its size kept. In the last row the left side passes the right one at 500, so the
    // box now spans 500 to 700.
    const Case cases[] = {
        {"a new box from the press", {start, {10, 20}, {110, 70}, whole_box, true}, std::nullopt, {10, 20, 100, 50}},
        {"a new box upwards with a ratio",
         {start, {10, 200}, {170, 150}, whole_box, true},
         16.0f / 9,
         {10, 110, 160, 90}},
        {"a move stops at the frame's edge",
         {start, {0, 0}, {-500, 5000}, whole_box, false},
         std::nullopt,
         {0, 880, 400, 200}},
        {"a corner goes to the pointer", {start, {500, 300}, {620, 330}, 4, false}, std::nullopt, {100, 100, 520, 230}},
        {"an edge moves one side", {start, {100, 200}, {50, 999}, 7, false}, std::nullopt, {50, 100, 450, 200}},
        {"a locked corner keeps the ratio", {start, {500, 300}, {420, 330}, 4, false}, 16.0f / 9, {100, 100, 320, 180}},
        {"a handle dragged past the other side turns the box",
         {start, {100, 100}, {700, 100}, 0, false},
         std::nullopt,
         {500, 100, 200, 200}},
    };
    for (const Case& c : cases) {
        const Rect got = crop_drag_rect(c.drag, 1920, 1080, c.ratio);
        EXPECT_NEAR(got.x, c.expected.x, 1e-3) << c.name;
        EXPECT_NEAR(got.y, c.expected.y, 1e-3) << c.name;
        EXPECT_NEAR(got.width, c.expected.width, 1e-3) << c.name;
        EXPECT_NEAR(got.height, c.expected.height, 1e-3) << c.name;
    }
}

TEST(VideoCanvasView, picking_marks_and_handles) {
    MarkKind::Rect box;
    box.x = box.y = 100;
    box.width = 200;
    box.height = 100;
    box.stroke = 4;
    MarkKind::Rect filled = box;
    filled.fill = Color{0, 0, 0, 255};
    Overlay below{.id = 1, .start = 0, .end = 3, .kind = MarkKind(filled)};
    Overlay above{.id = 2, .start = 0, .end = 3, .kind = MarkKind(box)};
    // The order of the list is the drawing order, and the search prefers later entries. The fill
    // is what lets the lower box be picked at its middle.
    const std::vector<const Overlay*> both = {&below, &above};
    EXPECT_EQ(overlay_under(both, {102, 150}, 8), 2u) << "the later mark is on top";
    EXPECT_EQ(overlay_under(both, {200, 150}, 8), 1u) << "an outline is picked only at its edge";
    const std::vector<const Overlay*> outline_only = {&above};
    EXPECT_EQ(overlay_under(outline_only, {200, 150}, 8), std::nullopt);
    // x = 89 is 11 outside the edge: more than the reach of 8, and more than 8 plus half the
    // stroke, but less than 8 plus the full stroke of 4.
    EXPECT_EQ(overlay_under(outline_only, {89, 150}, 8), 2u) << "within stroke and reach outside the edge";

    MarkKind::Pen dot;
    dot.points = SharedPoints({{50, 50}});
    Overlay pen{.id = 3, .start = 0, .end = 3, .kind = MarkKind(dot)};
    EXPECT_EQ(overlay_under({&pen}, {50, 50}, 8), std::nullopt) << "a pen of one point cannot be picked";

    // (310, 205) is about 11.2 from the corner at (300, 200), just inside the reach of 12. The
    // box's middle is at least 50 from each handle.
    EXPECT_EQ(selected_mark_handle(MarkKind(box), {310, 205}, 12), Handle(4));
    EXPECT_EQ(selected_mark_handle(MarkKind(box), {95, 95}, 12), Handle(0));
    EXPECT_EQ(selected_mark_handle(MarkKind(box), {200, 150}, 12), std::nullopt);
    MarkKind::Arrow arrow;
    arrow.to = {5, 5};
    // The press is about 4.2 from the arrow's end, well in reach.
    EXPECT_EQ(selected_mark_handle(MarkKind(arrow), {2, 2}, 12), Handle(9)) << "the end is tried first";

    const Rect crop{0, 0, 100, 100};
    // (50, 0) is the middle of the top edge. With the ratio locked that handle is gone, and the
    // corners are 50 away, far beyond the reach of 5.
    EXPECT_EQ(crop_box_handle(crop, {50, 0}, 5, false), Handle(1));
    EXPECT_EQ(crop_box_handle(crop, {50, 0}, 5, true), std::nullopt) << "a locked ratio offers corners only";
}

}  // namespace
}  // namespace studio
