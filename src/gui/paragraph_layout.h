#pragma once

// A text shaped one paragraph (one line of the text) at a time, for texts
// that change a little at a time: the text input. Bringing it to a new text
// shapes again only the paragraphs whose text or formats changed, so typing
// into a long text costs one paragraph, not the whole text. Offsets are
// UTF-16 positions in the whole text, the line breaks counting one each, as
// in ShapedText.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QList>
#include <QRectF>
#include <QTextLayout>

#include "gui/style.h"
#include "gui/text.h"

class QPainter;

namespace gui {

class ParagraphLayout {
public:
    ParagraphLayout() = default;
    ParagraphLayout(const ParagraphLayout&) = delete;
    ParagraphLayout& operator=(const ParagraphLayout&) = delete;

    // `text` is UTF-8; `runs` are in UTF-16 positions of the whole text.
    // `wrap_width` absent (or a style that does not wrap): each paragraph is
    // one line as long as it is.
    void update(std::string_view text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                std::optional<float> wrap_width, float rem_size);

    QSizeF size() const { return m_size; }
    int line_count() const { return m_first_line.empty() ? 1 : std::max(1, m_first_line.back()); }
    float line_height() const { return m_style.line_height; }
    std::size_t paragraph_count() const { return m_paragraphs.size(); }
    // How many paragraphs the last update shaped.
    std::size_t reshaped() const { return m_reshaped; }

    // The UTF-16 offset nearest to a point relative to the text's origin.
    int offset_at(QPointF point) const;
    // Where the caret before `offset` stands, relative to the origin.
    QRectF caret_rect(int offset) const;
    // The visual line that shows `offset`, and a caret's x there.
    int line_of(int offset) const;
    double cursor_x(int offset) const;
    // The offset on a visual line nearest to x.
    int offset_at_line(int line, double x) const;
    // Where a caret stands at the start and at the end of a visual line.
    std::pair<int, int> line_span(int line) const;
    // Between byte offsets into the UTF-8 text and UTF-16 positions, in the
    // time of one paragraph rather than of the whole text.
    int utf16_of(std::size_t byte_offset) const;
    std::size_t byte_of(int utf16_offset) const;

    // Draws the lines that the painter's clip lets through at `origin`,
    // highlighting [selection_start, selection_end).
    void paint(QPainter& painter, QPointF origin, QColor color, int selection_start = -1, int selection_end = -1,
               QColor selection_color = QColor(0, 120, 215, 90)) const;

private:
    struct Paragraph {
        std::string source;  // UTF-8, as in the text
        QString text;
        QList<QTextLayout::FormatRange> formats;
        std::unique_ptr<QTextLayout> layout;
        int lines = 1;
        float widest = 0;
    };

    void shape(Paragraph& paragraph) const;
    // The paragraph that holds a UTF-16 offset, and the one with a visual line.
    std::size_t paragraph_of_offset(int offset) const;
    std::size_t paragraph_of_line(int line) const;

    std::vector<Paragraph> m_paragraphs;
    // Per paragraph, and one more at the end: the first visual line and the
    // first UTF-16 offset.
    std::vector<int> m_first_line;
    std::vector<int> m_first_offset;
    std::vector<std::size_t> m_first_byte;
    // The text and runs of the last update, which an unchanged frame
    // compares against and goes no further.
    std::string m_source;
    std::vector<QTextLayout::FormatRange> m_formats;
    ResolvedTextStyle m_style;
    std::optional<float> m_width;
    float m_rem = 0;
    bool m_wraps = false;
    bool m_shaped_once = false;
    QSizeF m_size;
    std::size_t m_reshaped = 0;
};

}  // namespace gui
