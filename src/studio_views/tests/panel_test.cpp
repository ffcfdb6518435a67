/*
 * Works the side panel and the header of the editor as a user would, and checks that each control,
 * the document and the undo history agree. Sliders, fields, colours and header buttons change the
 * document, and the following frames show the new state in the controls. Much of it counts undo
 * steps: a whole slider drag is one step, and so are two quick colour changes. Before Ctrl+Z is
 * meant for the editor, the test clicks the canvas, because a focused field would take the key.
 */
#include <gtest/gtest.h>

#include "studio_views/tests/editor_fixture.h"

namespace studio {
namespace {

using testing::EditorFixture;

// The positions are fractions of the track's width. From 0.5 to 0.8 the moves land at 0.575, 0.65,
// 0.725 and 0.8, so a drag sends several changes that must still make one step. The track is
// measured once, so it must not move during the drag.
void slide(EditorFixture& f, const std::string& id, float from, float to) {
    const QRectF track = f.w().bounds(id);
    const float y = float(track.center().y());
    f.w().press_at({track.left() + track.width() * from, y});
    for (int i = 1; i <= 4; ++i)
        f.w().move_pressed({track.left() + track.width() * (from + (to - from) * i / 4.0f), y});
    f.w().release_at({track.left() + track.width() * to, y});
    f.settle();
}

TEST(SidePanel, one_slider_drag_is_one_step_and_the_next_drag_another) {
    EditorFixture f;
    f.tool(tool_adjust);
    slide(f, "studio-knob-0", 0.5f, 0.8f);
    // Brightness runs from -100 to 100, so 0.8 of the track is about 60 and 0.6 about 20. The
    // bound of 40 tells the two drags apart, here and after the undo below.
    EXPECT_GT(f.edit().adjust.brightness, 40);
    EXPECT_EQ(f.steps(), 1u);
    // The view follows the drag at once: the knob's value text shows it.
    EXPECT_EQ(f.w().text("studio-knob-0-value"), fmt::format("+{:.0f}", f.edit().adjust.brightness));
    slide(f, "studio-knob-0", 0.8f, 0.6f);
    EXPECT_EQ(f.steps(), 2u);
    f.w().click_at(f.at({300, 250}));
    f.w().press("ctrl-z");
    f.settle();
    EXPECT_GT(f.edit().adjust.brightness, 40);
}

TEST(SidePanel, the_frame_slider_makes_the_default_frame_first) {
    EditorFixture f;
    f.tool(tool_frame);
    f.w().click("studio-frame");
    f.settle();
    ASSERT_TRUE(f.edit().frame);
    EXPECT_EQ(*f.edit().frame, Frame{});
    // Padding runs from 0 to 256, so the middle of the track is 128. The radius keeps its default,
    // which shows that the slider changes one value of the frame and does not replace the rest.
    slide(f, "studio-knob-5", 0.25f, 0.5f);
    EXPECT_EQ(f.edit().frame->padding, 128u);
    EXPECT_EQ(f.edit().frame->radius, 12u);
}

TEST(SidePanel, unreadable_sizes_change_nothing_and_the_field_shows_the_picture_again) {
    EditorFixture f;
    f.tool(tool_resize);
    EXPECT_EQ(f.ed().width_field().text(), "400");
    // Each text arrives in one edit, as a paste does.
    f.w().click("studio-width-input");
    // A lone sign, trailing letters, too large a number, zero and a negative number.
    for (const char* typed : {"+", "12a", "16385", "0", "-5"}) {
        f.w().press("ctrl-a");
        // Typed key by key, "12a" would pass through the readable "1" and "12" and resize the
        // picture on the way.
        f.w().input_method({}, QString::fromUtf8(typed));
        f.settle();
        EXPECT_FALSE(f.edit().resize) << typed;
    }
    f.w().press("ctrl-a");
    // Spaces around the number and a leading plus are accepted. The height follows the picture's
    // shape: 200 × 300 / 400 = 150.
    f.w().input_method({}, " +200 ");
    f.settle();
    ASSERT_TRUE(f.edit().resize);
    EXPECT_EQ(*f.edit().resize, (Size{200, 150}));
    // With the focus elsewhere the field shows the document's value.
    f.w().press("ctrl-a");
    f.w().type("abc");
    f.w().click_at(f.at({100, 100}));
    f.settle();
    EXPECT_EQ(f.ed().width_field().text(), "200");
    f.w().click("studio-percent-1");
    f.settle();
    // The percentage is taken from the 400 × 300 picture and not from the current size, or half of
    // 200 × 150 would come out as 100 × 75.
    EXPECT_EQ(*f.edit().resize, (Size{200, 150}));
    EXPECT_EQ(f.ed().height_field().text(), "150");
}

TEST(SidePanel, a_selected_mark_shows_its_own_section_and_knobs) {
    EditorFixture f;
    f.tool(9);
    f.drag({50, 50}, {}, {150, 120});
    // Adjust is no mark tool, so the panel has room for the selected mark's section.
    f.tool(tool_adjust);
    ASSERT_TRUE(f.ed().selected_mark());
    EXPECT_EQ(f.w().text("studio-mark-title"), "Pixelate");
    // Pixelating uses no colour, so the colours are left out.
    EXPECT_FALSE(f.w().exists("studio-colors"));
    EXPECT_TRUE(f.w().exists("studio-knob-14"));
    // A mark tool keeps its own section.
    f.run([](ImageEditor& e, ImageEditor::Cx& cx) { e.set_tool(0, cx); });
    EXPECT_FALSE(f.w().exists("studio-mark-title"));
    EXPECT_TRUE(f.w().exists("studio-colors"));
}

TEST(SidePanel, typing_a_text_mark_sets_its_text_and_an_empty_one_goes) {
    EditorFixture f;
    f.tool(tool_text);
    f.w().click_at(f.at({60, 40}));
    f.settle();
    ASSERT_EQ(f.edit().marks.size(), 1u);
    // Placing the mark also puts the focus in its text field, so typing needs no further click.
    f.w().type("two");
    f.settle();
    EXPECT_EQ(std::get<MarkKind::Text>(f.edit().marks[0].kind.shape).text, "two");
    // In the field, Backspace and Ctrl+Z are the field's, not the editor's.
    f.w().press("backspace");
    f.settle();
    // Had the editor taken Backspace, the whole mark would be gone instead of one letter.
    ASSERT_EQ(f.edit().marks.size(), 1u);
    EXPECT_EQ(std::get<MarkKind::Text>(f.edit().marks[0].kind.shape).text, "tw");
    f.w().type("o");
    f.settle();
    // A second text, left empty, is removed when another is picked.
    f.tool(tool_text);
    f.w().click_at(f.at({200, 200}));
    f.settle();
    // The empty mark does exist while its field is in use; it goes only when the selection moves
    // on.
    ASSERT_EQ(f.edit().marks.size(), 2u);
    f.w().click_at(f.at({300, 250}));
    f.settle();
    EXPECT_EQ(f.edit().marks.size(), 1u);
    f.run([&](ImageEditor& e, ImageEditor::Cx& cx) { e.select_mark(f.edit().marks[0].id, cx); });
    // Selecting the first mark again loads its text back into the shared field.
    EXPECT_EQ(f.ed().text_field().text(), "two");
}

}  // namespace
}  // namespace studio

