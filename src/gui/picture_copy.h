#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

namespace gui {

// Copies the rows of `from` (a rectangle of `source`) into `target` with its
// top left at `to`, as drawing an opaque picture at its own size there
// would. A large copy is spread over a few threads of Qt's global pool: one
// core alone moves a 1080p frame at well under what the memory carries.
// Both pictures must hold four bytes a pixel as 0xAARRGGBB with `source`'s
// alpha full; returns false, copying nothing, when they do not or when
// `target` shares its pixels.
bool copy_opaque_rows(QImage& target, QPoint to, const QImage& source, QRect from);

}  // namespace gui
