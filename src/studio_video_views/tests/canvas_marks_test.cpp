// The canvas's marks painted from pieces and composites look as the marks'
// whole pictures drawn in turn do, and the composites are kept while their
// marks stay.

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QPainter>

#include "gui/testing/fn_view.h"
#include "kit/theme.h"
#include "studio_video/compose.h"
#include "studio_video_views/canvas_marks.h"
#include "studio_video_views/tests/canvas_fixture.h"

namespace studio {
namespace {

using testing::CanvasFixture;
using Cx = VideoEditor::Cx;

// The largest difference of one channel between two pictures of a size.
int largest_difference(const QImage& a, const QImage& b) {
    // A size mismatch fails here, and the loops then keep to the area both pictures share, so no
    // row or pixel is read past its end.
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            most = std::max({most, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                             std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
    }
    return most;
}

// A ring with a soft shadow, as mark pictures are: clear in the middle and
// around, translucent at the shadow's edge.
std::shared_ptr<const ShownSprite> ring_sprite(QSize size, QColor color) {
    // For a 150 by 100 picture the ring runs from (12, 12) to (138, 88). The widest shadow pen is
    // 16 wide and sits 2 lower, so it reaches from 6 to 98 down and keeps a clear border inside
    // the picture.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved away below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(12, 12, -12, -12);
        // Pens of width 16 down to 6, each nearly clear, lie over one another, so the shadow is
        // darkest near the ring and thins outwards.
        for (int i = 6; i > 0; --i) {
            p.setPen(QPen(QColor(0, 0, 0, 18), 2 * i + 4));
            p.drawRect(ring.translated(0, 2));
        }
        p.setPen(QPen(color, 4));
        p.drawRect(ring);
    }
    return std::make_shared<const ShownSprite>(shown_sprite(std::move(image)));
}

// An opaque pattern that changes with x and y, so a mark painted a pixel off, or blended with the
// wrong backdrop, changes the colours. Red climbs by 3 a column and green runs from 90 to 189 down
// the rows.
QImage backdrop_picture(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) row[x] = qRgb(x * 3 % 256, 90 + y % 100, 160);
    }
    return image;
}

