/*
 * Lays out small element trees in test windows, paints them to images and judges the pixels. The
 * first test samples places of a mixed screen against expected colours; the later ones mainly
 * paint one scene in two ways that must agree. One way takes a shortcut, such as leaving out what
 * an opaque box hides, and the other avoids it, for instance with an alpha of 254, or draws the
 * shape with QPainter. Differences are counted or measured by most_apart, which also finds the
 * worst pixel for the failure message. A TestApp is declared ahead of the windows made with it, so
 * it is destroyed after them.
 */
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "gui/icons.h"
#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// Its HSL lightness is (248 + 246) / 2 = 247, so the shadow checks, which ask for more than 10
// below it, need a lightness under 237.
const QColor backdrop(246, 246, 248);

// The largest difference of a channel between two paintings of one size,
// and where it lies.
int most_apart(const QImage& a, const QImage& b, QPoint& at) {
    int most = 0;
    // The bounds come from a alone, so b must be at least as large; a smaller b would be read
    // outside its pixels.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            // Strictly greater, so the first of equally bad pixels, row by row, is the one
            // reported. When the images are equal, at keeps whatever the caller put in it.
            if (d > most) {
                most = d;
                at = QPoint(x, y);
            }
        }
    return most;
}

// The ids gradient, card, dot and icon are what the first test looks up to find where to sample,
// so renaming one here breaks it there. The sampled colours are repeated in that test as literals
// and have to be changed in both places.
Element sample_screen() {
    const QColor border(220, 220, 225);
    return div().flex_col().size_full().bg(backdrop).p(rem(1)).gap(rem(0.75)).children({
        div()
            .id("header")
            .flex_row()
            .items_center()
            .gap(rem(0.25))
            .px(rem(0.5))
            .py(rem(0.375))
            .bg(Qt::white)
            .border_b(1)
            .border_color(border)
            .rounded(px(6))
            .children({
                div()
                    .id("state")
                    .relative()
                    .flex_none()
                    .p(rem(0.125))
                    .child(svg("icons/plus.svg").id("icon").size(rem(1)).text_color(QColor(60, 60, 200)))
                    .child(div()
                               .id("dot")
                               .absolute()
                               .right(px(-1))
                               .bottom(px(-1))
                               .size(rem(0.4375))
                               .rounded_full()
                               .border(1)
                               .border_color(Qt::white)
                               .bg(QColor(40, 180, 80))),
                div().id("title").flex_1().min_w(px(0)).truncate().text_sm().font_weight(500).child(
                    text("A very long chat title that certainly does not fit in the header at all")),
                div()
                    .id("chip")
                    .px(rem(0.375))
                    .py(rem(0.125))
                    .rounded(rem(0.25))
                    .bg(QColor(235, 235, 240))
                    .text_xs()
                    .child(text("main")),
            }),
        div().flex_row().gap(rem(0.75)).children({
            div()
                .id("gradient")
                .w(rem(8))
                .h(rem(5))
                .rounded(rem(0.5))
                .bg(Fill::linear(90, QColor(255, 120, 80), QColor(120, 80, 255)))
                .shadow(BoxShadow{QColor(0, 0, 0, 120), QPointF(0, 4), 8, 0}),
            div()
                .id("card")
                .w(rem(8))
                .h(rem(5))
                .rounded(rem(0.5))
                .border(2)
                .border_color(QColor(80, 120, 255))
                .bg(Qt::white)
                .p(rem(0.5))
                .overflow_hidden()
                .child(text("Rounded box with a border and a wrapped text inside it.")),
        }),
        div().w(rem(20)).line_clamp(2).child(
            text("Line clamp of two: this paragraph goes on and on and on, well beyond the two lines it is allowed to "
                 "take in the box.")),
    });
}

