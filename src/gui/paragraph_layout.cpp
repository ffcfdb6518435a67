#include "gui/paragraph_layout.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>

#include "gui/long_text.h"
#include "gui/text_input/utf16.h"

namespace gui {

namespace {

constexpr float unbounded = 1e7f;

std::vector<std::string_view> split_paragraphs(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The runs that fall inside [start, start + length), moved to the
// paragraph's own positions.
QList<QTextLayout::FormatRange> formats_within(const std::vector<QTextLayout::FormatRange>& all, int start,
                                               int length) {
    QList<QTextLayout::FormatRange> out;
    for (const auto& r : all) {
        const int from = std::max(r.start, start);
        const int to = std::min(r.start + r.length, start + length);
        if (from >= to) continue;
        QTextLayout::FormatRange local = r;
        local.start = from - start;
        local.length = to - from;
        out.push_back(local);
    }
    return out;
}

}  // namespace

void ParagraphLayout::shape(Paragraph& p) const {
    QString shown = p.text;
    // A carriage return left inside a line draws as a space; the length and
    // every offset stay the same.
    for (auto& c : shown)
        if (c == u'\r') c = u' ';
    if (!p.layout) p.layout = std::make_unique<QTextLayout>();
    QTextLayout& layout = *p.layout;
    layout.clearLayout();
    layout.setText(shown);
    layout.setFont(font_for(m_style));
    QTextOption option;
    option.setWrapMode(m_wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(m_style.align == TextAlign::Center  ? Qt::AlignHCenter
                        : m_style.align == TextAlign::Right ? Qt::AlignRight
                                                            : Qt::AlignLeft);
    layout.setTextOption(option);
    layout.setFormats(p.formats);
    const float width = m_wraps && m_width ? *m_width : unbounded;
    const LaidOutLines laid = lay_out_lines(layout, width, m_style.line_height);
    p.lines = std::max(1, laid.lines);
    p.widest = laid.widest;
    p.shaped = true;
}

void ParagraphLayout::update(std::string_view text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                             std::optional<float> wrap_width, float rem_size) {
    const bool wraps = style.white_space == WhiteSpace::Normal && wrap_width.has_value();
    // Widths that differ by less than a hundredth of a pixel shape alike.
    if (wrap_width) *wrap_width = std::round(*wrap_width * 100.0f) / 100.0f;
    const std::optional<float> width = wraps ? wrap_width : std::nullopt;
    const bool all = !m_shaped_once || style != m_style || width != m_width || rem_size != m_rem;
    std::vector<QTextLayout::FormatRange> formats;
    for (const auto& r : runs) {
        QTextLayout::FormatRange fr;
        fr.start = r.start;
        fr.length = r.length;
        fr.format = format_for(r.style, rem_size, style.size);
        if (r.background) fr.format.setBackground(*r.background);
        formats.push_back(fr);
    }
    if (!all && text == m_source && formats == m_formats) {
        m_reshaped = 0;
        return;
    }
    m_source = std::string(text);
    m_formats = formats;
    m_style = style;
    m_width = width;
    m_rem = rem_size;
    m_wraps = wraps;
    m_shaped_once = true;
    m_reshaped = 0;

    // The paragraphs that did not change at the start and at the end keep
    // their shaping; the ones between are made afresh.
    const std::vector<std::string_view> sources = split_paragraphs(text);
    std::size_t head = 0, tail = 0;
    if (!all) {
        const std::size_t most = std::min(sources.size(), m_paragraphs.size());
        while (head < most && m_paragraphs[head].source == sources[head]) ++head;
        while (tail < most - head &&
               m_paragraphs[m_paragraphs.size() - 1 - tail].source == sources[sources.size() - 1 - tail])
            ++tail;
    }
    if (sources.size() != m_paragraphs.size()) {
        // Paragraphs came or went: the changed middle is replaced. Typing
        // within a line keeps the count and touches nothing else.
        std::vector<Paragraph> middle(sources.size() - head - tail);
        m_paragraphs.erase(m_paragraphs.begin() + std::ptrdiff_t(head), m_paragraphs.end() - std::ptrdiff_t(tail));
        m_paragraphs.insert(m_paragraphs.begin() + std::ptrdiff_t(head), std::make_move_iterator(middle.begin()),
                            std::make_move_iterator(middle.end()));
    }
    std::vector<bool> fresh(m_paragraphs.size(), false);
    for (std::size_t i = head; i < m_paragraphs.size() - tail; ++i) {
        m_paragraphs[i].source = std::string(sources[i]);
        m_paragraphs[i].text = to_qstring(sources[i]);
        fresh[i] = true;
    }

    m_first_line.assign(m_paragraphs.size() + 1, 0);
    m_first_offset.assign(m_paragraphs.size() + 1, 0);
    m_first_byte.assign(m_paragraphs.size() + 1, 0);
    // A long text is shaped where it is drawn or asked about; a short one
    // at once, so that its lines are exact from the start.
    const bool lazy = m_paragraphs.size() > eager_paragraphs;
    const float advance = lazy ? float(QFontMetricsF(font_for(style)).averageCharWidth()) : 0.0f;
    for (std::size_t i = 0; i < m_paragraphs.size(); ++i) {
        Paragraph& p = m_paragraphs[i];
        const int start = m_first_offset[i];
        // A kept paragraph is shaped again when a run (a pre-edit) came,
        // went or moved within it.
        QList<QTextLayout::FormatRange> local =
            formats.empty() ? QList<QTextLayout::FormatRange>() : formats_within(formats, start, int(p.text.size()));
        if (local != p.formats) {
            p.formats = std::move(local);
            fresh[i] = true;
        }
        if (fresh[i] || all) p.shaped = false;
        if (!p.shaped) {
            if (lazy) {
                // Counted from the average advance until it is drawn or
                // asked about; without wrapping the count is exact.
                const float guess = float(p.text.size()) * advance;
                p.lines = m_wraps && m_width && *m_width > 0 ? std::max(1, int(std::ceil(guess / *m_width))) : 1;
                p.widest = m_wraps && m_width ? std::min(guess, *m_width) : guess;
            } else {
                shape(p);
                ++m_reshaped;
            }
        }
        m_first_offset[i + 1] = start + int(p.text.size()) + 1;
        m_first_byte[i + 1] = m_first_byte[i] + p.source.size() + 1;
    }
    recount();
}

void ParagraphLayout::recount() const {
    float widest = 0;
    for (std::size_t i = 0; i < m_paragraphs.size(); ++i) {
        widest = std::max(widest, m_paragraphs[i].widest);
        m_first_line[i + 1] = m_first_line[i] + m_paragraphs[i].lines;
    }
    const float lines = float(line_count());
    float shown_width = m_width ? std::min(*m_width, std::ceil(widest)) : std::ceil(widest);
    if (m_style.align != TextAlign::Left && m_width) shown_width = *m_width;
    m_size = QSizeF(shown_width, lines * m_style.line_height);
}

void ParagraphLayout::ensure_shaped(std::size_t paragraph) const {
    if (paragraph >= m_paragraphs.size() || m_paragraphs[paragraph].shaped) return;
    shape(m_paragraphs[paragraph]);
    recount();
}

void ParagraphLayout::shape_around(int offset) const {
    if (m_paragraphs.empty()) return;
    const std::size_t p = paragraph_of_offset(offset);
    if (p > 0) ensure_shaped(p - 1);
    ensure_shaped(p);
    ensure_shaped(p + 1);
}

std::size_t ParagraphLayout::shaped_count() const {
    std::size_t n = 0;
    for (const auto& p : m_paragraphs) n += p.shaped ? 1 : 0;
    return n;
}

std::size_t ParagraphLayout::paragraph_at_line(int line) const {
    // Shaping a paragraph moves the lines after it, so the one found is
    // shaped and looked for again until it stays.
    for (;;) {
        const std::size_t p = paragraph_of_line(line);
        if (m_paragraphs[p].shaped) return p;
        ensure_shaped(p);
    }
}

std::size_t ParagraphLayout::paragraph_of_offset(int offset) const {
    if (m_paragraphs.empty()) return 0;
    // The last paragraph whose first offset is at or before `offset`.
    auto it = std::upper_bound(m_first_offset.begin(), m_first_offset.end() - 1, offset);
    const std::size_t index = std::size_t(std::max<std::ptrdiff_t>(0, (it - m_first_offset.begin()) - 1));
    return std::min(index, m_paragraphs.size() - 1);
}

std::size_t ParagraphLayout::paragraph_of_line(int line) const {
    if (m_paragraphs.empty()) return 0;
    auto it = std::upper_bound(m_first_line.begin(), m_first_line.end() - 1, line);
    const std::size_t index = std::size_t(std::max<std::ptrdiff_t>(0, (it - m_first_line.begin()) - 1));
    return std::min(index, m_paragraphs.size() - 1);
}

int ParagraphLayout::line_of(int offset) const {
    if (m_paragraphs.empty()) return 0;
    const std::size_t p = paragraph_of_offset(offset);
    ensure_shaped(p);
    const QTextLayout& layout = *m_paragraphs[p].layout;
    const int local = std::clamp(offset - m_first_offset[p], 0, int(m_paragraphs[p].text.size()));
    QTextLine line = layout.lineForTextPosition(local);
    return m_first_line[p] + (line.isValid() ? line.lineNumber() : 0);
}

double ParagraphLayout::cursor_x(int offset) const {
    if (m_paragraphs.empty()) return 0;
    const std::size_t p = paragraph_of_offset(offset);
    ensure_shaped(p);
    const QTextLayout& layout = *m_paragraphs[p].layout;
    const int local = std::clamp(offset - m_first_offset[p], 0, int(m_paragraphs[p].text.size()));
    QTextLine line = layout.lineForTextPosition(local);
    if (!line.isValid()) return 0;
    return line.cursorToX(local);
}

int ParagraphLayout::offset_at_line(int line, double x) const {
    if (m_paragraphs.empty()) return 0;
    line = std::clamp(line, 0, line_count() - 1);
    const std::size_t p = paragraph_at_line(line);
    line = std::clamp(line, 0, line_count() - 1);
    const QTextLayout& layout = *m_paragraphs[p].layout;
    const int local = std::clamp(line - m_first_line[p], 0, layout.lineCount() - 1);
    QTextLine l = layout.lineAt(local);
    if (!l.isValid()) return m_first_offset[p];
    return m_first_offset[p] + l.xToCursor(x);
}

std::pair<int, int> ParagraphLayout::line_span(int line) const {
    if (m_paragraphs.empty()) return {0, 0};
    const std::size_t p = paragraph_at_line(std::clamp(line, 0, line_count() - 1));
    const QTextLayout& layout = *m_paragraphs[p].layout;
    QTextLine l = layout.lineAt(std::clamp(line - m_first_line[p], 0, layout.lineCount() - 1));
    if (!l.isValid()) return {m_first_offset[p], m_first_offset[p]};
    return {m_first_offset[p] + l.textStart(), m_first_offset[p] + l.textStart() + l.textLength()};
}

int ParagraphLayout::utf16_of(std::size_t byte_offset) const {
    if (m_paragraphs.empty()) return 0;
    auto it = std::upper_bound(m_first_byte.begin(), m_first_byte.end() - 1, byte_offset);
    const std::size_t p =
        std::min(m_paragraphs.size() - 1, std::size_t(std::max<std::ptrdiff_t>(0, (it - m_first_byte.begin()) - 1)));
    const std::size_t local = std::min(byte_offset - m_first_byte[p], m_paragraphs[p].source.size());
    return m_first_offset[p] + int(utf16_position(m_paragraphs[p].source, local));
}

std::size_t ParagraphLayout::byte_of(int utf16_offset) const {
    if (m_paragraphs.empty()) return 0;
    const std::size_t p = paragraph_of_offset(utf16_offset);
    const int local = std::clamp(utf16_offset - m_first_offset[p], 0, int(m_paragraphs[p].text.size()));
    return m_first_byte[p] + utf8_offset(m_paragraphs[p].source, std::size_t(local));
}

int ParagraphLayout::offset_at(QPointF point) const {
    const int line = std::clamp(int(std::floor(point.y() / m_style.line_height)), 0, line_count() - 1);
    return offset_at_line(line, point.x());
}

QRectF ParagraphLayout::caret_rect(int offset) const {
    return QRectF(cursor_x(offset), line_of(offset) * m_style.line_height, 1, m_style.line_height);
}

void ParagraphLayout::paint(QPainter& painter, QPointF origin, QColor color, int selection_start, int selection_end,
                            QColor selection_color) const {
    if (m_paragraphs.empty()) return;
    if (color.isValid()) painter.setPen(color);
    const float line_height = m_style.line_height;
    auto visible = [&] {
        const int lines = line_count();
        int first = 0, last = lines - 1;
        if (painter.hasClipping()) {
            const QRectF clip = painter.clipBoundingRect();
            first = std::clamp(int(std::floor((clip.top() - origin.y()) / line_height)), 0, lines - 1);
            last = std::clamp(int(std::floor((clip.bottom() - origin.y()) / line_height)), 0, lines - 1);
        }
        return std::pair(first, last);
    };
    auto [first, last] = visible();
    // What is in view is shaped first; that moves the lines after it, so
    // the range is taken again.
    for (std::size_t p = paragraph_of_line(first); p < m_paragraphs.size() && m_first_line[p] <= last; ++p)
        ensure_shaped(p);
    std::tie(first, last) = visible();
    const bool selects = selection_start >= 0 && selection_end > selection_start;
    for (std::size_t p = paragraph_of_line(first); p < m_paragraphs.size() && m_first_line[p] <= last; ++p) {
        ensure_shaped(p);
        const Paragraph& paragraph = m_paragraphs[p];
        const QPointF at = origin + QPointF(0, m_first_line[p] * line_height);
        const int start = m_first_offset[p];
        for (int i = std::max(0, first - m_first_line[p]);
             i < paragraph.layout->lineCount() && m_first_line[p] + i <= last; ++i) {
            QTextLine line = paragraph.layout->lineAt(i);
            if (selects) {
                const int from = std::max(selection_start - start, line.textStart());
                // A selection that runs past the paragraph's end takes its
                // line break too, shown as a space's width.
                const bool takes_break =
                    selection_end - start > int(paragraph.text.size()) && i == paragraph.layout->lineCount() - 1;
                const int to = std::min(selection_end - start, line.textStart() + line.textLength());
                if (from < to || (takes_break && from <= to)) {
                    const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(std::max(from, to));
                    const qreal extra = takes_break ? line_height / 4 : 0;
                    painter.fillRect(QRectF(at.x() + std::min(x1, x2), at.y() + i * line_height,
                                            std::abs(x2 - x1) + extra, line_height),
                                     selection_color);
                }
            }
            line.draw(&painter, at);
        }
    }
}

}  // namespace gui