// Compares two ways to paint the same marks: `paint_marks_one_by_one` is the reference,
// `paint_marks` the one that keeps composites in a `MarkLayers`. The first half checks the pixels
// over several opacities and transforms, the second when a composite is made again.
TEST(VideoCanvasMarks, pieces_and_composites_paint_as_the_whole_pictures_do) {
    const auto red = ring_sprite({150, 100}, QColor(255, 59, 48));
    const auto blue = ring_sprite({140, 150}, QColor(0, 122, 255, 200));
    // A cell of the grid that stays clear is left out, a painted one is
    // cropped to its paint.
    EXPECT_LT(red->pieces.size(), 9u);
    for (const PicturePiece& piece : red->pieces) {
        EXPECT_LE(piece.image.width(), picture_piece_side);
        EXPECT_LE(piece.image.height(), picture_piece_side);
    }

    struct Case {
        const char* name;
        std::vector<MarkDraw> marks;
        QTransform transform;
    };
    // The fractional places matter: they make both ways round to whole pixels, where a difference
    // in rounding would shift a mark by one. Marks below full opacity break a run, so the second
    // case leaves only its last two marks to be joined.
    const Case cases[] = {
        {"three marks overlapping", {{red, {10.3, 20.6}, 1}, {blue, {90.5, 40.2}, 1}, {red, {60.8, 90.1}, 1}}, {}},
        {"a fading mark between whole ones",
         {{red, {10.3, 20.6}, 1}, {blue, {90.5, 40.2}, 0.4f}, {red, {60.8, 90.1}, 1}, {blue, {30, 60}, 1}},
         {}},
        {"marks at part opacity", {{red, {10, 20}, 0.6f}, {blue, {50.5, 30.5}, 0.35f}}, {}},
        {"under a shift by part of a pixel",
         {{red, {10.3, 20.6}, 1}, {blue, {90.5, 40.2}, 1}},
         QTransform::fromTranslate(3.4, 7.7)},
        {"under a scale", {{red, {10, 20}, 1}, {blue, {40, 30}, 0.5f}}, QTransform::fromScale(1.5, 1.5)},
    };
    const QImage under = backdrop_picture({320, 280});
    for (const Case& c : cases) {
        QImage plain = under, fast = under;
        {
            QPainter p(&plain);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(c.transform);
            paint_marks_one_by_one(p, {4.5, 2.25}, c.marks);
        }
        MarkLayers layers;
        // The second pass starts from a fresh backdrop but keeps the layers, so the picture
        // compared below is the one painted from the kept composite, not from its making.
        for (int paint = 0; paint < 2; ++paint) {
            fast = under;
            QPainter p(&fast);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(c.transform);
            paint_marks(p, {4.5, 2.25}, c.marks, layers);
        }
        // Blending two marks into one picture first rounds differently by a
        // level at most where they overlap.
        EXPECT_LE(largest_difference(plain, fast), 1) << c.name;
        // None is made where no two neighbouring marks are whole, as in the case at part opacity;
        // hence at most one, not exactly one.
        EXPECT_LE(layers.made, 1u) << c.name << ": the second paint takes the composite made by the first";
        // Only a case that is one run from end to end can be rebuilt by drawing a single
        // composite.
        if (layers.runs.size() == 1 && std::ranges::all_of(c.marks, [](const MarkDraw& m) { return m.opacity >= 1; })) {
            // Filled from, the composite gives each pixel what drawing it does.
            QImage drawn = under;
            QPainter p(&drawn);
            // The composite is anchored at its first mark, rounded after the transform. Under the
            // shift, (4.5, 2.25) plus (10.3, 20.6) maps to (18.2, 30.55), which rounds to (18,
            // 31); the run's own origin is then added in whole pixels.
            const QPointF first = c.transform.map(QPointF(4.5, 2.25) + c.marks[0].at);
            p.drawImage(QPoint(qRound(first.x()), qRound(first.y())) + layers.runs[0].origin, layers.runs[0].picture);
            // Ended here so that the picture is complete before it is read.
            p.end();
            EXPECT_EQ(largest_difference(drawn, fast), 0) << c.name;
        }
    }

    // The composite follows its marks: a run moved whole keeps it, a mark
    // moved alone or a new picture makes it again.
    MarkLayers layers;
    QImage target = under;
    QPainter p(&target);
    std::vector<MarkDraw> marks{{red, {10, 20}, 1}, {blue, {90, 40}, 1}};
    // One `layers` goes through the paints below, and `made` counts on over them, so each
    // expectation is the total so far.
    paint_marks(p, {0, 0}, marks, layers);
    paint_marks(p, {7, 3}, marks, layers);
    EXPECT_EQ(layers.made, 1u);
    marks[1].at += QPointF(1, 0);
    paint_marks(p, {0, 0}, marks, layers);
    EXPECT_EQ(layers.made, 2u);
    // Same size and place but another picture object: the composite has to notice the sprite
    // itself, not just where it lies.
    marks[0].sprite = ring_sprite({150, 100}, QColor(52, 199, 89));
    paint_marks(p, {0, 0}, marks, layers);
    EXPECT_EQ(layers.made, 3u);
    marks[0].opacity = 0.5f;
    paint_marks(p, {0, 0}, marks, layers);
    EXPECT_TRUE(layers.runs.empty()) << "no run is left of two marks when one fades";
}

