/*
 * Checks how an edit turns into pixels and how marks turn into SVG text. The first group runs
 * render_edit and its building blocks on small synthetic pictures whose results can be worked out
 * by hand. The second group compares the SVG strings, measures text boxes against Qt's own font
 * metrics, and draws marks to look at chosen pixels or at a stored picture. Tests that draw text
 * depend on the fonts installed, so they use tolerances or count shapes instead of comparing exact
 * pixels.
 */
#include "studio_picture/render.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include "studio_picture/marks_render.h"
#include "studio_picture/pixels.h"

namespace studio {
namespace {

// Red grows with x and green with y, so a pixel that moved shows up in its colour. The values stay
// distinct up to 86 columns and 52 rows; at 64 × 48 they end at 189 and 235, and beyond those
// limits they would wrap.
Picture ramp(std::uint32_t width, std::uint32_t height) {
    Picture p(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* px = p.at(x, y);
            px[0] = std::uint8_t(x * 3);
            px[1] = std::uint8_t(y * 5);
            px[2] = 90;
            px[3] = 255;
        }
    return p;
}

Mark mark(std::uint32_t id, MarkKind::Shape shape) { return Mark{id, MarkKind(std::move(shape))}; }

TEST(EditRendering, an_empty_edit_and_four_turns_keep_the_pixels) {
    const Picture picture = ramp(64, 48);
    // The source size is passed separately from the picture, and here the two agree.
    const Picture same = render_edit(picture, 64, 48, ImageEdit{}, RenderQuality::Final);
    EXPECT_EQ(same.pixels, picture.pixels);

    Picture turned = picture;
    // One clockwise quarter turn per pass, so the size alternates between 48 × 64 and 64 × 48 and
    // is back at the start after four.
    for (int i = 0; i < 4; ++i) turned = orient(turned, false, 1);
    EXPECT_EQ(turned.pixels, picture.pixels);

    // Mirrored first, then turned clockwise: the top-left pixel goes to the
    // top right after the mirror puts it on the right.
    const Picture both = orient(picture, true, 1);
    // The mirror takes (0, 0) to (63, 0), and the turn maps (x, y) to (47 - y, x), which gives
    // (47, 63) in a picture 48 wide and 64 high.
    EXPECT_EQ(both.width, 48u);
    EXPECT_EQ(std::vector<std::uint8_t>(both.at(47, 63), both.at(47, 63) + 4),
              std::vector<std::uint8_t>(picture.at(0, 0), picture.at(0, 0) + 4));

    ImageEdit edit;
    edit.orientation.turns = 1;
    // The crop applies to the turned picture, 48 × 64. Starting left of it with no width still
    // yields one column, and the 500 rows are cut to 64 - 10 = 54.
    edit.crop = Rect{-5, 10, 0, 500};
    const Picture cropped = render_edit(picture, 64, 48, edit, RenderQuality::Final);
    EXPECT_EQ(cropped.width, 1u);
    EXPECT_EQ(cropped.height, 54u);
}

TEST(EditRendering, colours_follow_the_table) {
    Picture black(1, 1);
    black.pixels = {0, 0, 0, 255};
    ImageEdit edit;
    edit.adjust.brightness = 100;
    EXPECT_EQ(render_edit(black, 1, 1, edit, RenderQuality::Final).pixels[0], 128);
    // Clears the brightness, which would otherwise add to the next result.
    edit.adjust = {};
    edit.adjust.invert = true;
    edit.adjust.grayscale = true;
    // The expected 201 is what grayscale and invert give by themselves, so saturation must make no
    // difference once grayscale is on.
    edit.adjust.saturation = 50;
    black.pixels = {255, 0, 0, 200};
    const Picture out = render_edit(black, 1, 1, edit, RenderQuality::Final);
    // Grey of red is 0.2126 × 255 ≈ 54; inverted 201; alpha untouched.
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{201, 201, 201, 200}));
}

