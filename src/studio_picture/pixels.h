#pragma once

// The pixel operations every studio renderer shares: premultiplying and
// back, the box blur, the hiding of a rectangle, and laying a premultiplied
// layer over a straight picture.

#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QPainter>

#include "studio/edit/values.h"
#include "studio_picture/picture.h"

namespace studio {

// One box pass over `count` pixels `stride` bytes apart from `start`, the
// ends held; `scratch` is reused between calls.
void box_blur_line(std::vector<std::uint8_t>& pixels, std::size_t start, std::size_t stride, std::size_t count,
                   std::size_t radius, std::vector<std::uint8_t>& scratch);
// Three rounds of rows then columns at radius round(strength × 0.6).
void blur_picture(Picture& picture, float strength);
void blur_region(Picture& picture, Rect region, float strength);
void pixelate_region(Picture& picture, Rect region, float cell);

// None for an empty or too wide picture.
std::optional<Picture> premultiply(const Picture& picture);
void unpremultiply(Picture& picture);
// Source-over of a premultiplied layer of the same size onto a straight
// picture; a layer of another size changes nothing.
void draw_over(Picture& frame, const Picture& overlay);

inline constexpr std::uint32_t layer_most_width = 536'870'911;

// Between our pictures and Qt's premultiplied RGBA images, byte for byte.
QImage premultiplied_image(const Picture& picture);
Picture picture_of(const QImage& image);

// The soft shadow of a quarter-size premultiplied silhouette: black at
// `share` of its coverage, blurred at `strength`, drawn four times larger
// and `drop` pixels lower.
void draw_soft_shadow(QPainter& painter, const QImage& silhouette, float share, float strength, float drop);

}  // namespace studio