// The canvas as a tree of one element for each mark, each drawing its whole
// picture over a backdrop that fills the canvas: what the canvas paints
// must look like this.
gui::Element plain_canvas(const VideoEditor& e, const media::SurfaceFrame& frame, const VideoEdit& edit,
                          std::uint32_t fw, std::uint32_t fh, runtime::App& app) {
    // The view and the canvas bounds come from the editor's last paint, so the real canvas must
    // have been drawn before this tree is built; both are dereferenced unchecked.
    const CanvasView& view = *e.view;
    const Rect& bounds = *e.canvas_bounds;
    const float s = view.scale;
    // From source to window and then to the canvas's own corner, since the boxes are placed
    // relative to the root.
    auto at = [&](Point source) {
        const Point w = source_to_window(view, source);
        return Point{w.x - bounds.x, w.y - bounds.y};
    };
    auto box = [&](const Rect& r) {
        const Point a = at({r.x, r.y});
        return gui::div()
            .absolute()
            .left(gui::px(a.x))
            .top(gui::px(a.y))
            .w(gui::px(r.width * s))
            .h(gui::px(r.height * s));
    };
    auto root = gui::div().relative().flex_1().basis(gui::px(0)).w_full().min_h(gui::px(0)).overflow_hidden().bg([&] {
        QColor c = kit::color(app, "muted.background");
        c.setAlphaF(c.alphaF() * 0.5f);
        return c;
    }());
    const Rect& region = view.region;
    // The region's box clips, and the whole frame inside it is shifted back by the region's
    // corner, so a crop shows just its part of the picture at the canvas's scale.
    root.child(box(region)
                   .overflow_hidden()
                   .bg(Qt::black)
                   .shadow({QColor(0, 0, 0, 26), {0, 4}, 6, -1})
                   .shadow({QColor(0, 0, 0, 26), {0, 2}, 4, -2})
                   .child(gui::img(frame.picture->image, frame.id())
                              .absolute()
                              .left(gui::px(-region.x * s))
                              .top(gui::px(-region.y * s))
                              .w(gui::px(float(fw) * s))
                              .h(gui::px(float(fh) * s))));
    for (const Overlay* o : visible_overlays(edit, e.playback.playhead, std::nullopt)) {
        const float m = overlay_opacity(*o, e.playback.playhead);
        // A hidden area has no picture of its own; it is a translucent box in the theme's colours,
        // so it must be handled before the picture lookups below.
        if (std::holds_alternative<MarkKind::Blur>(o->kind.shape)) {
            QColor c = kit::color(app, "muted.background");
            c.setAlphaF(c.alphaF() * 0.92f);
            root.child(box(o->kind.bounds()).bg(c).border(1).border_color(kit::color(app, "border")).opacity(m));
            continue;
        }
        // `at` throws for a mark whose picture is not ready, so the caller waits for the pictures
        // and draws the real canvas first.
        const QImage image = e.scaled_sprites.at(o->id).shown->image;
        root.child(box(e.overlay_pictures.at(o->id).placement)
                       .opacity(m)
                       .child(gui::canvas([image](QPainter& painter, const QRectF& r, const gui::Window&) {
                                  // Drawn from the corner at the image's own size: it has been
                                  // scaled for the canvas already, and scaling it again would blur
                                  // it.
                                  painter.drawImage(r.topLeft(), image);
                              }).size_full()));
    }
    return gui::div().size_full().flex_col().child(std::move(root));
}

QImage painted(gui::Window& w) {
    QImage image(w.viewport_size().toSize(), QImage::Format_ARGB32_Premultiplied);
    // A colour the theme does not use here, so a spot that only one of two windows leaves
    // unpainted shows up as a large difference.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    w.paint(painter);
    return image;
}