// Adds up the differences of red, green and blue and leaves alpha out, so the result runs from 0
// to 765. For example (40, 180, 80) against (44, 178, 81) gives 4 + 2 + 1 = 7.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(Paint, DrawsFillsGradientsShadowsRoundedClipsAndTintedIcons) {
    // The roots are set before the window is built and painted, so that the relative name
    // icons/plus.svg can be found by then. QM_TEST_SOURCE_DIR has to expand to a string literal,
    // as it is joined to the next one at compile time.
    IconSet::shared().set_roots({QM_TEST_SOURCE_DIR "/tests/data"});
    runtime::TestApp app;
    testing::TestWindow w(app, make_view(app, [](Window&) { return sample_screen(); }), {480, 320});
    QImage shot = w.screenshot();
    // With the variable set, the picture is also written to that directory for looking at by eye.
    // The result of save is not checked, so a directory that cannot be written does not change the
    // outcome of the test.
    if (const char* dir = std::getenv("QM_GUI_SCREENSHOT_DIR")) shot.save(QString(dir) + "/paint-sample.png");
    // Layout positions are used directly as image positions, so this relies on one image pixel per
    // layout unit. toPoint rounds to the nearest whole number, which matters for the offsets of a
    // half below.
    auto pixel = [&](QPointF p) { return shot.pixelColor(p.toPoint()); };

    const QRectF g = w.bounds("gradient");
    // Sampled three pixels inside each end, where the gradient has already moved a little from its
    // end colour; hence a limit of 30 rather than equality. The two checks together also fix the
    // direction: at 90 degrees the first colour is on the left.
    EXPECT_LT(distance(pixel({g.left() + 3, g.center().y()}), QColor(255, 120, 80)), 30);
    EXPECT_LT(distance(pixel({g.right() - 3, g.center().y()}), QColor(120, 80, 255)), 30);
    EXPECT_LT(pixel({g.center().x(), g.bottom() + 3}).lightness(), backdrop.lightness() - 10);  // the shadow

    const QRectF card = w.bounds("card");
    EXPECT_EQ(pixel(card.topLeft() + QPointF(0.5, 0.5)), backdrop);  // outside the rounded corner
    // The border is two pixels wide. With a whole top edge, adding 0.5 rounds to the second of its
    // rows, so the sample stays on the border and clear of the white fill.
    EXPECT_LT(distance(pixel({card.center().x(), card.top() + 0.5}), QColor(80, 120, 255)), 20);

    EXPECT_LT(distance(pixel(w.bounds("dot").center()), QColor(40, 180, 80)), 10);
    const QRectF icon = w.bounds("icon");
    EXPECT_LT(distance(pixel(icon.center()), QColor(60, 60, 200)), 10);
    // One pixel in from its corner the plus has nothing drawn, and the div around the icon has no
    // fill, so the header's exact white must show. An icon tinted over its whole square would fail
    // here.
    EXPECT_EQ(pixel(icon.topLeft() + QPointF(1, 1)), QColor(Qt::white));
}

// Around each corner, a large box's shadow is that of a box small enough to
// have its shadow drawn whole: only the sides between the corners are
// stretched, whether the box hides the middle of its shadow or not.
TEST(Paint, ALargeBoxsShadowHasTheCornersOfASmallOnes) {
    runtime::TestApp app;
    // The place leaves more room than the 20 pixels compared outside the box. At the far side the
    // large box needs 40 + 300 + 20 = 360 by 40 + 200 + 20 = 260, which fits the 420 by 320
    // window; larger values here need a larger window.
    constexpr int blur = 10, radius = 8, place = 40;
    // Beyond the corner, the blur's room; into the box, its radius and the
    // blur's reach, and a little more.
    constexpr int outside = 2 * blur, inside = radius + blur + 2;
    // The second pass gives the box an alpha of 254, so that it no longer counts as opaque and its
    // shadow is drawn in the middle too.
    for (const bool opaque : {false, true}) {
        const auto shot = [&](int w, int h) {
            testing::TestWindow window(
                app,
                make_view(app,
                          [=](Window&) {
                              return div().size_full().bg(backdrop).child(
                                  div()
                                      .absolute()
                                      .left(px(place))
                                      .top(px(place))
                                      .w(px(float(w)))
                                      .h(px(float(h)))
                                      .rounded(px(radius))
                                      .bg(opaque ? QColor(30, 30, 30) : QColor(30, 30, 30, 254))
                                      .shadow(BoxShadow{QColor(0, 0, 0, 160), QPointF(0, 0), blur, 0}));
                          }),
                {420, 320});
            return window.screenshot();
        };
        // inside is 8 + 10 + 2 = 20, so the small box is 40 square and its four compared corners
        // meet exactly in the middle, without overlap. The large box has long stretches between
        // the same corners.
        const int small = 2 * inside, large_w = 300, large_h = 200;
        const QImage a = shot(small, small);
        const QImage b = shot(large_w, large_h);
        int differing = 0;
        for (const bool right : {false, true})
            for (const bool bottom : {false, true})
                for (int dy = -outside; dy < inside; ++dy)
                    for (int dx = -outside; dx < inside; ++dx) {
                        // From the corner outwards, in each image.
                        const auto at = [&](int w, int h) {
                            // Offsets count from the box's edge, negative ones lying outside it,
                            // so one pair names matching pixels in both images. For the right edge
                            // and dx = -20 the small image is read at 40 + 40 - 1 + 20 = 99 and
                            // the large one at 40 + 300 - 1 + 20 = 359.
                            return QPoint(right ? place + w - 1 - dx : place + dx,
                                          bottom ? place + h - 1 - dy : place + dy);
                        };
                        // Exact equality is asked for, with no tolerance: 4 corners of 40 by 40
                        // pixels, 6400 in each pass, must match.
                        if (a.pixel(at(small, small)) != b.pixel(at(large_w, large_h))) ++differing;
                    }
        EXPECT_EQ(differing, 0) << (opaque ? "opaque" : "seen through");
        // And along a side, the shadow is there between the corners.
        EXPECT_LT(QColor(b.pixel(place + large_w / 2, place - 3)).lightness(), backdrop.lightness() - 10);
    }
}

