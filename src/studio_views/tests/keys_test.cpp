/*
 * Checks which keys reach the editor and what they do there, with the chat input beside it as the
 * place where they must not act. Focus decides the outcome, so the tests click the canvas, the
 * chat input or a field before pressing keys. A rectangle drawn by add_rect() serves as the thing
 * to undo, delete or deselect.
 */
#include <gtest/gtest.h>

#include "studio_views/tests/editor_fixture.h"

namespace studio {
namespace {

using testing::EditorFixture;

// Leaves one rectangle from (50, 50) to (150, 120), one undo step and the Select tool. Other tests
// pick the mark at (100, 50), the middle of its top edge, since its inside is unfilled.
void add_rect(EditorFixture& f) {
    f.tool(0);
    f.drag({50, 50}, {}, {150, 120});
    f.tool(tool_select);
}

TEST(EditingKeys, act_only_while_the_focus_is_inside_the_editor) {
    EditorFixture f;
    add_rect(f);
    ASSERT_EQ(f.steps(), 1u);
    // The chat input beside the studio keeps its own undo.
    f.w().click("chat-input");
    f.w().type("hi");
    f.w().press("ctrl-z");
    f.settle();
    // The rectangle is still there, so Ctrl+Z went to the chat input and not to the editor's
    // history.
    EXPECT_EQ(f.edit().marks.size(), 1u);
    f.w().press("ctrl-s");
    f.settle();
    EXPECT_FALSE(f.w().exists("studio-export-dialog"));

    // From the canvas: undo, both redo keys, delete and backspace.
    f.w().click_at(f.at({300, 250}));
    // The click on the bare canvas moved the focus into the editor, so the same key now undoes the
    // rectangle.
    f.w().press("ctrl-z");
    f.settle();
    EXPECT_TRUE(f.edit().marks.empty());
    f.w().press("ctrl-shift-z");
    f.settle();
    EXPECT_EQ(f.edit().marks.size(), 1u);
    f.w().press("ctrl-z");
    f.w().press("ctrl-y");
    f.settle();
    EXPECT_EQ(f.edit().marks.size(), 1u);
    for (const char* key : {"delete", "backspace"}) {
        f.drag({100, 50}, {}, {100, 50});  // picks the mark by its top edge
        ASSERT_TRUE(f.ed().selected_mark()) << key;
        f.w().press(key);
        f.settle();
        EXPECT_TRUE(f.edit().marks.empty()) << key;
        // Brings the mark back, so the second key has something to delete too.
        f.w().press("ctrl-z");
        f.settle();
    }
    f.w().press("ctrl-s");
    f.settle();
    EXPECT_TRUE(f.w().exists("studio-export-dialog"));
    f.w().press("escape");
    f.settle();
    EXPECT_FALSE(f.w().exists("studio-export-dialog"));
    EXPECT_FALSE(f.doc.read(f.app).work->estimate_on);

    // Puts the focus back on the canvas after the dialog has closed.
    f.w().click_at(f.at({300, 250}));
    f.w().press("ctrl-shift-c");
    f.settle();
    EXPECT_TRUE(f.services.clipboard->image.has_value());
}

TEST(EditingKeys, escape_drops_the_drag_then_the_tool_then_the_selection) {
    EditorFixture f;
    add_rect(f);
    f.drag({100, 50}, {}, {100, 50});
    ASSERT_TRUE(f.ed().selected_mark());
    f.tool(0);
    f.w().press_at(f.at({200, 200}));
    f.w().move_pressed(f.at({260, 260}));
    f.settle();
    ASSERT_TRUE(std::holds_alternative<DragDrawing>(f.ed().drag()));
    f.w().press("escape");
    f.settle();
    EXPECT_TRUE(std::holds_alternative<DragIdle>(f.ed().drag()));
    EXPECT_EQ(f.ed().tool(), 0);
    // The button was still down when Escape ended the drag. Its release must add no rectangle,
    // which the count of one mark at the end confirms.
    f.w().release_at(f.at({260, 260}));
    f.w().press("escape");
    f.settle();
    EXPECT_EQ(f.ed().tool(), tool_select);
    EXPECT_TRUE(f.ed().selected_mark());
    f.w().press("escape");
    f.settle();
    EXPECT_FALSE(f.ed().selected_mark());
    EXPECT_EQ(f.edit().marks.size(), 1u);
}

TEST(ToolKeys, letters_pick_tools_only_from_the_editor_itself) {
    EditorFixture f;
    f.w().click_at(f.at({300, 250}));
    f.w().press("c");
    f.settle();
    EXPECT_EQ(f.ed().tool(), tool_crop);
    f.w().press("shift-v");
    f.settle();
    EXPECT_EQ(f.ed().tool(), tool_select);
    // Plain "r" would pick tool 0, so staying on Select shows that Alt keeps the letter from
    // counting, while Shift does not.
    f.w().press("alt-r");
    f.settle();
    EXPECT_EQ(f.ed().tool(), tool_select);
    // A tool strip button picks its tool and gives the keys back to the editor.
    f.w().click("studio-tool-8");
    f.settle();
    // The number in a button's id is not the tool's value: "studio-tool-8" picks tool 0.
    EXPECT_EQ(f.ed().tool(), 0);
    f.w().press("a");
    f.settle();
    EXPECT_EQ(f.ed().tool(), 2);
    // Typing in the width field picks nothing.
    f.w().click("studio-tool-4");
    f.settle();
    f.w().click("studio-width-input");
    // Both letters are tool keys, so either one leaking out of the field would change the tool.
    f.w().type("rc");
    f.settle();
    EXPECT_EQ(f.ed().tool(), tool_resize);
}

}  // namespace
}  // namespace studio
