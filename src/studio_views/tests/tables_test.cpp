/*
 * Checks the parts of the editor that need no window: the tables of tools, knobs, formats and
 * keys, and the geometry that places the picture and turns pointer positions into crops and marks.
 * The table tests pin exact texts, ranges and order, so a change to a row has to be made here as
 * well. The geometry tests pass plain numbers in and compare with results worked out by hand. They
 * cover the way from a picture point to view space and back, the limits on scale and pan, and what
 * a press picks up.
 */
#include <gtest/gtest.h>

#include "studio_views/actions.h"
#include "studio_views/canvas_geometry.h"
#include "studio_views/editor_tables.h"

#include <set>

namespace studio {
namespace {

TEST(EditorTables, tool_keys_pick_their_rows_in_either_case_and_nothing_else) {
    struct Case {
        std::string_view key;
        std::optional<StudioTool> tool;
    };
    // Letters match in either case. A key without a tool, a named key and an empty text all give
    // no tool.
    const Case cases[] = {{"v", tool_select},
                          {"V", tool_select},
                          {"c", tool_crop},
                          {"a", 2},
                          {"r", 0},
                          {"o", 1},
                          {"l", 3},
                          {"p", 4},
                          {"t", 5},
                          {"n", 6},
                          {"h", 7},
                          {"b", 8},
                          {"x", 9},
                          {"s", 10},
                          {"z", std::nullopt},
                          {"enter", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(tool_for_key(c.key), c.tool) << c.key;
    EXPECT_EQ(tool_tooltip(tool_rows[0]), "Select and move (V)");
    // This row has no key, so its tooltip ends without the letter in brackets.
    EXPECT_EQ(tool_tooltip(tool_rows[3]), "Adjust colors");
    // Three dividers among nineteen rows, every tool value once.
    std::set<int> tools;
    int dividers = 0;
    // A row without a tool is a divider. Both arms are cast to void because a conditional needs
    // one common type, and the insert and the count have different ones.
    for (const ToolRow& row : tool_rows) row.tool ? (void)tools.insert(*row.tool) : (void)++dividers;
    EXPECT_EQ(dividers, 3);
    // The set drops repeats, so a value used by two rows would leave fewer than 16.
    EXPECT_EQ(tools.size(), 16u);
}

TEST(EditorTables, knobs_keep_their_names_ranges_and_steps) {
    struct Case {
        SideSlider slider;
        std::string_view name;
        float min, max, step;
    };
    // Two sliders share the name "Size", so a knob has to be looked up by its slider and not by
    // its name.
    const Case cases[] = {
        {SideSlider::Brightness, "Brightness", -100, 100, 1},
        {SideSlider::Blur, "Blur", 0, 50, 0.5f},
        {SideSlider::Padding, "Padding", 0, 256, 1},
        {SideSlider::Quality, "Quality", 10, 100, 1},
        {SideSlider::LineWidth, "Line width", 1, 60, 0.5f},
        {SideSlider::TextSize, "Size", 8, 300, 1},
        {SideSlider::StepSize, "Size", 8, 300, 1},
        {SideSlider::Strength, "Strength", 2, 100, 1},
        {SideSlider::SquareSize, "Square size", 2, 120, 1},
    };
    for (const Case& c : cases) {
        const Knob& k = knob(c.slider);
        EXPECT_EQ(k.name, c.name);
        EXPECT_EQ(k.min, c.min) << c.name;
        EXPECT_EQ(k.max, c.max) << c.name;
        EXPECT_EQ(k.step, c.step) << c.name;
    }
}

TEST(EditorTables, sizes_and_format_rows_read_as_shown) {
    // As the Files tool writes sizes.
    EXPECT_EQ(size_text(0), "0 bytes");
    EXPECT_EQ(size_text(512), "512 bytes");
    // 1500 / 1024 is about 1.46 and keeps one decimal, while 30742 / 1024 is about 30.02 and is
    // shown without any.
    EXPECT_EQ(size_text(1500), "1.5 KB");
    EXPECT_EQ(size_text(30742), "30 KB");
    // The unit is chosen before rounding: one byte short of a megabyte is still counted in KB, and
    // 1023.999 rounds up to 1024.
    EXPECT_EQ(size_text(1048575), "1024 KB");
    EXPECT_EQ(size_text(1048576), "1.0 MB");
    EXPECT_EQ(size_text(1572864), "1.5 MB");
    EXPECT_EQ(format_menu_label(Format::Png), "PNG  \u00b7  Exact; best for screenshots");
    EXPECT_EQ(format_menu_label(Format::Ico), "ICO  \u00b7  Windows and website icons");
}

TEST(EditingKeys, eight_bindings_in_the_editing_context_in_order) {
    const auto bindings = editing_key_bindings();
    // Stops the test on a wrong count, since the loop below reads eight entries by index.
    ASSERT_EQ(bindings.size(), 8u);
    // Redo and DeleteMark have two keys each, so the eight bindings name six actions.
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"ctrl-z", "studio::Undo"},          {"ctrl-shift-z", "studio::Redo"},      {"ctrl-y", "studio::Redo"},
        {"backspace", "studio::DeleteMark"}, {"delete", "studio::DeleteMark"},      {"escape", "studio::Cancel"},
        {"ctrl-s", "studio::SaveCopy"},      {"ctrl-shift-c", "studio::CopyImage"},
    };
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(gui::keystrokes_to_string(bindings[i].keystrokes), expected[i].first);
        ASSERT_TRUE(bindings[i].action);
        EXPECT_EQ(bindings[i].action->name(), expected[i].second);
    }
    // Built from any parameters, the action is the same.
    for (const auto* name : {"studio::Undo", "studio::Redo", "studio::SaveCopy", "studio::CopyImage",
                             "studio::DeleteMark", "studio::Cancel"}) {
        // The parameters are of no use to these actions; building must still succeed and not
        // refuse them.
        auto built = gui::ActionRegistry::global().build(name, base::Json::parse(R"({"any": [1, 2]})"));
        ASSERT_TRUE(built) << name;
        EXPECT_EQ(built->name(), name);
    }
}

TEST(CanvasGeometry, fit_scale_is_held_between_a_hundredth_and_one) {
    const ImageEdit edit;
    struct Case {
        std::uint32_t w, h;
        CanvasBounds bounds;
        float scale;
    };
    // In the first case the height is the tighter side: 800 of the 856 are used, and 800 / 3000 is
    // about 0.267. The small picture is not enlarged beyond 1. The very wide one would need at
    // most 400 / 100000 = 0.004 and is held at 0.01.
    const Case cases[] = {
        {4000, 3000, {0, 0, 1200, 856}, 800.0f / 3000.0f},
        {100, 50, {0, 0, 1200, 856}, 1.0f},
        {100000, 10, {0, 0, 400, 300}, 0.01f},
    };
    for (const Case& c : cases) {
        CanvasScene scene{.picture = std::pair(c.w, c.h), .edit = &edit};
        // With no zoom given, the scale is the one that fits the picture to the canvas.
        const CanvasLayout layout = place_picture(scene, c.bounds, std::nullopt, {});
        EXPECT_NEAR(layout.scale, c.scale, 1e-5) << c.w;
        // Centred.
        EXPECT_NEAR(layout.x + c.w * layout.scale / 2, c.bounds.width / 2, 0.01);
    }
    CanvasScene opening{.picture = std::nullopt, .edit = &edit};
    EXPECT_EQ(place_picture(opening, {0, 0, 100, 100}, std::nullopt, {}).mode, CanvasMode::Empty);
}

TEST(CanvasGeometry, a_pan_keeps_some_of_the_zoomed_picture_in_view) {
    // At the limit of 436 the centre of the 200 wide picture lies at 400 + 436 = 836 and its left
    // edge at 736, so 64 of the 800 still show it.
    const CanvasBounds bounds{0, 0, 800, 600};
    // 100 pixels at scale 2: L = (800 + 200) / 2 - 64 = 436.
    EXPECT_FLOAT_EQ(limited_pan({5000, 0}, bounds, 100, 100, 2).x, 436);
    EXPECT_FLOAT_EQ(limited_pan({-5000, 0}, bounds, 100, 100, 2).x, -436);
    EXPECT_FLOAT_EQ(limited_pan({10, 0}, bounds, 100, 100, 2).x, 10);
}

TEST(CanvasGeometry, a_frame_and_a_crop_move_picture_points_in_view_space) {
    ImageEdit edit;
    edit.crop = Rect{100, 50, 200, 100};
    edit.frame = Frame{};
    edit.frame->padding = 40;
    // The crop's corner is subtracted and the padding added: 150 - 100 + 40 = 90 and 60 - 50 + 40
    // = 50.
    const Point v = picture_to_view({150, 60}, CanvasMode::Output, edit, 1000, 800);
    EXPECT_FLOAT_EQ(v.x, 90);
    EXPECT_FLOAT_EQ(v.y, 50);
    // The way back must undo both shifts exactly, or a press would land beside the pixel it points
    // at.
    const Point back = view_to_picture(v, CanvasMode::Output, edit, 1000, 800);
    EXPECT_FLOAT_EQ(back.x, 150);
    EXPECT_FLOAT_EQ(back.y, 60);
    // While the crop is edited the canvas shows the turned picture as it is.
    EXPECT_FLOAT_EQ(picture_to_view({150, 60}, CanvasMode::Oriented, edit, 1000, 800).x, 150);
}

TEST(CanvasGeometry, crop_drags_move_resize_and_keep_the_ratio) {
    const Rect start{100, 100, 200, 100};
    // Moving stops at the picture's edges.
    const Rect moved = crop_from_drag(start, {150, 150}, {2000, 150}, std::nullopt, false, std::nullopt, 1000, 800);
    // The drag asks for x = 100 + 1850 = 1950, but a crop 200 wide fits a picture 1000 wide only
    // up to x = 800. It stops there and keeps its width.
    EXPECT_FLOAT_EQ(moved.x, 800);
    EXPECT_FLOAT_EQ(moved.width, 200);
    // The bottom-right corner dragged sideways with 16:9 changes the height too.
    const Rect wider = crop_from_drag(start, {300, 200}, {460, 200}, Handle(4), false, 16.0f / 9.0f, 1000, 800);
    // The corner moves right by 160, so the width is 200 + 160 = 360 and the height follows as 360
    // × 9 / 16 = 202.5.
    EXPECT_FLOAT_EQ(wider.width, 360);
    EXPECT_NEAR(wider.height, 202.5f, 0.01);
    // A fresh crop from the press.
    const Rect fresh = crop_from_drag(start, {500, 500}, {400, 450}, std::nullopt, true, std::nullopt, 1000, 800);
    // The drag runs up and to the left, so the corners are put in order: the end point becomes the
    // origin and the size stays positive.
    EXPECT_EQ(fresh, (Rect{400, 450, 100, 50}));
    // Only corners are offered with a ratio.
    EXPECT_EQ(crop_handle_at(start, {200, 100}, 5, false), Handle(1));
    // The point is the middle of the top edge. Dragging an edge changes one side alone, which a
    // fixed ratio does not allow.
    EXPECT_EQ(crop_handle_at(start, {200, 100}, 5, true), std::nullopt);
}

TEST(CanvasGeometry, an_unfilled_rectangle_is_picked_near_its_border_only) {
    const MarkKind rect(MarkKind::Rect{100, 100, 200, 200, mark_red, 4, std::nullopt, 0});
    // Two pixels from the left border is within the reach of 8, while the centre is 100 away from
    // every side.
    EXPECT_TRUE(mark_hit(rect, {102, 200}, 8));
    EXPECT_FALSE(mark_hit(rect, {200, 200}, 8));
    EXPECT_FALSE(mark_hit(rect, {50, 50}, 8));
    MarkKind filled = rect;
    // Any fill makes the inside count as well, even one as see-through as this.
    std::get<MarkKind::Rect>(filled.shape).fill = Color{255, 0, 0, 70};
    EXPECT_TRUE(mark_hit(filled, {200, 200}, 8));
    // Corners are handles of a box; edge midpoints are not.
    EXPECT_EQ(mark_handle_at(rect, {305, 295}, 12)->first, Handle(4));
    // The same kind of point is a handle on a crop, so the two lookups must stay separate.
    EXPECT_FALSE(mark_handle_at(rect, {200, 100}, 12));
    const MarkKind arrow(MarkKind::Arrow{{0, 0}, {100, 100}, mark_red, 4});
    EXPECT_EQ(mark_handle_at(arrow, {98, 101}, 12)->first, Handle(9));
    EXPECT_TRUE(mark_hit(arrow, {50, 52}, 8));
    // The point lies 30 / √2, about 21, from the arrow's line and so out of reach; (50, 52) is
    // only about 1.4 away.
    EXPECT_FALSE(mark_hit(arrow, {50, 80}, 8));
}

}  // namespace
}  // namespace studio