// An opaque box covers the middle of its shadow, which is left out; what
// shows around the box must be what the whole shadow paints, also under a
// rounded ancestor's clip and at a fractional place.
TEST(Paint, AnOpaqueBoxPaintsOnlyTheShadowItLeavesVisible) {
    runtime::TestApp app;
    for (const bool rounded_holder : {false, true}) {
        // At 20.4 the box's left and right edges fall between pixels, where leaving out too much
        // of the shadow would show as a gap along the edge.
        for (const float left : {20.0f, 20.4f}) {
            const auto scene = [&](QColor fill) {
                // The builder holds its own copies of fill and left, so it does not depend on the
                // parameter of scene once that call has returned.
                return make_view(app, [=](Window&) {
                    Element holder = div().size_full().bg(backdrop).p(px(12));
                    if (rounded_holder) holder.rounded(px(10)).overflow_hidden();
                    return div().size_full().child(
                        std::move(holder).child(div()
                                                    .id("box")
                                                    .absolute()
                                                    .left(px(left))
                                                    .top(px(18))
                                                    .w(px(200))
                                                    .h(px(120))
                                                    .bg(fill)
                                                    .shadow(BoxShadow{QColor(0, 0, 0, 90), QPointF(0, 4), 10, -1})
                                                    .shadow(BoxShadow{QColor(0, 0, 0, 60), QPointF(2, 2), 4, 2})));
                });
            };
            testing::TestWindow opaque(app, scene(QColor(30, 30, 30)), {320, 240});
            // Not quite opaque: the whole shadow is drawn under it.
            testing::TestWindow seen_through(app, scene(QColor(30, 30, 30, 254)), {320, 240});
            const QImage a = opaque.screenshot();
            const QImage b = seen_through.screenshot();
            // Pixels of the box itself differ by design, as one fill lets a little of the shadow
            // through, so they are skipped. toAlignedRect grows to whole pixels: 20.4 to 220.4
            // becomes 20 to 221, and one more pixel is given on each side for blended edges.
            const QRect box = opaque.bounds("box").toAlignedRect().adjusted(-1, -1, 1, 1);
            int differing = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    if (!box.contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++differing;
            EXPECT_EQ(differing, 0) << (rounded_holder ? "rounded holder" : "plain holder") << " at " << left;
        }
    }
}

// A rounded box at whole pixels has its corners copied from a small one's;
// every pixel must be the one filling the box's path gives, over a
// ground that shows how the edges blend.
TEST(Paint, ARoundedBoxAtWholePixelsPaintsAsItsFilledPath) {
    struct Case {
        float radius, border;
        QRectF box;
    };
    const QColor fill(40, 90, 200), edge(250, 200, 60);
    // Builds the outline clockwise from the top edge. In arcTo an angle of 0 points right and a
    // negative sweep goes clockwise, so each arc turns one corner of a square 2c wide. c may be at
    // most half the shorter side; at exactly half, as with radius 10 in a box of 20, the straight
    // parts vanish and a circle is left.
    auto path_of = [](const QRectF& r, float c) {
        QPainterPath path;
        path.moveTo(r.left() + c, r.top());
        path.lineTo(r.right() - c, r.top());
        path.arcTo(QRectF(r.right() - 2 * c, r.top(), 2 * c, 2 * c), 90, -90);
        path.lineTo(r.right(), r.bottom() - c);
        path.arcTo(QRectF(r.right() - 2 * c, r.bottom() - 2 * c, 2 * c, 2 * c), 0, -90);
        path.lineTo(r.left() + c, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * c, 2 * c, 2 * c), 270, -90);
        path.lineTo(r.left(), r.top() + c);
        path.arcTo(QRectF(r.left(), r.top(), 2 * c, 2 * c), 180, -90);
        path.closeSubpath();
        return path;
    };
    runtime::TestApp app;
    // The first three boxes cross x = 150, where the two grounds meet, so their edges blend over
    // both colours. The 20 and 12 pixel boxes are full circles with no straight side to stretch,
    // and the 7 pixel wide one has a single column between its corners.
    for (const Case& c :
         {Case{8, 0, {20, 30, 200, 120}}, Case{14, 1, {37, 11, 260, 283}}, Case{9, 1, {140, 200, 30, 40}},
          Case{10, 2, {5, 5, 20, 20}}, Case{6, 1, {50, 60, 12, 12}}, Case{3, 0, {1, 2, 7, 9}}}) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << ", border " << c.border);
        auto scene = [&](bool with_box) {
            // with_box is copied because it is a parameter of scene and ends with that call. The
            // references to c, fill and edge are good for the whole pass of the loop, which
            // outlasts both windows.
            return make_view(app, [&, with_box](Window&) {
                // Two grounds, so that the edges blend over both.
                Element root = div().size_full().flex_row().children(
                    {div().w(px(150)).h_full().bg(QColor(255, 120, 80)), div().grow().h_full().bg(QColor(20, 20, 24))});
                if (with_box)
                    root.child(div()
                                   .absolute()
                                   .left(px(float(c.box.left())))
                                   .top(px(float(c.box.top())))
                                   .w(px(float(c.box.width())))
                                   .h(px(float(c.box.height())))
                                   .rounded(px(c.radius))
                                   .bg(fill)
                                   .border(c.border)
                                   .border_color(edge));
                return root;
            });
        };
        testing::TestWindow boxed(app, scene(true), {320, 320});
        testing::TestWindow bare(app, scene(false), {320, 320});
        const QImage painted = boxed.screenshot();
        // The expected picture starts from the window's own painting of the bare ground, so that
        // only the drawing of the box can make a difference.
        QImage expected = bare.screenshot();
        {
            // The inner block destroys the painter, which finishes its drawing before the image is
            // read below.
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            // The fill covers the whole box and the border goes over it, so pixels on the outer
            // curve are blended twice, first with the fill and then with the edge colour. Filling
            // only the inner shape would give other values there.
            p.fillPath(path_of(c.box, c.radius), fill);
            if (c.border > 0) {
                QPainterPath ring = path_of(c.box, c.radius);
                // The inner outline moves in by the border and its radius shrinks by as much:
                // radius 14 with border 1 in 260 by 283 gives radius 13 in 258 by 281. A border
                // wider than the radius would make the inner radius negative.
                ring.addPath(path_of(c.box.adjusted(c.border, c.border, -c.border, -c.border), c.radius - c.border));
                // Both outlines run clockwise, so the winding rule would fill the middle as well.
                // Under odd-even the middle lies within two outlines and is left out, which leaves
                // the ring.
                ring.setFillRule(Qt::OddEvenFill);
                p.fillPath(ring, edge);
            }
        }
        QPoint at;
        EXPECT_EQ(most_apart(painted.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                             expected.convertToFormat(QImage::Format_ARGB32_Premultiplied), at),
                  0)
            << "at " << at.x() << "," << at.y();
    }
}

