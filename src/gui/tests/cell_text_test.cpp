#include <cstring>

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "gui/text.h"

namespace gui::tests {
namespace {

ResolvedTextStyle mono_style() {
    ResolvedTextStyle s;
    s.family = "DejaVu Sans Mono";
    s.size = 14;
    s.line_height = 19;
    s.white_space = WhiteSpace::NoWrap;
    return s;
}

float mono_advance(const ResolvedTextStyle& style) {
    return float(QFontMetricsF(font_for(style)).horizontalAdvance(u'm'));
}

QImage painted(const ShapedText& shaped, int selection_start = -1, int selection_end = -1) {
    QImage image(560, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    shaped.paint(painter, QPointF(3, 2), Qt::black, selection_start, selection_end);
    return image;
}

// The rows of pixels in which two paintings differ.
int rows_apart(const QImage& a, const QImage& b) {
    int rows = 0;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.bytesPerLine())) != 0) ++rows;
    return rows;
}

// The text without its direction marks, its runs moved to match: what a
// row of it shows, since the marks draw nothing and take no room.
std::pair<QString, std::vector<ShapedRun>> without_marks(const QString& text, std::vector<ShapedRun> runs) {
    QString shown;
    std::vector<int> before(std::size_t(text.size()) + 1, 0);
    for (int i = 0; i < int(text.size()); ++i) {
        before[std::size_t(i)] = int(shown.size());
        if (text.at(i).category() != QChar::Other_Format) shown += text.at(i);
    }
    before.back() = int(shown.size());
    for (ShapedRun& r : runs) {
        const int end = before[std::size_t(std::min(int(text.size()), r.start + r.length))];
        r.start = before[std::size_t(r.start)];
        r.length = end - r.start;
    }
    return {shown, runs};
}

TextStyle colored(QColor color) {
    TextStyle t;
    t.color = color;
    return t;
}

// A row in a grid's cells draws what the shaper draws for the same text,
// runs and all, and answers for its carets alike; a text with a character
// the cells leave to the shaper is shaped. Direction marks draw nothing, so
// a row with them draws as the shaper draws it without them: the shaper
// takes a mark the row's font lacks from a fallback font, whose taller line
// box would grow the row's backgrounds though nothing of the mark shows.
TEST(CellText, ARowInCellsDrawsWhatTheShaperDrawsAndAnswersForItsCaretsAlike) {
    TextStyle bold;
    bold.weight = 700;
    TextStyle italic;
    italic.italic = true;
    TextStyle underlined = colored(QColor(0, 120, 0));
    underlined.underline = true;
    TextStyle struck;
    struck.strikethrough = true;
    const QString marks = QString::fromUtf8("\u200e\u202d");
    const QString end = QString::fromUtf8("\u202c");
    struct Case {
        const char* name;
        QString text;
        std::vector<ShapedRun> runs;
        bool in_cells;
        // Rows of pixels that may differ: the shaper clips to a selection
        // what stands out of the line box.
        int rows_apart = 0;
    };
    const Case cases[] = {
        {"plain ASCII", "ls -la /usr/lib | grep 'x'", {}, true},
        {"a terminal's row: marks, colours and backgrounds",
         marks + "error: main.c:12 [warn] done" + end,
         {{0, 9, colored(QColor(200, 0, 0)), QColor(40, 40, 40)},
          {9, 10, TextStyle{}, std::nullopt},
          {19, 6, colored(QColor(0, 0, 200)), QColor(255, 255, 0)},
          {25, 6, TextStyle{}, std::nullopt}},
         true},
        {"bold and italic runs", "bold italic plain", {{0, 4, bold, std::nullopt}, {5, 6, italic, std::nullopt}}, true},
        {"underlined and struck spaces",
         "a  b   c",
         {{0, 4, underlined, std::nullopt}, {4, 4, struck, std::nullopt}},
         true,
         2},
        {"Latin letters and box drawing", QString::fromUtf8("├── café naïve ─┤ █▒"), {}, true, 1},
        {"a combining mark", QString::fromUtf8("cafe\u0301 ok"), {}, false},
        {"a wide character", QString::fromUtf8("ab\u4e2d"), {}, false},
        {"right to left letters", QString::fromUtf8("ab \u05e9\u05dc"), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResolvedTextStyle shaped_style = mono_style();
        ResolvedTextStyle cells_style = shaped_style;
        cells_style.cell_width = mono_advance(shaped_style);
        TextSystem system;
        const auto shaped = system.shape(c.text, c.runs, shaped_style, std::nullopt, 16);
        const auto cells = system.shape(c.text, c.runs, cells_style, std::nullopt, 16);
        EXPECT_NE(shaped.get(), cells.get()) << "the cells' width is part of what a shaping is kept by";
        EXPECT_EQ(cells->in_cells(), c.in_cells);
        EXPECT_FALSE(shaped->in_cells());
        const auto [shown, shown_runs] = without_marks(c.text, c.runs);
        const auto drawn = system.shape(shown, shown_runs, shaped_style, std::nullopt, 16);
        const auto shown_at = [&](int offset) {
            const QString before = c.text.left(offset);
            return offset - int(before.size() - without_marks(before, {}).first.size());
        };
        EXPECT_LE(rows_apart(painted(*cells), painted(*drawn)), c.rows_apart);
        EXPECT_LE(rows_apart(painted(*cells, 2, 6), painted(*drawn, shown_at(2), shown_at(6))), c.rows_apart)
            << "a selection";
        EXPECT_NEAR(cells->size().width(), shaped->size().width(), 1.0);
        EXPECT_EQ(cells->size().height(), shaped->size().height());
        EXPECT_EQ(cells->line_count(), 1);
        for (int offset = 0; offset <= int(c.text.size()); ++offset) {
            const QRectF at = cells->caret_rect(offset);
            EXPECT_NEAR(at.left(), shaped->caret_rect(offset).left(), 0.5) << "offset " << offset;
            // Between the direction marks a caret has several offsets to stand at.
            const auto mark = [&](int i) {
                return i >= 0 && i < int(c.text.size()) && c.text.at(i).category() == QChar::Other_Format;
            };
            if (!mark(offset) && !mark(offset - 1)) {
                EXPECT_EQ(cells->offset_at(at.center()), shaped->offset_at(at.center())) << "offset " << offset;
            }
        }
    }
}

}  // namespace
}  // namespace gui::tests
