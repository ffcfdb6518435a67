/*
 * Both calls pass their view through the same cut, so a text over 128 units is measured at the
 * width of what would be drawn.
 */
#include "gui/short_text.h"

#include "base/assert.h"

namespace gui {

namespace {

QString bounded(QStringView text) {
    if (!QM_ASSERT(text.size() <= short_text_limit)) text = text.left(short_text_limit);
    return text.toString();
}

}  // namespace

qreal short_text_advance(const QFontMetricsF& metrics, QStringView text) {
    return metrics.horizontalAdvance(bounded(text));
}

void draw_short_text(QPainter& painter, const QRectF& box, int flags, QStringView text) {
    painter.drawText(box, flags, bounded(text));
}

}  // namespace gui