// Boxes laid out between pixels are painted at the nearest whole ones, with
// crisp edges, as those boxes would be; a line thinner than a pixel keeps
// its place and stays visible.
TEST(Paint, ABoxBetweenPixelsPaintsAsAtTheNearestWholeOnes) {
    struct Case {
        QRectF laid_out;
        float radius, border;
        QRectF whole;
        float whole_radius;
    };
    runtime::TestApp app;
    auto scene = [&](const QRectF& r, float radius, float border) {
        // Copies the rectangle out of the reference. The thin line below passes a temporary, which
        // is gone by the time its window is asked for a screenshot.
        return make_view(app, [=](Window&) {
            return div()
                .size_full()
                .bg(QColor(20, 20, 24))
                .child(div()
                           .absolute()
                           .left(px(float(r.left())))
                           .top(px(float(r.top())))
                           .w(px(float(r.width())))
                           .h(px(float(r.height())))
                           .rounded(px(radius))
                           .bg(QColor(40, 90, 200))
                           .border(border)
                           .border_color(QColor(250, 200, 60)));
        });
    };
    // Each edge is rounded, not the size: 20.25 to 120.75 becomes 20 to 121, so a width of 100.5
    // turns into 101. Halves go up, as 10.5 to 154.5 becoming 11 to 155 shows, and the radius
    // rounds too, from 6.67 to 7.
    for (const Case& c : {Case{{20.25, 30.75, 100.5, 40.25}, 0, 0, {20, 31, 101, 40}, 0},
                          Case{{10.5, 60.75, 144, 28}, 6.67f, 1, {11, 61, 144, 28}, 7},
                          Case{{40, 100.25, 60, 24.5}, 10, 1, {40, 100, 60, 25}, 10}}) {
        SCOPED_TRACE(::testing::Message() << "box at " << c.laid_out.x() << "," << c.laid_out.y());
        testing::TestWindow between(app, scene(c.laid_out, c.radius, c.border), {200, 160});
        testing::TestWindow whole(app, scene(c.whole, c.whole_radius, c.border), {200, 160});
        QPoint at;
        EXPECT_EQ(most_apart(between.screenshot(), whole.screenshot(), at), 0) << "at " << at.x() << "," << at.y();
    }
    // Its edges at 50.1 and 50.4 would both round to 50 and leave no height at all, so this box
    // must be handled apart from the ones above.
    testing::TestWindow thin(app, scene({10, 50.1, 100, 0.3}, 0, 0), {200, 160});
    // Row 50 is the one the line lies in, and x = 50 is well within its length from 10 to 110. Any
    // trace of colour will do, as it covers only part of the row.
    EXPECT_GT(distance(thin.screenshot().pixelColor(50, 50), QColor(20, 20, 24)), 0);
}

