#pragma once

// Text shaped by Qt (QTextLayout), with line boxes of the style's line
// height, wrapping, one-line ellipsis and line clamps; shaped texts are kept
// from frame to frame while they are drawn, and the most recently drawn of
// the others for a while after.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include "gui/style.h"

class QPainter;

namespace gui {

struct ShapedRun {
    int start = 0;  // UTF-16 offsets
    int length = 0;
    TextStyle style;
    std::optional<QColor> background;
};

QFont font_for(const ResolvedTextStyle& style);
// What a run's style changes against the text's own, sizes in rem resolved.
QTextCharFormat format_for(const TextStyle& style, float rem_size, float base_size);

class ShapedText {
public:
    ShapedText(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
               std::optional<float> wrap_width, float rem_size);

    QSizeF size() const { return m_size; }
    int line_count() const { return m_layout.lineCount(); }
    // The text as drawn: cut and ended with an ellipsis when it did not fit.
    const QString& shown_text() const { return m_shown; }
    bool is_elided() const { return m_elided; }
    // Whether some line was broken to keep within the width.
    bool is_wrapped() const { return m_wrapped; }
    const QTextLayout& layout() const { return m_layout; }
    float line_height() const { return m_style.line_height; }
    // The UTF-16 offset nearest to a point relative to the text's origin.
    int offset_at(QPointF point) const;
    // Where the caret before `offset` stands, relative to the origin.
    QRectF caret_rect(int offset) const;
    // Draws at `origin`, highlighting [selection_start, selection_end).
    void paint(QPainter& painter, QPointF origin, QColor color, int selection_start = -1, int selection_end = -1,
               QColor selection_color = QColor(0, 120, 215, 90)) const;

private:
    void layout_lines(float width);

    QString m_shown;
    QTextLayout m_layout;
    ResolvedTextStyle m_style;
    QSizeF m_size;
    bool m_elided = false;
    bool m_wraps = false;
    bool m_wrapped = false;
};

class TextSystem {
public:
    // `wrap_width` absent: one line as long as the text.
    std::shared_ptr<const ShapedText> shape(const QString& text, const std::vector<ShapedRun>& runs,
                                            const ResolvedTextStyle& style, std::optional<float> wrap_width,
                                            float rem_size);
    // The key of a text without its width, made once for a text that is
    // shaped at several widths, and the shaping under that key.
    std::string text_key(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                         float rem_size) const;
    std::shared_ptr<const ShapedText> shape_keyed(const std::string& text_key, const QString& text,
                                                  const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                                                  std::optional<float> wrap_width, float rem_size);
    // The narrowest the text can be without overflowing (its widest word),
    // and its height at that width.
    QSizeF min_content_size(const QString& text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                            float rem_size);
    // Drops the shaped texts that were not asked for since the last call,
    // but for the most recently asked for of them, up to `idle_budget` in
    // all: a dialog or menu shown again soon finds its texts shaped.
    void end_frame();
    // What the idle texts kept may weigh: their characters, and a few for
    // each.
    static constexpr std::size_t idle_budget = 32 * 1024;
    std::size_t cached() const { return m_cache.size(); }
    // How many texts were shaped, for tests of what is shared.
    std::size_t shapings() const { return m_shapings; }

private:
    struct Entry {
        std::shared_ptr<const ShapedText> shaped;
        std::optional<QSizeF> min_size;
        bool used = true;
        // The frame it was last asked for or held in.
        std::uint64_t frame = 0;
    };
    std::shared_ptr<const ShapedText> make_shaped(const QString& text, const std::vector<ShapedRun>& runs,
                                                  const ResolvedTextStyle& style, std::optional<float> wrap_width,
                                                  float rem_size);
    std::unordered_map<std::string, Entry> m_cache;
    std::uint64_t m_frame = 0;
    std::vector<std::unordered_map<std::string, Entry>::iterator> m_idle;
    std::string m_scratch;
    std::size_t m_shapings = 0;
};

}  // namespace gui
