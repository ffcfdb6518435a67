#include <cstdlib>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include "gui/text.h"
#include "gui/window_leaves.h"

namespace gui::tests {
namespace {

ResolvedTextStyle plain_style() {
    ResolvedTextStyle s;
    s.size = 16;
    s.line_height = 20;
    return s;
}

// `count` words of prose, with a line feed after every `per_line` of them
// (none when 0).
QString prose(int count, int per_line = 0) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("word%1").arg(i % 97);
        text += per_line > 0 && i % per_line == per_line - 1 ? u'\n' : u' ';
    }
    return text;
}

// A long text in pieces answers for its carets as one layout would: each
// offset's caret stands after the one before on its row or on a later row,
// and the point of a caret finds its offset again.
void expect_carets_round_trip(const ShapedText& shaped, const QString& text) {
    QRectF before = shaped.caret_rect(0);
    for (int offset = 1; offset < int(text.size()); offset += 37) {
        const QRectF at = shaped.caret_rect(offset);
        EXPECT_TRUE(at.top() > before.top() || (at.top() == before.top() && at.left() >= before.left()))
            << "offset " << offset;
        if (text.at(offset - 1) != u' ' && text.at(offset - 1) != u'\n') {
            EXPECT_EQ(shaped.offset_at(at.center()), offset) << "offset " << offset;
        }
        before = at;
    }
    EXPECT_LE(shaped.caret_rect(int(text.size())).bottom(), shaped.size().height() + 0.5);
}

