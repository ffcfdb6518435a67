#pragma once

// Qt's own shaping and drawing of a text in one piece: the bare baselines
// the editor's lines and the element framework's texts are measured against,
// and the fixtures' painted pages.

#include <memory>

#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

namespace bench_support {

// `line` shaped as one line at `at`.
inline std::unique_ptr<QTextLayout> bare_line_layout(const QString& line, const QFont& font, QPointF at = {}) {
    auto layout = std::make_unique<QTextLayout>(line, font);
    layout->beginLayout();
    QTextLine shaped = layout->createLine();
    shaped.setPosition(at);
    layout->endLayout();
    return layout;
}

inline void bare_draw_text(QPainter& painter, QPointF at, const QString& text) { painter.drawText(at, text); }
inline void bare_draw_text(QPainter& painter, const QRectF& box, int flags, const QString& text) {
    painter.drawText(box, flags, text);
}

}  // namespace bench_support
