#pragma once

// Qt's own shaping and drawing of a text in one piece: the bare baselines
// the editor's lines and the element framework's texts are measured against,
// and the fixtures' painted pages.

#include <memory>
#include <string_view>
#include <vector>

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

// The lines of `text` that fill `rows` rows of `line_height`, each shaped
// as one line where it is drawn, and their drawing: what a bare editor
// shapes and draws for its first screen.
inline std::vector<std::unique_ptr<QTextLayout>> bare_first_lines(std::string_view text, const QFont& font, int rows,
                                                                  double line_height) {
    std::vector<std::unique_ptr<QTextLayout>> shaped;
    std::size_t at = 0;
    for (int i = 0; i < rows && at < text.size(); ++i) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        shaped.push_back(bare_line_layout(QString::fromUtf8(text.data() + at, qsizetype(end - at)), font,
                                          QPointF(0, i * line_height)));
        at = end + 1;
    }
    return shaped;
}
inline void bare_draw_lines(QPainter& painter, const std::vector<std::unique_ptr<QTextLayout>>& lines, QPointF at) {
    for (const auto& line : lines) line->draw(&painter, at);
}

inline void bare_draw_text(QPainter& painter, QPointF at, const QString& text) { painter.drawText(at, text); }
inline void bare_draw_text(QPainter& painter, const QRectF& box, int flags, const QString& text) {
    painter.drawText(box, flags, text);
}

}  // namespace bench_support