// An opaque picture hides what lies under it, so the window leaves that
// unpainted; the pixels must be those of a painting that draws everything,
// which a picture in a form with alpha (the same opaque bytes) still gets.
TEST(Paint, WhatAnOpaquePictureHidesIsLeftUnpaintedWithTheSameResult) {
    // The cases name just the fields they change, and designated initialisers must follow the
    // order of declaration, so a field's position here fixes its position in every case that uses
    // it.
    struct Case {
        const char* name;
        QRectF box;            // where the picture element goes
        float opacity = 1.0f;  // of the picture
        bool rounded_clip = false;
        QRect painted = {};  // what is painted, over a painting of another colour; empty: whole
        QSize picture = {64, 40};
        bool own_size_clipped = false;  // at its own size at `own_at` in its clipping holder
        QPoint own_at = {-5, -3};
        QPoint shift = {};  // of the painter
    };
    // The holder's border takes one pixel from each side. A box of 66 by 42 therefore leaves
    // exactly 64 by 40 and the picture is not scaled, while the plain 64 by 40 box leaves 62 by 38
    // and shrinks it.
    const Case cases[] = {
        {.name = "in place", .box = {10, 12, 64, 40}},
        {.name = "fractional place and scale", .box = {10.5, 7.25, 101.3, 70.6}},
        {.name = "letterboxed", .box = {4, 4, 150, 60}},
        {.name = "faded", .box = {10, 12, 64, 40}, .opacity = 0.5f},
        {.name = "under a rounded clip", .box = {10, 12, 64, 40}, .rounded_clip = true},
        {.name = "a region across its edge", .box = {10.5, 7.25, 101.3, 70.6}, .painted = QRect(60, 30, 90, 70)},
        // Inside the holder's border: at its own size on whole pixels.
        {.name = "at its own size, a region across it", .box = {10, 12, 66, 42}, .painted = QRect(30, 20, 100, 15)},
        {.name = "at its own size past a plain clip", .box = {10, 12, 40, 30}, .own_size_clipped = true},
        {.name = "at its own size past a fractional clip", .box = {10.5, 12.25, 40, 30}, .own_size_clipped = true},
        {.name = "at its own size at a fractional place", .box = {10.5, 12.75, 90, 60}, .own_size_clipped = true},
        {.name = "at its own size, clear of a rounded clip's corners",
         .box = {10.5, 12.25, 110, 70},
         .rounded_clip = true,
         .own_size_clipped = true,
         .own_at = {20, 12}},
        {.name = "at its own size into a rounded clip's corner",
         .box = {10, 12, 110, 70},
         .rounded_clip = true,
         .own_size_clipped = true},
        {.name = "at its own size across a rounded clip's edge",
         .box = {10, 12, 110, 70},
         .rounded_clip = true,
         .own_size_clipped = true,
         .own_at = {20, 40}},
        {.name = "at its own size on a moved painter", .box = {10, 12, 66, 42}, .shift = {7, 5}},
        {.name = "large, at its own size, in part",
         .box = {8, 6, 1026, 642},
         .painted = QRect(0, 100, 1100, 333),
         .picture = {1024, 640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage bytes(c.picture, QImage::Format_RGB32);
        // Red changes by 4 from column to column and green by 6 from row to row, more than the
        // difference allowed below, so a picture shifted by a pixel shows up. qRgb keeps the low
        // eight bits of each value, so in the large picture the red pattern starts again every 64
        // columns.
        for (int y = 0; y < bytes.height(); ++y)
            for (int x = 0; x < bytes.width(); ++x) bytes.setPixel(x, y, qRgb(x * 4, y * 6, 200 - x - y));
        const QImage with_alpha = bytes.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // At least 180 by 120, and 20 pixels beyond the box, so that the text and ground around
        // the picture are compared too. The large case gets 1034 + 20 = 1054 by 648 + 20 = 668,
        // and its painted region of width 1100 runs past that edge.
        const QSize window(std::max(180, int(c.box.right()) + 20), std::max(120, int(c.box.bottom()) + 20));
        auto shot = [&](const QImage& picture) {
            runtime::TestApp app;
            testing::TestWindow w(
                app,
                make_view(
                    app,
                    [&](Window&) {
                        // The fill is translucent, so where the picture does not cover the holder,
                        // the colours beneath it take part in the result.
                        Element holder = div()
                                             .id("holder")
                                             .absolute()
                                             .left(px(float(c.box.left())))
                                             .top(px(float(c.box.top())))
                                             .w(px(float(c.box.width())))
                                             .h(px(float(c.box.height())))
                                             .bg(QColor(40, 160, 90, 128))
                                             .border(1)
                                             .border_color(Qt::red);
                        if (c.rounded_clip) holder.rounded(px(12)).overflow_hidden();
                        // The picture keeps its proportions. In the letterboxed case 148 by 58 is
                        // left inside the border, so 64 by 40 grows by 1.45 to 92.8 wide, and the
                        // bands beside it must still show what lies beneath.
                        Element shown = img(picture, 7).object_contain().absolute().opacity(c.opacity);
                        if (c.own_size_clipped) {
                            holder.overflow_hidden();
                            shown.left(px(float(c.own_at.x())))
                                .top(px(float(c.own_at.y())))
                                .w(px(float(c.picture.width())))
                                .h(px(float(c.picture.height())));
                        } else {
                            shown.inset(px(0)).size_full();
                        }
                        // The text comes before the picture and is partly hidden by it. The
                        // translucent blue square comes after and overlaps it, so it must be
                        // painted even where everything beneath the picture is skipped.
                        return div()
                            .relative()
                            .size_full()
                            .bg(QColor(250, 240, 230))
                            .child(
                                div().p(px(6)).text_color(Qt::black).child(text("words under the picture and past it")))
                            .child(std::move(holder).child(std::move(shown)))
                            .child(div().absolute().left(px(30)).top(px(30)).size(px(20)).bg(QColor(0, 0, 255, 100)));
                    }),
                {double(window.width()), double(window.height())});
            // Made larger by the shift, so that the moved window still fits: with {7, 5} a window
            // of 180 by 120 needs 187 by 125. The strip left free at the top and left stays
            // magenta in both shots.
            QImage out(window + QSize(c.shift.x(), c.shift.y()), QImage::Format_ARGB32_Premultiplied);
            out.fill(Qt::magenta);
            QPainter painter(&out);
            painter.translate(c.shift);
            // A default QRect is empty, so a case that names no region has the whole window
            // painted.
            if (c.painted.isEmpty()) {
                w.window().paint(painter);
            } else {
                w.window().paint(painter, QRegion(c.painted));
            }
            return out;
        };
        // Qt rounds the two forms' pixels apart by one at most; anything
        // left unpainted shows the magenta beneath.
        const QImage a = shot(bytes), b = shot(with_alpha);
        QPoint at(-1, -1);
        const int most = most_apart(a, b, at);
        EXPECT_LE(most, 1) << "at " << at.x() << "," << at.y();
    }
}

// A large opaque box (a dialog's card) hides what lies under it as a
// picture does: the window's fill, the content and a translucent backdrop
// are left out there. The pixels must be those of the same card drawn a
// shade short of opaque, which hides nothing; its rounded corners show what
// lies under them.
TEST(Paint, WhatALargeOpaqueBoxHidesIsLeftUnpaintedWithTheSameResult) {
    struct Case {
        const char* name;
        QRectF card;
        float radius = 10;
        float opacity = 1.0f;
        bool rounded_clip = false;
        QRect painted = {};  // empty: whole
    };
    // With radius 60 the corners take 120 of the 150 pixels of height, so much less of the card
    // can hide anything. The region of the last case starts outside the card and ends within it,
    // with the rounded corner at 30.5, 20.25 in between.
    const Case cases[] = {
        {.name = "rounded, at a fractional place", .card = {30.5, 20.25, 201.3, 150.6}},
        {.name = "square corners", .card = {30, 20, 200, 150}, .radius = 0},
        {.name = "large corners", .card = {30, 20, 200, 150}, .radius = 60},
        {.name = "faded", .card = {30, 20, 200, 150}, .opacity = 0.6f},
        {.name = "under a rounded clip", .card = {30, 20, 200, 150}, .rounded_clip = true},
        {.name = "a region across its corner", .card = {30.5, 20.25, 201.3, 150.6}, .painted = QRect(10, 10, 60, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shot = [&](int alpha) {
            runtime::TestApp app;
            testing::TestWindow w(
                app,
                make_view(app,
                          [&](Window&) {
                              Element card = div()
                                                 .absolute()
                                                 .left(px(float(c.card.left())))
                                                 .top(px(float(c.card.top())))
                                                 .w(px(float(c.card.width())))
                                                 .h(px(float(c.card.height())))
                                                 .bg(QColor(250, 250, 252, alpha))
                                                 .rounded(px(c.radius))
                                                 .border(1)
                                                 .border_color(QColor(200, 200, 210))
                                                 .opacity(c.opacity)
                                                 .child(text("words on the card"));
                              Element layer = div().absolute().inset(px(0)).child(
                                  div().absolute().inset(px(0)).bg(QColor(0, 0, 0, 90)));
                              // The card's corner at 30, 20 is about 22 pixels from the arc's
                              // centre at 40, 40, within the radius of 40, so this clip cuts the
                              // backdrop at the window's corners but not the card.
                              if (c.rounded_clip) layer.rounded(px(40)).overflow_hidden();
                              // Added in painting order: the red ground, the words, then the
                              // layer, whose backdrop precedes the card. The card thus lies over
                              // all three of the things it may hide.
                              return div()
                                  .relative()
                                  .size_full()
                                  .bg(QColor(200, 60, 40))
                                  .child(div().p(px(40)).child(text("words under the card and the backdrop")))
                                  .child(std::move(layer).child(std::move(card)));
                          }),
                {280, 200});
            QImage out(280, 200, QImage::Format_ARGB32_Premultiplied);
            // A colour found nowhere in the scene, so a visible pixel that one shot wrongly skips
            // stands far apart from the other shot.
            out.fill(Qt::magenta);
            QPainter painter(&out);
            if (c.painted.isEmpty()) {
                w.window().paint(painter);
            } else {
                w.window().paint(painter, QRegion(c.painted));
            }
            return out;
        };
        const QImage a = shot(255), b = shot(254);
        QPoint at(-1, -1);
        const int most = most_apart(a, b, at);
        // At an alpha of 254, 1/255 of what lies beneath comes through. The ground's blue of 40 is
        // darkened by the backdrop to about 26, against 252 on the card, which makes (252 - 26) /
        // 255, or about 0.9 of a step. The limit of 2 leaves the rest for rounding.
        EXPECT_LE(most, 2) << "at " << at.x() << "," << at.y();
    }
}

}  // namespace
}  // namespace gui::tests