TEST(LongText, ALongParagraphIsMeasuredInPiecesAndDrawsOnlyThePiecesInView) {
    struct Case {
        const char* name;
        int per_line;
        std::optional<float> width;
        TextAlign align = TextAlign::Left;
    };
    const Case cases[] = {
        {"one paragraph, wrapped", 0, 400.0f},
        {"short lines, wrapped", 12, 400.0f},
        {"one line, not wrapped", 0, std::nullopt},
        {"short lines, not wrapped", 12, std::nullopt},
        {"one line, not wrapped, centred", 0, std::nullopt, TextAlign::Center},
        {"one line, not wrapped, to the right", 0, std::nullopt, TextAlign::Right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextSystem system;
        const QString text = prose(20000);  // about 160 KB
        const QString shown = c.per_line ? prose(20000, c.per_line) : text;
        ResolvedTextStyle style = plain_style();
        style.align = c.align;
        const auto shaped = system.shape(shown, {}, style, c.width, 16);
        EXPECT_GT(shaped->pieces(), shown.size() / ShapedText::piece_chars);
        EXPECT_EQ(shaped->shown_text(), shown);
        const std::vector<int> starts = shaped->line_starts();
        EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
        if (c.width) {
            EXPECT_LE(shaped->size().width(), *c.width);
            EXPECT_GT(shaped->line_count(), int(shown.size() * 6 / *c.width));
        } else {
            EXPECT_EQ(shaped->line_count(), 1 + int(shown.count(u'\n')));
        }
        EXPECT_DOUBLE_EQ(shaped->size().height(), shaped->line_count() * 20.0);
        expect_carets_round_trip(*shaped, shown);

        // A view of 200 pixels near the end shapes for drawing only the
        // pieces under it.
        QImage image(500, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setClipRect(QRect(0, 0, 500, 200));
        const QRectF end = shaped->caret_rect(int(shown.size()) - 1);
        shaped->paint(painter, QPointF(0, 100 - end.top()), Qt::black, 0, int(shown.size()));
        painter.end();
        EXPECT_GE(shaped->pieces_drawn(), 1u);
        EXPECT_LE(shaped->pieces_drawn(), 3u);
        bool inked = false;
        for (int y = 0; y < 200 && !inked; ++y)
            for (int x = 0; x < 500 && !inked; ++x) inked = image.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_TRUE(inked);
    }
}

// The rows Qt gives the whole text laid out at once at `width`: where
// each starts, and how far its text reaches before its trailing spaces.
struct WholeRows {
    std::vector<int> starts;
    std::vector<int> ends;  // trailing spaces left out
    std::vector<double> reach;
};

WholeRows whole_rows(const QString& text, const ResolvedTextStyle& style, float width) {
    QTextLayout layout(text, font_for(style));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    WholeRows out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        int end = line.textStart() + line.textLength();
        while (end > line.textStart() && text.at(end - 1) == u' ') --end;
        out.starts.push_back(line.textStart());
        out.ends.push_back(end);
        out.reach.push_back(line.cursorToX(end));
    }
    layout.endLayout();
    return out;
}

// A long paragraph's rows run on across its pieces as one layout's would:
// the same rows, each starting at the same character and reaching as far,
// whether every piece was measured at once or the window's estimates were
// measured from the end of the text up, as a view scrolled to it does.
TEST(LongText, AWrappedLongParagraphHasTheRowsOfTheWholeTextLaidOutAtOnce) {
    // Words of several lengths, so that a piece's cut falls inside a row.
    QString text;
    for (int i = 0; text.size() < 24000; ++i) text += QStringLiteral("w%1%2 ").arg(i).arg(QString(i % 7, u'x'));
    const ResolvedTextStyle style = plain_style();
    for (const float width : {173.0f, 250.0f, 401.5f, 613.0f}) {
        for (const bool estimates : {false, true}) {
            SCOPED_TRACE(testing::Message() << "width " << width << (estimates ? ", estimated first" : ""));
            TextSystem system;
            system.set_estimates(estimates);
            std::shared_ptr<const ShapedText> shaped = system.shape(text, {}, style, width, 16);
            ASSERT_GT(shaped->pieces(), 8u);
            // The view at the end, the rows above it near it, measured nearest first.
            for (int frame = 0; estimates && frame < 20 && (shaped->pieces_estimated() > 0 || shaped->stale());
                 ++frame) {
                const int last = shaped->line_count() - 1;
                shaped->measure_rows(std::max(0, last - 30), last, 0, last, last);
                system.end_frame();
                shaped = system.shape(text, {}, style, width, 16);
            }
            ASSERT_EQ(shaped->pieces_estimated(), 0u);
            const WholeRows whole = whole_rows(text, style, width);
            ASSERT_EQ(shaped->line_count(), int(whole.starts.size()));
            // Of the lines, those that start a row (a piece's first line
            // may go on the row of the one before).
            std::vector<int> row_starts;
            double top = -1;
            for (const int start : shaped->line_starts()) {
                if (shaped->caret_rect(start).top() == top) continue;
                top = shaped->caret_rect(start).top();
                row_starts.push_back(start);
            }
            EXPECT_EQ(row_starts, whole.starts);
            EXPECT_DOUBLE_EQ(shaped->size().height(), double(whole.starts.size()) * style.line_height);
            for (std::size_t row = 0; row < whole.starts.size(); ++row) {
                const QRectF start = shaped->caret_rect(whole.starts[row]);
                const QRectF end = shaped->caret_rect(whole.ends[row]);
                EXPECT_DOUBLE_EQ(start.top(), double(row) * style.line_height) << "row " << row;
                EXPECT_NEAR(start.left(), 0, 0.5) << "row " << row;
                EXPECT_DOUBLE_EQ(end.top(), start.top()) << "row " << row;
                EXPECT_NEAR(end.left(), whole.reach[row], 1.0) << "row " << row;
                // A point on the row finds the character there.
                const int middle = (whole.starts[row] + whole.ends[row]) / 2;
                EXPECT_EQ(shaped->offset_at(shaped->caret_rect(middle).center() + QPointF(0.2, 0)), middle)
                    << "row " << row;
            }
        }
    }
    if (const char* out = std::getenv("QM_SCREENSHOTS")) {
        TextSystem system;
        const auto shaped = system.shape(text, {}, style, 401.5f, 16);
        QImage image(420, 640, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The rows around the second piece's start, a selection across it.
        const QRectF edge = shaped->caret_rect(int(text.size() / shaped->pieces()));
        shaped->paint(painter, QPointF(8, 320 - edge.top()), Qt::black, 1990, 2110);
        painter.end();
        image.save(QString(out) + "/long-paragraph-rows-run-on-across-pieces.png");
    }
}

TEST(LongText, AGrowingTextMeasuresOnlyWhatItAddedAndPiecesNoTextHoldsAreLetGo) {
    for (const int per_line : {0, 12}) {
        SCOPED_TRACE(per_line ? "short lines" : "one paragraph");
        TextSystem system;
        QString text = prose(20000, per_line);
        auto shaped = system.shape(text, {}, plain_style(), 400.0f, 16);
        const std::size_t pieces = shaped->pieces();
        EXPECT_EQ(system.pieces().measured(), pieces);
        const QSizeF least = system.min_content_size(text, {}, plain_style(), 16);
        EXPECT_EQ(system.pieces().measured(), 2 * pieces);
        for (int step = 0; step < 5; ++step) {
            const std::size_t before = system.pieces().measured();
            text += prose(300, per_line);
            auto grown = system.shape(text, {}, plain_style(), 400.0f, 16);
            EXPECT_EQ(system.min_content_size(text, {}, plain_style(), 16).width(), least.width());
            // The last piece again, and those the added text fills, shaped and
            // broken for the least size.
            EXPECT_LE(system.pieces().measured() - before, 6u);
            system.end_frame();
            shaped = grown;
        }
        // The same text at another width is measured anew, all of it.
        auto narrower = system.shape(text, {}, plain_style(), 300.0f, 16);
        EXPECT_GE(system.pieces().kept(), shaped->pieces() + narrower->pieces());

        shaped.reset();
        narrower.reset();
        // The shapings go from the cache the frame after their last use, and
        // their pieces the frames the pieces are kept idle after that.
        for (std::uint64_t i = 0; i < TextPieces::idle_frames + 3; ++i) system.end_frame();
        EXPECT_EQ(system.pieces().kept(), 0u);
        EXPECT_EQ(system.cached(), 0u);
    }
}

// A text laid out from the one it was equals the same text laid out alone:
// its size, where its lines start and where its carets stand.
void expect_laid_out_alike(const ShapedText& derived, const ShapedText& alone) {
    EXPECT_EQ(derived.size(), alone.size());
    EXPECT_EQ(derived.line_count(), alone.line_count());
    EXPECT_EQ(derived.is_wrapped(), alone.is_wrapped());
    EXPECT_EQ(derived.line_starts(), alone.line_starts());
    for (int offset = 0; offset <= int(alone.shown_text().size()); offset += 211)
        EXPECT_EQ(derived.caret_rect(offset), alone.caret_rect(offset)) << "offset " << offset;
}

TEST(LongText, ATextLaidOutAgainTakesThePiecesOfTheStartItSharesWithWhatItWas) {
    ResolvedTextStyle bold_style = plain_style();
    const QString lines = prose(20000, 12);
    const QString paragraph = prose(20000);
    QString changed = paragraph;
    changed[paragraph.size() / 2] = u'#';
    struct Case {
        const char* name;
        QString before, after;
        std::vector<ShapedRun> runs_before, runs_after;
        std::optional<float> width;
        // At least this share of the pieces is taken, and at most that.
        double least, most;
    };
    const int half = int(paragraph.size() / 2);
    TextStyle bold;
    bold.weight = 700;
    const Case cases[] = {
        {"a paragraph grows", paragraph, paragraph + prose(300), {}, {}, 400.0f, 0.9, 1.0},
        {"short lines grow, not wrapped", lines, lines + prose(300, 12), {}, {}, std::nullopt, 0.9, 1.0},
        {"a character changes in the middle", paragraph, changed, {}, {}, 400.0f, 0.4, 0.5},
        {"the text shrinks", paragraph + prose(3000), paragraph, {}, {}, 400.0f, 0.9, 1.0},
        {"a run grows as the text does",
         paragraph,
         paragraph + prose(300),
         {{0, int(paragraph.size()), bold, std::nullopt}},
         {{0, int(paragraph.size() + prose(300).size()), bold, std::nullopt}},
         400.0f,
         0.9,
         1.0},
        {"the second half turns bold",
         paragraph,
         paragraph,
         {},
         {{half, int(paragraph.size()) - half, bold, std::nullopt}},
         400.0f,
         0.4,
         0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextSystem system;
        const auto before = system.shape(c.before, c.runs_before, plain_style(), c.width, 16);
        const auto after = system.shape(c.after, c.runs_after, plain_style(), c.width, 16);
        const double pieces = double(after->pieces());
        EXPECT_GE(double(after->pieces_taken()), c.least * pieces);
        EXPECT_LE(double(after->pieces_taken()), c.most * pieces);
        expect_laid_out_alike(*after, ShapedText(c.after, c.runs_after, plain_style(), c.width, 16));
    }
}

TEST(LongText, LongTextsThatShareTheirKeysSamplesAreToldApart) {
    TextSystem system;
    const QString a = prose(20000);
    QString b = a;
    // Far from every sample the key takes: next to the first.
    b[100] = u'#';
    const auto first = system.shape(a, {}, plain_style(), 400.0f, 16);
    const auto second = system.shape(b, {}, plain_style(), 400.0f, 16);
    EXPECT_EQ(first->shown_text(), a);
    EXPECT_EQ(second->shown_text(), b);
    EXPECT_EQ(system.shape(a, {}, plain_style(), 400.0f, 16)->shown_text(), a);
    // The same for least sizes, which a word made longer there changes.
    QString c = a;
    c.replace(96, 8, QStringLiteral("xxxxxxxx"));
    const QSizeF least = system.min_content_size(a, {}, plain_style(), 16);
    EXPECT_GT(system.min_content_size(c, {}, plain_style(), 16).width(), least.width());
}

// A reply of thousands of paragraphs is keyed by each: the keys hold a
// hash or samples of a text, not the text again, however long it is.
TEST(LongText, AKeyHoldsAFixedPartOfItsTextWhateverItsLength) {
    TextSystem system;
    for (const int words : {4, 500, 20000})
        EXPECT_LT(system.text_key(prose(words), {}, plain_style(), 16).size(), 2200u) << words << " words";
}

TEST(LongText, AGrowingTextsEstimatedLeastSizeIsTheOneItsWholeTextGives) {
    // A window's texts estimate their least sizes; one that grows reads
    // only what it added, and must come to what reading it whole gives.
    TextSystem growing;
    growing.set_estimates(true);
    QString text = prose(3000, 40);
    const QString steps[] = {prose(200), QStringLiteral("\n\nlong"), QStringLiteral("erwordthanany"),
                             u" "_qs,    QStringLiteral("word\n"),   prose(500, 7)};
    for (const QString& step : steps) {
        text += step;
        SCOPED_TRACE(text.right(20).toStdString());
        TextSystem whole;
        whole.set_estimates(true);
        EXPECT_EQ(growing.min_content_size(text, {}, plain_style(), 16),
                  whole.min_content_size(text, {}, plain_style(), 16));
        growing.end_frame();
    }
}

TEST(LongText, AShapingSomethingStillHoldsOutlastsTheIdleBudgetAndGoesOnceLetGo) {
    TextSystem system;
    const QString text = prose(8000);  // past the budget of idle texts alone
    auto held = system.shape(text, {}, plain_style(), 400.0f, 16);
    const std::size_t shapings = system.shapings();
    for (int frame = 0; frame < 40; ++frame) system.end_frame();
    EXPECT_EQ(system.shape(text, {}, plain_style(), 400.0f, 16), held);
    EXPECT_EQ(system.shapings(), shapings);
    held.reset();
    for (int frame = 0; frame < 40; ++frame) system.end_frame();
    EXPECT_EQ(system.cached(), 0u);
}

// A frame's end looks at what the frame asked for and let go, not at every
// piece filed: a long text a kept view holds costs the frames after it
// nothing per piece, and the text and its pieces go at the first frame's
// end after it is let go.
TEST(LongText, AFramesEndLooksAtAFewPiecesWhateverIsFiled) {
    TextSystem system;
    // Words that do not repeat, so that no two pieces are one.
    QString text;
    for (int i = 0; i < 60000; ++i) text += QStringLiteral("word%1 ").arg(i);
    auto held = system.shape(text, {}, plain_style(), 400.0f, 16);
    const std::size_t pieces = system.pieces().kept();
    ASSERT_GT(pieces, 150u);
    for (std::uint64_t frame = 0; frame <= TextPieces::idle_frames; ++frame) system.end_frame();
    const std::uint64_t before = system.pieces().looked_at();
    constexpr int frames = 10;
    for (int frame = 0; frame < frames; ++frame) system.end_frame();
    EXPECT_LE(system.pieces().looked_at() - before, std::uint64_t(8 * frames));
    EXPECT_EQ(system.pieces().kept(), pieces) << "a piece something holds stays";

    held.reset();
    system.end_frame();
    EXPECT_EQ(system.cached(), 0u);
    EXPECT_EQ(system.pieces().kept(), 0u);
}

TEST(LongText, TheLeastSizesAFramesEndLooksAtFollowTheFrameAndWhatNoLeafHoldsGoesWithItsText) {
    leaves::LeastSizes sizes;
    int made = 0;
    const auto size_of = [&](int i) {
        const QString text = QStringLiteral("text %1").arg(i);
        return sizes.get(std::to_string(i), text, [&] {
            ++made;
            return std::make_shared<const QSizeF>(i, 1);
        });
    };
    std::vector<std::shared_ptr<const QSizeF>> held;
    for (int i = 0; i < 1000; ++i) held.push_back(size_of(i));
    sizes.end_frame();
    const std::uint64_t before = sizes.looked_at();
    constexpr int frames = 10;
    for (int frame = 0; frame < frames; ++frame) {
        EXPECT_EQ(*size_of(frame), QSizeF(frame, 1));
        sizes.end_frame();
    }
    EXPECT_LE(sizes.looked_at() - before, std::uint64_t(9 * frames)) << "a few looks and one per size asked for";
    EXPECT_EQ(made, 1000) << "a held size is found, not made again";
    EXPECT_EQ(sizes.kept(), 1000u);
    // A key another text shares is made anew for it.
    EXPECT_EQ(*sizes.get("7", QStringLiteral("another"), [] { return std::make_shared<const QSizeF>(70, 1); }),
              QSizeF(70, 1));

    std::weak_ptr<const QSizeF> let_go = held[500];
    held.clear();
    EXPECT_TRUE(let_go.expired()) << "nothing keeps a size, or its text, that no leaf holds";
    for (int frame = 0; frame < 1000 / 8 + 2; ++frame) sizes.end_frame();
    EXPECT_EQ(sizes.kept(), 0u) << "and its entry is found gone";
}

TEST(LongText, PiecesThatFitAWidthAreNotMeasuredAgainForIt) {
    TextSystem system;
    // Short lines, then one long line that the width must wrap.
    const QString text = prose(20000, 12) + prose(2000);
    const auto whole = system.shape(text, {}, plain_style(), std::nullopt, 16);
    const std::size_t before = system.pieces().measured();
    const auto wrapped = system.shape(text, {}, plain_style(), 3000.0f, 16);
    EXPECT_TRUE(wrapped->is_wrapped());
    EXPECT_EQ(wrapped->pieces(), whole->pieces());
    // Only the pieces of the long line are measured at the width.
    EXPECT_LE(system.pieces().measured() - before, std::size_t(prose(2000).size() / ShapedText::piece_chars + 2));
    EXPECT_GT(wrapped->line_count(), whole->line_count());
}

TEST(LongText, ACutLongTextShapesOnlyItsHeadAndSaysItIsCut) {
    const QString text = prose(200000);  // about 1.6 MB
    struct Case {
        const char* name;
        WhiteSpace white_space;
        int clamp;
        int lines;
    };
    const Case cases[] = {
        {"one line with an ellipsis", WhiteSpace::NoWrap, 0, 1},
        {"three lines and an ellipsis", WhiteSpace::Normal, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResolvedTextStyle style = plain_style();
        style.white_space = c.white_space;
        style.ellipsis = true;
        style.line_clamp = c.clamp;
        ShapedText shaped(text, {}, style, 300.0f, 16);
        EXPECT_TRUE(shaped.is_elided());
        EXPECT_EQ(shaped.line_count(), c.lines);
        EXPECT_TRUE(shaped.shown_text().endsWith(QChar(0x2026)));
        EXPECT_LT(shaped.shown_text().size(), ShapedText::long_text);
        EXPECT_TRUE(text.startsWith(shaped.shown_text().chopped(1).trimmed()));
    }
    // Cut past what it shows, a head that fits (here characters that draw
    // nothing) still says the text goes on.
    ResolvedTextStyle style = plain_style();
    style.white_space = WhiteSpace::NoWrap;
    style.ellipsis = true;
    ShapedText blank(QString(300000, QChar(0x200B)), {}, style, 300.0f, 16);
    EXPECT_TRUE(blank.is_elided());
}

TEST(LongText, ALongTextsLeastWidthIsItsWidestWordMeasuredPieceByPiece) {
    TextSystem system;
    const QString word = QStringLiteral("incomprehensibilities");
    const QString text = prose(6000) + word + u' ' + prose(6000);
    const QSizeF least = system.min_content_size(text, {}, plain_style(), 16);
    const QSizeF alone = system.min_content_size(word, {}, plain_style(), 16);
    EXPECT_DOUBLE_EQ(least.width(), alone.width());
    // At that width a line holds a few of the short words.
    EXPECT_GE(least.height(), 20.0 * 12001 / 4);
    EXPECT_LE(least.height(), 20.0 * 12001 / 2);
}

}  // namespace
}  // namespace gui::tests
