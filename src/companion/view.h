#pragma once

// The painting of the character and of the pointer under the lowest card.

#include <QColor>
#include <QRectF>

#include "companion/activity.h"

class QPainter;

namespace companion {

struct CardPointer {
    float offset = 32.0f;
    float half_width = 6.0f;
    float height = 8.0f;
    QColor colour;
    // The companion sits in the bottom-left corner.
    bool left = false;
};

// Up to 256 square cells of the pose's frame, `lift` cells above the
// element's bottom-most place; grey cells at 70 % at rest.
void paint_sprite(const Pose& pose, const QRectF& bounds, QPainter& painter);
// A triangle pointing down at the middle of the character.
void paint_card_pointer(const CardPointer& pointer, const QRectF& bounds, QPainter& painter);

}  // namespace companion