TEST(EditRendering, a_blur_mark_leaves_no_trace_of_what_it_hides) {
    Picture picture(64, 48);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        picture.pixels[i] = picture.pixels[i + 1] = picture.pixels[i + 2] = 40;
        picture.pixels[i + 3] = 255;
    }
    // One pixel with full red inside a flat field of 40. Only its red channel differs, which is
    // why the checks below read channel 0.
    std::uint8_t* secret = picture.at(20, 20);
    secret[0] = 255;
    ImageEdit edit;
    // The region covers x and y 10 to 29, so the bright pixel at (20, 20) lies well inside.
    edit.marks.push_back(mark(1, MarkKind::Blur{10, 10, 20, 20, 20}));
    const Picture out = render_edit(picture, 64, 48, edit, RenderQuality::Final);
    int brightest = 0;
    for (std::uint32_t y = 10; y < 30; ++y)
        for (std::uint32_t x = 10; x < 30; ++x) brightest = std::max<int>(brightest, out.at(x, y)[0]);
    // Spread evenly over the 400 pixels, the extra 215 would add about 0.5 to each. The bound of
    // 60 allows an uneven blur but not a visible spot.
    EXPECT_LT(brightest, 60);
    // Outside the region nothing moved.
    EXPECT_EQ(out.at(40, 40)[0], 40);

    Picture cells = ramp(5, 5);
    // A cell size of 0 has to act as 2: columns 0 and 1 share a cell, column 2 starts the next.
    pixelate_region(cells, {0, 0, 5, 5}, 0);
    EXPECT_EQ(cells.at(0, 0)[0], cells.at(1, 1)[0]);
    EXPECT_NE(cells.at(1, 0)[0], cells.at(2, 0)[0]);
    // Five columns leave a last cell of a single pixel, which keeps its own red of 4 × 3 = 12.
    EXPECT_EQ(cells.at(4, 4)[0], 12);
}

TEST(EditRendering, preview_keeps_the_framed_result_within_2048) {
    Picture small(40, 10);
    ImageEdit edit;
    // With 100 of padding on both sides the full result is 4200 × 1200. The preview scales by 2048
    // / 4200 ≈ 0.4876: the picture becomes 1950 × 488 and the padding 49, and 1950 + 98 = 2048.
    edit.resize = Size{4000, 1000};
    edit.frame = Frame{};
    edit.frame->padding = 100;
    edit.frame->shadow = 0;
    const Picture out = render_edit(small, 40, 10, edit, RenderQuality::Preview);
    EXPECT_EQ(out.width, 2048u);
    EXPECT_EQ(out.height, 488u + 2 * 49);
    // result_size reports the full size and is not bound by the preview limit.
    EXPECT_EQ(result_size(40, 10, edit), (std::pair<std::uint32_t, std::uint32_t>{4200, 1200}));
}

TEST(MarkDocuments, text_lines_and_escapes_are_written_exactly) {
    std::string out;
    // Centred text is anchored at 10 + 200 / 2 = 110. The first baseline is 0.88 × 20 = 17.6 below
    // the top, and the next line comes 1.25 × 20 = 25 further down.
    svg_text(out, "", {10, 0}, {"fill=\"#000\"", 20, 200, TextAlign::Center, true}, "a\nb");
    EXPECT_EQ(
        out,
        "<text id=\"\" x=\"110.00\" y=\"17.60\" text-anchor=\"middle\" font-family=\"'SF Pro Text', 'Helvetica "
        "Neue', 'Segoe UI', Inter, Roboto, Arial, 'DejaVu Sans', sans-serif\" font-size=\"20.00\" "
        "font-weight=\"700\" fill=\"#000\" xml:space=\"preserve\"><tspan x=\"110.00\" dy=\"0.00\">a</tspan><tspan "
        "x=\"110.00\" dy=\"25.00\">b</tspan></text>");
    struct Case {
        std::string_view text;
        std::string_view inner;
    };
    // A trailing line break opens no second line, empty text gives no tspan, and the tab is
    // dropped while the markup characters are escaped.
    for (const Case c : {Case{"a\n", "<tspan x=\"0.00\" dy=\"0.00\">a</tspan>"}, Case{"", ""},
                         Case{"<&\"\tx", "<tspan x=\"0.00\" dy=\"0.00\">&lt;&amp;&quot;x</tspan>"}}) {
        out.clear();
        svg_text(out, "", {0, 0}, {"fill=\"#000\"", 10, 0, TextAlign::Left, false}, c.text);
        // The inner part starts after the bracket that closes the opening tag, and the 7 taken off
        // the end is the length of the closing text tag.
        const std::size_t open = out.find('>') + 1;
        EXPECT_EQ(out.substr(open, out.size() - open - 7), c.inner) << c.text;
    }
    // 128 / 255 rounds to 0.502. At full alpha the opacity attribute is left out, as the next line
    // shows.
    EXPECT_EQ(colour_attribute("fill", {0, 255, 0, 128}), "fill=\"#00ff00\" fill-opacity=\"0.502\"");
    EXPECT_EQ(colour_attribute("stroke", {255, 0, 0, 255}), "stroke=\"#ff0000\"");
}

