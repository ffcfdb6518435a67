// Painting the canvas's marks from their pieces and from the composites of
// their runs at full opacity.

#include "studio_video_views/canvas_marks.h"

#include <algorithm>
#include <cmath>

#include <QBrush>
#include <QRect>
#include <QTransform>

namespace studio {

namespace {

// A painter's opacity at or below this draws nothing, as in the window's
// own painting.
constexpr float unseen_opacity = 0.001f;

// The whole device pixel a point lands on, as the painter rounds an
// unscaled picture's corner.
QPoint device_pixel(const QTransform& to_device, QPointF at) {
    // Only the translation is added, so this holds just for transforms that neither scale nor
    // turn; paint_marks sends the others elsewhere.
    return {qRound(at.x() + to_device.dx()), qRound(at.y() + to_device.dy())};
}

// Draws pieces with their picture's corner on a whole device pixel; the
// painter's own rounding then leaves them where the whole picture would go.
void draw_pieces(QPainter& painter, const QTransform& to_device, QPoint corner,
                 const std::vector<PicturePiece>& pieces) {
    // Takes the translation off again so that the painter's adding it lands on the whole pixel:
    // with a dx of 0.5, corner 10 becomes 9.5 here and 10 on the device.
    const QPointF logical(corner.x() - to_device.dx(), corner.y() - to_device.dy());
    for (const PicturePiece& piece : pieces) painter.drawImage(logical + QPointF(piece.at), piece.image);
}

// Fills with a picture whose corner lies on a whole device pixel, so that
// each pixel takes the picture's pixel as drawing it would give.
void fill_from(QPainter& painter, const QTransform& to_device, QPoint corner, const QImage& picture) {
    // A composite without any paint keeps a null picture.
    if (picture.isNull()) return;
    const QPointF logical(corner.x() - to_device.dx(), corner.y() - to_device.dy());
    QBrush brush(picture);
    // A texture brush is laid out from the painter's brush origin, so that is subtracted to put
    // the picture's first pixel at the rectangle's corner. The rectangle has the picture's size,
    // so the texture does not repeat.
    brush.setTransform(
        QTransform::fromTranslate(logical.x() - painter.brushOrigin().x(), logical.y() - painter.brushOrigin().y()));
    painter.fillRect(QRectF(logical, QSizeF(picture.size())), brush);
}

// The smallest rectangle of `area` in a premultiplied picture that holds
// all the paint there; empty when it holds none.
QRect painted_within(const QImage& picture, const QRect& area) {
    // The bounds start inside out, so the first painted pixel sets all four, and x1 stays below x0
    // when there is none. QRect's right and bottom are inclusive.
    int x0 = area.right() + 1, x1 = area.left() - 1, y0 = area.bottom() + 1, y1 = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Reads each pixel as 32 bits, so the picture must be in a 32-bit format.
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            // Rows are visited downwards, so the latest painted one is the lowest.
            y1 = y;
        }
    }
    return x1 < x0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Looks at the mark's own opacity, not the painter's, so a canvas that is itself faded still
// composites its runs.
bool is_whole(const MarkDraw& mark) { return mark.opacity >= 1; }

// Draws a run into one picture and crops it to its paint. The run must not be empty and needs one
// corner for each mark. Places are taken from the first mark, so a run that moves as a whole by
// whole pixels still matches its composite.
MarkLayer composite(std::span<const MarkDraw> run, std::span<const QPoint> corners) {
    MarkLayer layer;
    QRect bounds;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const QPoint offset = corners[i] - corners[0];
        // The cache key stands for the image's contents without comparing pixels.
        layer.parts.push_back({run[i].sprite->image.cacheKey(), offset});
        bounds |= QRect(offset, run[i].sprite->image.size());
    }
    // The origin is negative when a later mark lies left of or above the first. With corners (100,
    // 50) and (90, 70) it is (-10, 0), so the marks are drawn at (10, 0) and (0, 20).
    layer.origin = bounds.topLeft();
    QImage picture(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, which would show between the marks.
    picture.fill(Qt::transparent);
    {
        // The painter's scope ends before the pixels are read.
        QPainter p(&picture);
        for (std::size_t i = 0; i < run.size(); ++i)
            p.drawImage(corners[i] - corners[0] - layer.origin, run[i].sprite->image);
    }
    const QRect painted = painted_within(picture, picture.rect());
    // Without paint the rectangle is null and its corner (0, 0), so the origin stays as it was.
    layer.origin += painted.topLeft();
    if (!painted.isEmpty()) layer.picture = picture.copy(painted);
    return layer;
}

// Opacity is not compared, as only marks at full opacity come here. A fresh layer has no parts, so
// it never matches a run and gets composited.
bool made_from(const MarkLayer& layer, std::span<const MarkDraw> run, std::span<const QPoint> corners) {
    if (layer.parts.size() != run.size()) return false;
    for (std::size_t i = 0; i < run.size(); ++i)
        if (layer.parts[i] != MarkLayer::Part{run[i].sprite->image.cacheKey(), corners[i] - corners[0]}) return false;
    return true;
}

}  // namespace

