#pragma once

// The marks' pictures as the canvas paints them over a playing frame. Each
// picture is kept as the pieces of a grid that hold paint, so that blending
// leaves out what is clear; a run of marks shown whole (not fading) is
// composited once into one picture, cropped to its paint, and filled from
// as that until the run changes.
//
//   auto layers = std::make_shared<studio::MarkLayers>();
//   studio::paint_marks(painter, canvas.topLeft(), marks, layers.get());

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>

namespace studio {

// A part of a picture: where it lies in it and its pixels.
struct PicturePiece {
    QPoint at;
    QImage image;
};

// The side of the grid the pieces are cut on. Smaller pieces leave out
// more of the clear pixels and cost a draw each.
inline constexpr int picture_piece_side = 64;

// The cells of a grid over a premultiplied picture that hold any paint,
// each cropped to its painted pixels.
std::vector<PicturePiece> painted_pieces(const QImage& picture);

// A mark's picture at the size the canvas shows it.
struct ShownSprite {
    // Premultiplied ARGB32.
    QImage image;
    std::vector<PicturePiece> pieces;
};
ShownSprite shown_sprite(QImage premultiplied);

// One mark as the canvas draws it: its picture, its top-left corner in
// canvas points, and its opacity. A mark at full opacity may be composited
// with its neighbours; one that fades changes from frame to frame and is
// drawn alone.
struct MarkDraw {
    std::shared_ptr<const ShownSprite> sprite;
    QPointF at;
    float opacity = 1;
};

// A run of marks at full opacity composited, and what it was composited
// from. (Composited at part opacity, overlapping marks would round by two
// levels from what drawing them in turn gives.)
struct MarkLayer {
    struct Part {
        std::int64_t picture = 0;
        // Whole device pixels from the first mark of the run.
        QPoint offset;
        friend bool operator==(const Part&, const Part&) = default;
    };
    std::vector<Part> parts;
    // Where the composite lies from the first mark of the run.
    QPoint origin;
    // Premultiplied ARGB32. It is painted as a fill with it as the brush,
    // which the painter spreads over its threads, where drawing it (or its
    // pieces) blends on this one: over a frame the threads have just
    // scaled, that cost several times the fill.
    QImage picture;
};

// The composites of one canvas, by the order of their runs; kept from
// paint to paint.
struct MarkLayers {
    std::vector<MarkLayer> runs;
    // How many composites were made, for the tests of the cache.
    std::uint64_t made = 0;
};

// Paints `marks` in order from `origin` (canvas points). Runs of two or
// more marks at full opacity come from `layers`, made again only when their
// pictures or places change; the other marks are drawn from their pieces.
// Under a transform that scales, every mark is drawn whole.
void paint_marks(QPainter& painter, QPointF origin, std::span<const MarkDraw> marks, MarkLayers& layers);

// Each mark's whole picture drawn in turn, as a painter draws it: what
// `paint_marks` must look like.
void paint_marks_one_by_one(QPainter& painter, QPointF origin, std::span<const MarkDraw> marks);

}  // namespace studio