// Paints the real canvas as it is during playback and compares it with `plain_canvas` at two
// moments, one with a mark half faded in and one with the marks whole. It also checks that a
// repeated paint makes no new composite.
TEST(VideoCanvasMarks, the_playing_canvas_paints_as_a_tree_of_whole_pictures_does) {
    QM_NEED_CLIP();
    constexpr QSizeF size{480, 320};
    CanvasFixture f;
    // Overlapping boxes, a hidden area among them, and one that fades in
    // over its first half second.
    f.doc.update(f.app, [&](VideoDocument& doc, runtime::Context<VideoDocument>& cx) {
        VideoSteps steps{doc, f.app.now()};
        auto box = []<class Shape>(Shape shape, float x, float y, float width, float height) {
            shape.x = x;
            shape.y = y;
            shape.width = width;
            shape.height = height;
            return MarkKind(shape);
        };
        for (int i = 0; i < 5; ++i) {
            const auto id =
                steps.add_mark(box(MarkKind::Rect{}, float(60 + i * 190), float(80 + i % 2 * 260), 300, 220), 0);
            if (i == 3) (void)steps.fade(*id, 0.5f);
        }
        (void)steps.add_mark(box(MarkKind::Blur{}, 500, 300, 200, 100), 0);
        (void)steps.add_mark(box(MarkKind::Rect{}, 450, 250, 400, 200), 0);
        cx.notify();
    });
    f.settle();
    // Seven marks but six pictures, as the blurred area needs none. They are made while the app
    // runs, hence the wait.
    ASSERT_TRUE(f.app.run_until([&] { return f.ed().overlay_pictures.size() == 6; }))
        << f.edit().overlays.size() << " marks, " << f.ed().overlay_pictures.size() << " pictures";
    const media::SurfaceFrame frame = media::rgba_image(1280, 720, [] {
        std::vector<std::uint8_t> pixels(std::size_t(1280) * 720 * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            // A row of 1280 is five times 256, so red repeats exactly from row to row and depends
            // on x alone, while green counts the rows up to 199 and starts again.
            pixels[i] = std::uint8_t(i / 4 % 256);
            pixels[i + 1] = std::uint8_t(i / 4 / 1280 % 200);
            pixels[i + 2] = 160;
            pixels[i + 3] = 255;
        }
        return pixels;
    }());
    f.run([&](VideoEditor& e, Cx& cx) {
        // Nothing is selected, so no selection outline lies over the marks, which the plain tree
        // does not draw.
        e.select(NoSelection{}, cx);
        e.playback.player_frame = frame;
        if (auto* player = dynamic_cast<testing::SteadyPlayer*>(e.player())) player->is_paused = false;
    });
    // The editor holds one view and one canvas bounds, which a second window of another size would
    // overwrite. From here on `settle` and the fixture's calls that end in it must not be used, as
    // they draw this window.
    f.window.reset();
    auto canvas = gui::testing::make_view(f.app, [&](gui::Window& window) {
        return f.editor_entity->update(f.app, [&](VideoEditor& e, Cx& cx) {
            return gui::div().size_full().flex_col().child(e.render_canvas(window, cx));
        });
    });
    gui::testing::TestWindow w(f.app, canvas, size);

    for (const double t : {0.25, 1.0}) {
        // The player's time is set with the playhead's, because a tick takes the playhead from the
        // player and would otherwise pull it back.
        f.editor_entity->update(f.app, [&](VideoEditor& e, Cx&) {
            e.playback.playhead = t;
            if (auto* player = dynamic_cast<testing::SteadyPlayer*>(e.player())) player->at = t;
        });
        // The editor was changed without a notification, so the view is told to render again.
        canvas.update(f.app, [](gui::testing::FnView&, runtime::Context<gui::testing::FnView>& cx) { cx.notify(); });
        for (int i = 0; i < 3; ++i) w.draw();
        ASSERT_TRUE(w.exists("video-marks-0")) << t;
        ASSERT_TRUE(w.exists("video-marks-1")) << t << ": the hidden area parts the marks";
        const QImage now = painted(w.window());
        // Read before the second paint, because the count goes on over both moments. At 0.25 s the
        // fourth box is still fading, which leaves the first three as a run; at 1 s it is whole
        // too.
        const std::uint64_t made = f.ed().mark_layers[0]->made;
        EXPECT_GE(made, 1u);
        EXPECT_EQ(largest_difference(now, painted(w.window())), 0) << t;
        EXPECT_EQ(f.ed().mark_layers[0]->made, made) << t << ": the next frame takes the same composite";

        const VideoProbe& probe = *f.work().probe();
        // Built after the canvas has been drawn at this time, since it reads the view and the
        // scaled pictures that drawing left in the editor.
        auto plain = gui::testing::make_view(f.app, [&](gui::Window&) {
            return plain_canvas(f.ed(), frame, f.edit(), probe.width, probe.height, f.app);
        });
        gui::testing::TestWindow reference(f.app, plain, size);
        for (int i = 0; i < 3; ++i) reference.draw();
        // One level is allowed, for the rounding when marks are blended with one another before
        // the backdrop.
        EXPECT_LE(largest_difference(now, painted(reference.window())), 1) << "at " << t << " s";
    }
}

}  // namespace
}  // namespace studio