TEST(MarkDocuments, each_kind_is_drawn_and_only_some_cast_shadows) {
    std::vector<Mark> marks;
    marks.push_back(mark(1, MarkKind::Rect{4, 4, 20, 10, {255, 0, 0, 255}, 2, std::nullopt, 0}));
    marks.push_back(mark(2, MarkKind::Highlight{30, 4, 20, 10, highlight_yellow}));
    marks.push_back(mark(3, MarkKind::Step{40, 30, 1, {255, 255, 255, 255}, 12}));
    // Both ends are the same point, so the arrow has no direction. It must still go through the
    // document and the drawing.
    marks.push_back(mark(4, MarkKind::Arrow{{2, 40}, {2, 40}, mark_red, 2}));
    // A pen without points is kept as a polyline with an empty point list.
    MarkKind::Pen pen;
    pen.stroke = 2;
    marks.push_back(mark(5, pen));
    const MarkDocuments docs = mark_documents(64, 48, marks, {});
    EXPECT_NE(docs.marks.find("fill=\"none\" stroke=\"#ff0000\" stroke-width=\"2.00\""), std::string::npos);
    // A white step gets a black number so that it can be read.
    EXPECT_NE(docs.marks.find("fill=\"#000000\">1</text>"), std::string::npos) << docs.marks;
    EXPECT_NE(docs.marks.find("<polyline points=\"\""), std::string::npos);
    // This is the highlight's yellow, which must not turn up among the shadows.
    EXPECT_EQ(docs.shadow.find("#ffd60a"), std::string::npos);
    EXPECT_TRUE(docs.marks.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\">"));

    Picture picture(64, 48);
    // Starts at 3 and steps by 4, so it touches alpha alone and makes the picture opaque.
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    draw_marks(picture, marks, {});
    EXPECT_GT(picture.at(4, 8)[0], 200);  // the rect's left edge
    EXPECT_GT(picture.at(40, 8)[1], 80);  // the highlight's see-through yellow
    EXPECT_LT(picture.at(14, 9)[0], 40);  // inside the outline: untouched
}

// A text mark's box is as wide as its widest line, a line of any length
// included, which is measured in pieces.
TEST(MarkDocuments, a_text_box_is_as_wide_as_the_widest_line) {
    const std::vector<std::string> texts = {"Hello", "a short line\nand a much longer second one",
                                            std::string(20000, 'w')};
    std::vector<Mark> marks;
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
        MarkKind::Text text;
        text.text = texts[i];
        text.size = 20;
        text.align = TextAlign::Center;
        marks.push_back(mark(i + 1, text));
    }
    const std::vector<TextBox> boxes = measure_text_boxes(marks, {});
    ASSERT_EQ(boxes.size(), texts.size());
    // The same families as in the SVG text, with matching size and weight. If the drawn font
    // changes, this one has to follow or the widths no longer compare.
    QFont font;
    font.setFamilies(
        {"SF Pro Text", "Helvetica Neue", "Segoe UI", "Inter", "Roboto", "Arial", "DejaVu Sans", "sans-serif"});
    font.setPixelSize(20);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        qreal widest = 0;
        for (const QString& line : QString::fromStdString(texts[i]).split('\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // One pixel or a thousandth of the width, whichever is larger: a line of 20000 pixels may
        // be off by 20, since rounding adds up over the pieces.
        EXPECT_NEAR(boxes[i].width, widest, std::max(1.0, widest * 0.001)) << i;
    }
    EXPECT_GT(boxes[1].height, boxes[0].height);
}

