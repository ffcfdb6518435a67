#include <gtest/gtest.h>

#include "gui/text_input/window_selection.h"

namespace gui {
namespace {

// A transcript-like frame: two paragraphs around a blank block, then a
// paragraph drawn as three runs.
void paint(WindowTextSelection& selection) {
    selection.begin_frame();
    selection.register_text("first", "  First <para>  ");
    selection.register_text("blank", " \n ");
    selection.register_text("second", "Tom & 'Jerry'");
    selection.register_text("run-1", "plain ", SelectableKind::Inline);
    selection.register_text("run-2", "bold", SelectableKind::Inline);
    selection.register_text("run-3", " tail\n", SelectableKind::Inline);
}

TEST(WindowTextSelection, ADragAcrossTextsCopiesTrimmedTextAndEscapedHtml) {
    WindowTextSelection selection;
    paint(selection);
    selection.start({"first", 2});
    selection.extend_to({"second", 5});
    EXPECT_EQ(selection.selected_text(), "First <para>  \nTom &");
    const ClipboardText copied = selection.copy_text();
    EXPECT_EQ(copied.plain, "First <para>  \nTom &");
    EXPECT_EQ(copied.html,
              "<div style=\"white-space: pre-wrap\">First &lt;para&gt;  </div>"
              "<div style=\"white-space: pre-wrap\">Tom &amp;</div>");

    // Dragging backwards selects the same.
    selection.start({"second", 5});
    selection.extend_to({"first", 2});
    EXPECT_EQ(selection.copy_text(), copied);
}

TEST(WindowTextSelection, InlineRunsJoinWithoutLineBreaks) {
    WindowTextSelection selection;
    paint(selection);
    selection.start({"second", 6});
    selection.extend_to({"run-3", 6});
    EXPECT_EQ(selection.selected_text(), "'Jerry'\nplain bold tail\n");
    const ClipboardText copied = selection.copy_text();
    EXPECT_EQ(copied.plain, "'Jerry'\nplain bold tail");
    EXPECT_EQ(copied.html,
              "<div style=\"white-space: pre-wrap\">&#39;Jerry&#39;</div>"
              "<div style=\"white-space: pre-wrap\">plain bold tail</div>");
}

TEST(WindowTextSelection, EachTextKnowsItsSelectedBytes) {
    WindowTextSelection selection;
    paint(selection);
    selection.start({"first", 4});
    selection.extend_to({"run-1", 3});
    EXPECT_EQ(selection.range_in("first"), (ByteRange{4, 16}));
    EXPECT_EQ(selection.range_in("second"), (ByteRange{0, 13}));
    EXPECT_EQ(selection.range_in("run-1"), (ByteRange{0, 3}));
    EXPECT_EQ(selection.range_in("run-2"), std::nullopt);
    EXPECT_EQ(selection.range_in("unknown"), std::nullopt);
    // An end past a text's length is its end.
    selection.extend_to({"second", 999});
    EXPECT_EQ(selection.range_in("second"), (ByteRange{0, 13}));
}

TEST(WindowTextSelection, WhiteSpaceAloneCopiesNothing) {
    WindowTextSelection selection;
    paint(selection);
    selection.start({"first", 14});
    selection.extend_to({"blank", 3});
    EXPECT_FALSE(selection.empty());
    EXPECT_EQ(selection.copy_text(), ClipboardText{});
    selection.start({"run-1", 2});
    EXPECT_TRUE(selection.empty());
    EXPECT_EQ(selection.selected_text(), "");
    selection.clear();
    EXPECT_EQ(selection.copy_text(), ClipboardText{});
}

TEST(WindowTextSelection, EndsAreKeptByIdAcrossFrames) {
    WindowTextSelection selection;
    paint(selection);
    selection.start({"second", 0});
    selection.extend_to({"second", 3});
    selection.begin_frame();
    selection.register_text("first", "other");
    EXPECT_TRUE(selection.empty());
    EXPECT_EQ(selection.copy_text(), ClipboardText{});
    paint(selection);
    EXPECT_EQ(selection.copy_text().plain, "Tom");
    // A second text under an id already painted is refused.
    EXPECT_FALSE(selection.register_text("second", "again"));
    EXPECT_EQ(selection.copy_text().plain, "Tom");
}

TEST(WindowTextSelection, OffsetsInsideACharacterMoveToItsStart) {
    WindowTextSelection selection;
    selection.begin_frame();
    selection.register_text("t", "a\xC3\xA9z");
    selection.start({"t", 0});
    selection.extend_to({"t", 2});
    EXPECT_EQ(selection.copy_text().plain, "a");
}

}  // namespace
}  // namespace gui
