// Painting the canvas's marks from their pieces and from the composites of
// their runs at full opacity.

#include "studio_video_views/canvas_marks.h"

#include <algorithm>
#include <cmath>

#include <QTransform>

namespace studio {

namespace {

// A painter's opacity at or below this draws nothing, as in the window's
// own painting.
constexpr float unseen_opacity = 0.001f;

// The whole device pixel a point lands on, as the painter rounds an
// unscaled picture's corner.
QPoint device_pixel(const QTransform& to_device, QPointF at) {
    return {qRound(at.x() + to_device.dx()), qRound(at.y() + to_device.dy())};
}

// Draws pieces with their picture's corner on a whole device pixel; the
// painter's own rounding then leaves them where the whole picture would go.
void draw_pieces(QPainter& painter, const QTransform& to_device, QPoint corner,
                 const std::vector<PicturePiece>& pieces) {
    const QPointF logical(corner.x() - to_device.dx(), corner.y() - to_device.dy());
    for (const PicturePiece& piece : pieces) painter.drawImage(logical + QPointF(piece.at), piece.image);
}

bool is_whole(const MarkDraw& mark) { return mark.opacity >= 1; }

MarkLayer composite(std::span<const MarkDraw> run, std::span<const QPoint> corners) {
    MarkLayer layer;
    QRect bounds;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const QPoint offset = corners[i] - corners[0];
        layer.parts.push_back({run[i].sprite->image.cacheKey(), offset});
        bounds |= QRect(offset, run[i].sprite->image.size());
    }
    layer.origin = bounds.topLeft();
    QImage picture(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        for (std::size_t i = 0; i < run.size(); ++i)
            p.drawImage(corners[i] - corners[0] - layer.origin, run[i].sprite->image);
    }
    layer.pieces = painted_pieces(picture);
    return layer;
}

bool made_from(const MarkLayer& layer, std::span<const MarkDraw> run, std::span<const QPoint> corners) {
    if (layer.parts.size() != run.size()) return false;
    for (std::size_t i = 0; i < run.size(); ++i)
        if (layer.parts[i] != MarkLayer::Part{run[i].sprite->image.cacheKey(), corners[i] - corners[0]}) return false;
    return true;
}

}  // namespace

std::vector<PicturePiece> painted_pieces(const QImage& picture) {
    std::vector<PicturePiece> pieces;
    if (picture.format() != QImage::Format_ARGB32_Premultiplied) return pieces;
    const int w = picture.width(), h = picture.height();
    for (int top = 0; top < h; top += picture_piece_side) {
        const int bottom = std::min(top + picture_piece_side, h);
        for (int left = 0; left < w; left += picture_piece_side) {
            const int right = std::min(left + picture_piece_side, w);
            int x0 = right, x1 = left - 1, y0 = bottom, y1 = top - 1;
            for (int y = top; y < bottom; ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
                for (int x = left; x < right; ++x) {
                    if (qAlpha(row[x]) == 0) continue;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = y;
                }
            }
            if (x1 < x0) continue;
            const QRect painted(QPoint(x0, y0), QPoint(x1, y1));
            pieces.push_back({painted.topLeft(), picture.copy(painted)});
        }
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
        if (!mark.sprite || base * mark.opacity <= unseen_opacity) continue;
        painter.setOpacity(base * mark.opacity);
        painter.drawImage(origin + mark.at, mark.sprite->image);
    }
    painter.setOpacity(base);
}

void paint_marks(QPainter& painter, QPointF origin, std::span<const MarkDraw> marks, MarkLayers& layers) {
    const QTransform to_device = painter.deviceTransform();
    if (to_device.type() > QTransform::TxTranslate ||
        std::ranges::any_of(marks, [](const MarkDraw& m) { return !m.sprite; })) {
        layers.runs.clear();
        paint_marks_one_by_one(painter, origin, marks);
        return;
    }
    std::vector<QPoint> corners;
    corners.reserve(marks.size());
    for (const MarkDraw& mark : marks) corners.push_back(device_pixel(to_device, origin + mark.at));

    const qreal base = painter.opacity();
    std::size_t run_count = 0;
    for (std::size_t i = 0; i < marks.size();) {
        std::size_t end = i + 1;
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
            if (layers.runs.size() <= run_count) layers.runs.resize(run_count + 1);
            MarkLayer& layer = layers.runs[run_count];
            if (!made_from(layer, run, at)) {
                layer = composite(run, at);
                ++layers.made;
            }
            painter.setOpacity(base);
            draw_pieces(painter, to_device, at[0] + layer.origin, layer.pieces);
            ++run_count;
        }
        i = end;
    }
    layers.runs.resize(run_count);
    painter.setOpacity(base);
}

}  // namespace studio
