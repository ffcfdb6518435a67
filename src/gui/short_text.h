#pragma once

// A text of a few characters measured or drawn by Qt in one go: a cell's
// character, a row of hex digits, a placeholder, the fold's marker. What is
// long goes through gui::ShapedText (text.h), which shapes it in pieces and
// only the pieces that show; this door takes no more than
// `short_text_limit` characters (a longer text is a programmer's error,
// cut there in a release build), so no caller shapes a long one through it.

#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QStringView>

namespace gui {

inline constexpr qsizetype short_text_limit = 128;

// The advance of `text` in the font of `metrics`.
[[nodiscard]] qreal short_text_advance(const QFontMetricsF& metrics, QStringView text);

// `text` drawn in `box` with Qt's alignment `flags`, in the painter's font
// and pen.
void draw_short_text(QPainter& painter, const QRectF& box, int flags, QStringView text);

}  // namespace gui
