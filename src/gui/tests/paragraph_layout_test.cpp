#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include "gui/long_text.h"
#include "gui/paragraph_layout.h"
#include "gui/text_input/utf16.h"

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
    std::string text = lines(60);
    layout.update(text, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 61u);  // the empty paragraph after the last break too
    EXPECT_EQ(layout.line_count(), 61);

    layout.update(text, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 0u);

    text.insert(text.find("line 30") + 4, "s");
    layout.update(text, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 1u);

    text.insert(text.find("line 20") + 4, "\n");  // one paragraph becomes two
    layout.update(text, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 2u);
    EXPECT_EQ(layout.line_count(), 62);

    // A pre-edit underlines a part of one paragraph; it goes away again.
    const int at = layout.utf16_of(text.find("line 50"));
    TextStyle underline;
    underline.underline = true;
    layout.update(text, {ShapedRun{at, 4, underline, std::nullopt}}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 1u);
    layout.update(text, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(layout.reshaped(), 1u);

    layout.update(text, {}, plain_style(), 300.0f, 16);  // another width shapes everything
    EXPECT_EQ(layout.reshaped(), 62u);
}

TEST(ParagraphLayout, ALongTextIsShapedWhereItIsDrawnOrAskedAbout) {
    ParagraphLayout layout;
    std::string text;
    for (int i = 0; i < 2000; ++i) text += std::to_string(i) + " " + std::string(80, 'w') + "\n";
    layout.update(text, {}, plain_style(), 200.0f, 16);
    EXPECT_EQ(layout.shaped_count(), 0u);
    const int guessed = layout.line_count();

    QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&target);
        painter.setClipRect(QRectF(0, 0, 200, 100));
        layout.paint(painter, QPointF(0, 0), Qt::black);
    }
    // Five lines are in view, and a paragraph of wide letters takes more
    // than one: a few paragraphs, not two thousand.
    EXPECT_GE(layout.shaped_count(), 1u);
    EXPECT_LE(layout.shaped_count(), 5u);
    EXPECT_NE(layout.line_count(), guessed);  // the shaped ones were counted anew

    // Far down the text: asked about, shaped, and placed consistently with
    // the lines above as they are counted now.
    const int deep = layout.utf16_of(text.find("\n1500 ") + 1);
    const QRectF caret = layout.caret_rect(deep);
    EXPECT_EQ(layout.offset_at(caret.center()), deep);
    EXPECT_EQ(layout.line_span(layout.line_of(deep)).first, deep);

    // An edit shapes nothing more until it is drawn or asked about.
    const std::size_t before = layout.shaped_count();
    text.insert(text.find("\n700 ") + 1, "edited ");
    layout.update(text, {}, plain_style(), 200.0f, 16);
    EXPECT_EQ(layout.reshaped(), 0u);
    EXPECT_EQ(layout.shaped_count(), before);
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

// A paragraph of many scripts with no line feed: Latin words, a long word,
// ideographs and kana without spaces, Hangul, Arabic and Hebrew among them,
// combining marks and an emoji.
std::string mixed_paragraph(std::size_t bytes) {
    const std::string pieces[] = {"lorem ipsum dolor sit amet, consectetur ",
                                  "\u4e2d\u6587\u5b57\u6f22\u5b57\u3072\u3089\u304c\u306a\u30ab\u30bf ",
                                  "\ud55c\uad6d\uc5b4 \ubb38\uc7a5 ",
                                  "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ",
                                  "\u05e9\u05dc\u05d5\u05dd ",
                                  "e\u0301a\u0308 caf\u00e9 ",
                                  std::string(70, 'w') + " ",
                                  "\U0001F642 (42) "};
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) text += pieces[(i * 7) % std::size(pieces)];
    return text;
}

struct WholeLayout {
    QTextLayout layout;
    WholeLayout(const std::string& text, const ResolvedTextStyle& style, float width) {
        layout.setText(to_qstring(text));
        layout.setFont(font_for(style));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        lay_out_lines(layout, width, style.line_height);
    }
};

// Walks the rows from the top, each asked for as a caret going down would.
void expect_rows_as_whole(const ParagraphLayout& layout, const QTextLayout& whole) {
    for (int r = 0; r < whole.lineCount(); ++r) {
        const QTextLine row = whole.lineAt(r);
        const auto [start, end] = layout.line_span(r);
        ASSERT_EQ(start, row.textStart()) << "row " << r;
        ASSERT_EQ(end, row.textStart() + row.textLength()) << "row " << r;
        EXPECT_NEAR(layout.cursor_x(start + 1), row.cursorToX(row.textStart() + 1), 0.5) << "row " << r;
    }
    EXPECT_EQ(layout.line_count(), whole.lineCount());
}

// A wrapped paragraph of hundreds of kilobytes breaks its rows as one
// layout of it does, whether its rows are reached from the top or its end
// is asked about first, and again after a key in it; each step lays out a
// few windows of it, not the paragraph.
TEST(ParagraphLayout, ALongParagraphBreaksItsRowsAsOneLayoutOfItAndLaysOutOnlyWhatIsAskedAbout) {
    const float width = 397;
    std::string text = mixed_paragraph(200 * 1024);
    const WholeLayout whole(text, plain_style(), width);
    ASSERT_GT(whole.layout.lineCount(), 2000);

    ParagraphLayout layout;
    std::uint64_t units = laid_out_units();
    layout.update(text, {}, plain_style(), width, 16);
    EXPECT_LE(laid_out_units() - units, std::uint64_t(2 * ParagraphLayout::eager_units));
    const int end = int(whole.layout.text().size());
    // The end first, as a paste leaves the caret there.
    units = laid_out_units();
    const QRectF caret = layout.caret_rect(end);
    EXPECT_LE(laid_out_units() - units, 3u * 8192);
    EXPECT_EQ(layout.offset_at(caret.center()), end);
    expect_rows_as_whole(layout, whole.layout);
    EXPECT_LE(layout.layouts_held(), 2 * 256u);

    // A key at the end and one in the middle.
    for (const std::size_t at : {text.size(), text.find(" dolor", text.size() / 2)}) {
        text.insert(at, "q");
        units = laid_out_units();
        layout.update(text, {}, plain_style(), width, 16);
        (void)layout.caret_rect(layout.utf16_of(at + 1));
        if (at + 1 == text.size()) {
            EXPECT_LE(laid_out_units() - units, 3u * 8192);
        }
        const WholeLayout typed(text, plain_style(), width);
        expect_rows_as_whole(layout, typed.layout);
    }
}

// Unwrapped, a long paragraph is one row of pieces side by side: the caret
// moves along it and a point finds the offset under it.
TEST(ParagraphLayout, AnUnwrappedLongParagraphIsOneRowOfPieces) {
    const std::string text = mixed_paragraph(64 * 1024);
    ParagraphLayout layout;
    ResolvedTextStyle style = plain_style();
    style.white_space = WhiteSpace::NoWrap;
    const std::uint64_t units = laid_out_units();
    layout.update(text, {}, style, 300.0f, 16);
    EXPECT_EQ(layout.line_count(), 1);
    const int end = layout.utf16_of(text.size());
    for (const int at : {0, 5, end / 2, end - 3, end}) {
        const QRectF caret = layout.caret_rect(at);
        EXPECT_EQ(caret.top(), 0);
        EXPECT_EQ(layout.offset_at(QPointF(caret.left() + 0.1, 5)), at) << at;
    }
    EXPECT_LT(laid_out_units() - units, std::uint64_t(end));
    EXPECT_EQ(layout.line_span(0), std::pair(0, end));
}

}  // namespace
}  // namespace gui::tests