// One mark of each kind over a ramp, against the picture stored beside the
// tests; a mismatch writes what came out next to the build for a look.
TEST(MarkDocuments, every_kind_draws_as_stored) {
    ImageEdit edit;
    edit.marks.push_back(mark(1, MarkKind::Rect{2, 2, 20, 12, mark_red, 2, Color{0, 0, 255, 128}, 3}));
    edit.marks.push_back(mark(2, MarkKind::Ellipse{26, 2, 16, 12, {0, 200, 0, 255}, 2, std::nullopt}));
    edit.marks.push_back(mark(3, MarkKind::Arrow{{2, 44}, {30, 20}, mark_red, 2}));
    edit.marks.push_back(mark(4, MarkKind::Line{{34, 44}, {60, 30}, {255, 255, 255, 255}, 1}));
    MarkKind::Pen pen;
    pen.points = SharedPoints({{44, 4}, {50, 10}, {58, 4}});
    pen.stroke = 2;
    edit.marks.push_back(mark(5, pen));
    MarkKind::Text text;
    text.x = 4;
    text.y = 18;
    text.text = "Hi\nyo";
    text.size = 9;
    text.background = Color{0, 0, 0, 200};
    text.color = {255, 255, 255, 255};
    edit.marks.push_back(mark(6, text));
    edit.marks.push_back(mark(7, MarkKind::Step{54, 40, 3, mark_red, 12}));
    edit.marks.push_back(mark(8, MarkKind::Highlight{30, 16, 14, 6, highlight_yellow}));
    edit.marks.push_back(mark(9, MarkKind::Blur{46, 16, 8, 8, 4}));
    edit.marks.push_back(mark(10, MarkKind::Pixelate{20, 30, 10, 10, 4}));
    edit.marks.push_back(mark(11, MarkKind::Spotlight{0, 0, 64, 40, 40}));
    const Picture out = render_edit(ramp(64, 48), 64, 48, edit, RenderQuality::Final);

    const QString stored = QStringLiteral(QM_TEST_SOURCE_DIR "/tests/data/every_mark_64x48.png");
    const QImage expected = QImage(stored).convertToFormat(QImage::Format_RGBA8888);
    // Starts at 255 when the stored picture cannot be read, so a missing file fails the test
    // instead of comparing nothing.
    int worst = expected.isNull() ? 255 : 0;
    if (!expected.isNull() && expected.width() == 64 && expected.height() == 48)
        for (std::uint32_t y = 0; y < 48; ++y)
            for (std::uint32_t x = 0; x < 64; ++x)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst,
                                     std::abs(int(out.at(x, y)[c]) - int(expected.constScanLine(int(y))[x * 4 + c])));
    if (worst > 24) {
        // The QImage only borrows the pixels of out, which must stay alive until save is done.
        QImage(out.pixels.data(), 64, 48, 64 * 4, QImage::Format_RGBA8888)
            .save(QStringLiteral(QM_TEST_BINARY_DIR "/every_mark_64x48.png"));
    }
    EXPECT_LE(worst, 24) << "see " << QM_TEST_BINARY_DIR << "/every_mark_64x48.png";
}

TEST(MarkDocuments, a_two_line_text_draws_two_bands_of_ink) {
    Picture picture(80, 80);
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    std::vector<Mark> marks;
    MarkKind::Text text;
    text.x = 4;
    text.y = 4;
    text.text = "HH\nHH";
    text.size = 20;
    text.color = {255, 255, 255, 255};
    marks.push_back(mark(1, text));
    draw_marks(picture, marks, {});
    // A row counts as inked as soon as one of its pixels is brighter than 128.
    std::vector<bool> inked(80);
    for (std::uint32_t y = 0; y < 80; ++y)
        for (std::uint32_t x = 0; x < 80; ++x) inked[y] = inked[y] || picture.at(x, y)[0] > 128;
    int bands = 0;
    // Counts rows with ink that follow a row without. The stems of an H run through its full
    // height, so a line of them is one band, and lines drawn on top of each other would give 1.
    for (std::size_t y = 1; y < inked.size(); ++y) bands += inked[y] && !inked[y - 1];
    EXPECT_EQ(bands, 2);
}

}  // namespace
}  // namespace studio