std::vector<PicturePiece> painted_pieces(const QImage& picture) {
    std::vector<PicturePiece> pieces;
    // The scan reads 32-bit premultiplied pixels, so another format yields no pieces; shown_sprite
    // converts first for that reason.
    if (picture.format() != QImage::Format_ARGB32_Premultiplied) return pieces;
    for (int top = 0; top < picture.height(); top += picture_piece_side)
        for (int left = 0; left < picture.width(); left += picture_piece_side) {
            // Cells at the right and bottom edges are cut short: a picture 100 wide has columns of
            // 64 and 36.
            const QRect cell = QRect(left, top, picture_piece_side, picture_piece_side).intersected(picture.rect());
            const QRect painted = painted_within(picture, cell);
            if (!painted.isEmpty()) pieces.push_back({painted.topLeft(), picture.copy(painted)});
        }
    return pieces;
}

ShownSprite shown_sprite(QImage premultiplied) {
    ShownSprite sprite{std::move(premultiplied), {}};
    if (sprite.image.format() != QImage::Format_ARGB32_Premultiplied)
        sprite.image = sprite.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    sprite.pieces = painted_pieces(sprite.image);
    return sprite;
}

void paint_marks_one_by_one(QPainter& painter, QPointF origin, std::span<const MarkDraw> marks) {
    const qreal base = painter.opacity();
    for (const MarkDraw& mark : marks) {
        // setOpacity replaces the painter's opacity, so the mark's is multiplied by the one the
        // painter came with, which is put back at the end.
        if (!mark.sprite || base * mark.opacity <= unseen_opacity) continue;
        painter.setOpacity(base * mark.opacity);
        painter.drawImage(origin + mark.at, mark.sprite->image);
    }
    painter.setOpacity(base);
}

void paint_marks(QPainter& painter, QPointF origin, std::span<const MarkDraw> marks, MarkLayers& layers) {
    const QTransform to_device = painter.deviceTransform();
    // The rounding and the pieces below need a pure translation, and the runs need every sprite
    // present. Otherwise the composites are dropped and the marks are drawn whole, leaving out
    // those without a sprite.
    if (to_device.type() > QTransform::TxTranslate ||
        std::ranges::any_of(marks, [](const MarkDraw& m) { return !m.sprite; })) {
        layers.runs.clear();
        paint_marks_one_by_one(painter, origin, marks);
        return;
    }
    std::vector<QPoint> corners;
    corners.reserve(marks.size());
    // Each corner is rounded by itself, so a movement that rounds to the same pixels leaves the
    // composites valid.
    for (const MarkDraw& mark : marks) corners.push_back(device_pixel(to_device, origin + mark.at));

    const qreal base = painter.opacity();
    std::size_t run_count = 0;
    for (std::size_t i = 0; i < marks.size();) {
        std::size_t end = i + 1;
        // Only neighbours at full opacity join, which keeps the painting order. Opacities 1, 1,
        // 0.5, 1 give one composited pair and two marks drawn alone.
        if (is_whole(marks[i]))
            while (end < marks.size() && is_whole(marks[end])) ++end;
        const std::span<const MarkDraw> run = marks.subspan(i, end - i);
        const std::span<const QPoint> at = std::span<const QPoint>(corners).subspan(i, end - i);
        if (run.size() == 1) {
            if (base * run[0].opacity > unseen_opacity) {
                painter.setOpacity(base * run[0].opacity);
                draw_pieces(painter, to_device, at[0], run[0].sprite->pieces);
            }
        } else {
            // Composites are matched by the order of the runs, not looked up by content. If the
            // first run goes away, the second is compared with the first's slot and made again.
            if (layers.runs.size() <= run_count) layers.runs.resize(run_count + 1);
            MarkLayer& layer = layers.runs[run_count];
            if (!made_from(layer, run, at)) {
                layer = composite(run, at);
                ++layers.made;
            }
            painter.setOpacity(base);
            fill_from(painter, to_device, at[0] + layer.origin, layer.picture);
            ++run_count;
        }
        i = end;
    }
    // Lets go of composites beyond the runs painted this time.
    layers.runs.resize(run_count);
    painter.setOpacity(base);
}

}  // namespace studio
