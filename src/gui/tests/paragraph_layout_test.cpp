#include <gtest/gtest.h>

#include "gui/paragraph_layout.h"

namespace gui::tests {
namespace {

ResolvedTextStyle plain_style() {
    ResolvedTextStyle s;
    s.size = 16;
    s.line_height = 20;
    return s;
}

std::string lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + " with a few words\n";
    return text;
}

TEST(ParagraphLayout, AnEditShapesOnlyTheParagraphsItTouched) {
    ParagraphLayout layout;
    std::string text = lines(200);
    layout.update(text, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 201u);  // the empty paragraph after the last break too
    EXPECT_EQ(layout.line_count(), 201);

    layout.update(text, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 0u);

    text.insert(text.find("line 100") + 4, "s");
    layout.update(text, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 1u);

    text.insert(text.find("line 50") + 4, "\n");  // one paragraph becomes two
    layout.update(text, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 2u);
    EXPECT_EQ(layout.line_count(), 202);

    // A pre-edit underlines a part of one paragraph; it goes away again.
    const int at = layout.utf16_of(text.find("line 150"));
    TextStyle underline;
    underline.underline = true;
    layout.update(text, {ShapedRun{at, 4, underline, std::nullopt}}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 1u);
    layout.update(text, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 1u);

    layout.update(text, {}, plain_style(), 300.0f, 16);  // another width shapes everything
    EXPECT_EQ(layout.reshaped(), 202u);
}

TEST(ParagraphLayout, PlacesLinesAndOffsetsAcrossWrappedParagraphs) {
    ParagraphLayout layout;
    // Two-byte and four-byte characters, so bytes, UTF-16 and lines differ.
    const std::string text = "héllo\n" + std::string(60, 'w') + " end\n\xF0\x9F\x99\x82 smile";
    layout.update(text, {}, plain_style(), 200.0f, 16);
    ASSERT_EQ(layout.paragraph_count(), 3u);
    EXPECT_GT(layout.line_count(), 3);  // the long word wraps
    const int last_line = layout.line_count() - 1;

    const std::size_t smile = text.find("smile");
    const int smile16 = layout.utf16_of(smile);
    EXPECT_EQ(layout.byte_of(smile16), smile);
    EXPECT_EQ(smile16, 6 + 65 + 3);  // "héllo\n", the long line and its break, the smile and a space
    EXPECT_EQ(layout.line_of(smile16), last_line);

    const QRectF caret = layout.caret_rect(smile16);
    EXPECT_FLOAT_EQ(float(caret.top()), float(last_line) * 20.0f);
    EXPECT_EQ(layout.offset_at(caret.center()), smile16);
    // Past the end of a line the nearest offset is the line's end.
    const auto [start, end] = layout.line_span(0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(layout.offset_at(QPointF(1000, 5)), 5);
    EXPECT_EQ(layout.offset_at(QPointF(-5, 1e6)), layout.line_span(last_line).first);
    EXPECT_EQ(layout.size().height(), layout.line_count() * 20.0);
    EXPECT_LE(layout.size().width(), 200.0);
}

}  // namespace
}  // namespace gui::tests