namespace studio {
namespace {

TEST(EditorHeader, undo_and_compare_follow_the_history_and_a_hold_ends_wherever_released) {
    testing::EditorFixture f;
    // A freshly opened picture has no history and no edit, so there is nothing to undo, redo or
    // compare, yet it can be exported.
    EXPECT_FALSE(f.w().enabled("studio-undo"));
    EXPECT_FALSE(f.w().enabled("studio-redo"));
    EXPECT_FALSE(f.w().enabled("studio-compare-button"));
    EXPECT_TRUE(f.w().enabled("studio-export"));
    f.tool(0);
    f.drag({50, 50}, {}, {150, 120});
    EXPECT_TRUE(f.w().enabled("studio-undo"));
    EXPECT_TRUE(f.w().enabled("studio-compare-button"));
    // Held: the original shows; released far away, it ends.
    f.w().press_at(f.w().bounds("studio-compare-button").center());
    f.settle();
    EXPECT_TRUE(f.ed().comparing());
    // The pointer leaves the button while held, so the release does not happen over it.
    f.w().move_pressed({600, 500});
    f.w().release_at({600, 500});
    f.settle();
    EXPECT_FALSE(f.ed().comparing());
    f.w().click("studio-undo");
    f.settle();
    EXPECT_FALSE(f.w().enabled("studio-undo"));
    EXPECT_TRUE(f.w().enabled("studio-redo"));
    // Undoing the only edit leaves the picture as it was opened, so comparing has nothing to show
    // again.
    EXPECT_FALSE(f.w().enabled("studio-compare-button"));
}

TEST(EditorHeader, ctrl_and_the_wheel_zoom_about_the_pointer_by_at_most_e_to_the_0_4) {
    testing::EditorFixture f;
    const float before = f.ed().layout().scale;
    const QPointF over = f.at({200, 150});
    f.w().window().dispatch_scroll_wheel({.position = over,
                                          .delta = {0, 120},
                                          .modifiers = Qt::ControlModifier,
                                          .precise = false,
                                          .phase = gui::ScrollPhase::None,
                                          .pinch = std::nullopt});
    f.settle();
    // One notch of 120 multiplies the scale by e^0.4, about 1.49.
    EXPECT_NEAR(f.ed().layout().scale, before * std::exp(0.4f), 1e-3);
    // The picture point under the pointer stays there.
    EXPECT_NEAR(f.at({200, 150}).x(), over.x(), 0.5);
    f.w().click("studio-zoom-fit");
    f.settle();
    EXPECT_FLOAT_EQ(f.ed().layout().scale, before);
}

}  // namespace
}  // namespace studio

namespace studio {
namespace {

TEST(SidePanel, two_quick_colour_changes_of_a_mark_are_one_step_and_new_marks_take_the_colour) {
    testing::EditorFixture f;
    f.tool(0);
    f.drag({50, 50}, {}, {150, 120});
    f.tool(tool_select);
    ASSERT_TRUE(f.ed().selected_mark());
    // The two clicks follow each other with no frame and no time passing, so they merge into one
    // step.
    f.w().click("studio-color-4");
    f.w().click("studio-color-5");
    f.settle();
    EXPECT_EQ(std::get<MarkKind::Rect>(f.edit().marks[0].kind.shape).color, (Color{175, 82, 222, 255}));
    // One step for drawing the rectangle and one for both colour changes.
    EXPECT_EQ(f.steps(), 2u);
    EXPECT_EQ(f.ed().mark_color(), (Color{175, 82, 222, 255}));
    // Any other colour comes from the picker.
    f.w().click("studio-color-custom");
    f.settle();
    EXPECT_TRUE(f.w().exists("studio-color-picker"));
}

}  // namespace
}  // namespace studio
