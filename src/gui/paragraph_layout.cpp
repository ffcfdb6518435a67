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
// A long paragraph is broken over windows of about this many characters,
// and left unbroken in stretches of as many.
constexpr int window_units = 4096;
// A row is cut past this many characters, which no view is wide enough to
// show, rather than laid out to the paragraph's end to find where it ends.
constexpr int longest_row_units = 4 * window_units;
// Layouts held at once, most lately used; a long paragraph's segments are a
// few thousand characters each, so this is a few screens of text.
constexpr std::size_t held_layouts = 256;
// The runs that fall inside [start, start + length), moved to the range's
// own positions.
template <typename Ranges>
QList<QTextLayout::FormatRange> formats_within(const Ranges& all, int start, int length) {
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

// How many UTF-16 units two versions of a paragraph share at the start and
// at the end, in text and in runs, the two never overlapping; the blocks of
// text both versions hold are not read.
std::pair<int, int> shared_ends(const SharedText::Paragraph& a, const QList<QTextLayout::FormatRange>& a_formats,
                                const SharedText::Paragraph& b, const QList<QTextLayout::FormatRange>& b_formats) {
    const int most = std::min(a.units(), b.units());
    int start = &a == &b ? most : common_start(a, b);
    int end = &a == &b ? most : common_end(a, b);
    if (a_formats != b_formats) {
        for (const auto& r : a_formats) {
            start = std::min(start, r.start);
            end = std::min(end, a.units() - (r.start + r.length));
        }
        for (const auto& r : b_formats) {
            start = std::min(start, r.start);
            end = std::min(end, b.units() - (r.start + r.length));
        }
    }
    start = std::max(start, 0);
    return {start, std::clamp(end, 0, most - start)};
}

}  // namespace

std::unique_ptr<QTextLayout> ParagraphLayout::lay_out(const Paragraph& p, int start, int window_end) const {
    QString shown = p.body->utf16(start, window_end - start);
    // A carriage return left inside a line draws as a space; the length and
    // every offset stay the same.
    for (auto& c : shown)
        if (c == u'\r') c = u' ';
    auto layout = std::make_unique<QTextLayout>();
    layout->setText(shown);
    layout->setFont(font_for(m_style));
    QTextOption option;
    option.setWrapMode(m_wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // Unwrapped pieces stand side by side from the left: past thousands of
    // characters the line is wider than any box, so aligning moves nothing.
    const bool whole = start == 0 && window_end == p.units();
    const TextAlign align = whole || m_wraps ? m_style.align : TextAlign::Left;
    option.setAlignment(align == TextAlign::Center  ? Qt::AlignHCenter
                        : align == TextAlign::Right ? Qt::AlignRight
                                                    : Qt::AlignLeft);
    if (start > 0) option.setTextDirection(p.body->direction());
    layout->setTextOption(option);
    layout->setFormats(formats_within(p.formats, start, window_end - start));
    lay_out_lines(*layout, m_wraps && m_width ? *m_width : unbounded, m_style.line_height);
    return layout;
}

void ParagraphLayout::estimate(Segment& s) const {
    // Counted from the font's average advance until it is broken; without
    // wrapping the count of rows is exact.
    const float guess = float(s.end - s.start) * m_advance;
    s.lines = m_wraps && m_width && *m_width > 0 ? std::max(1, int(std::ceil(guess / *m_width))) : 1;
    s.widest = m_wraps && m_width ? std::min(guess, *m_width) : guess;
    s.advance = guess;
}

void ParagraphLayout::leave_unbroken(Paragraph& p, int from, std::optional<int> until) const {
    const int size = p.units();
    const int end = std::min(until.value_or(size), size);
    do {
        Segment s;
        s.start = from;
        s.end = s.window_end = std::min(end, size > long_text_units ? p.body->piece_end(from, window_units) : size);
        estimate(s);
        p.segments.push_back(std::move(s));
        from = p.segments.back().end;
    } while (from < end);
}

void ParagraphLayout::keep_segments(Paragraph& p, Paragraph& prior) const {
    const auto [same_start, same_end] = shared_ends(*prior.body, prior.formats, *p.body, p.formats);
    const int old_size = prior.units();
    const int size = p.units();
    int from = 0;
    std::size_t k = 0;
    for (; k < prior.segments.size(); ++k) {
        Segment& s = prior.segments[k];
        // A segment is what its window makes of it; one whose window
        // reached the paragraph's end took that end too.
        if (s.window_end > same_start || s.window_end >= old_size) break;
        from = s.end;
        p.segments.push_back(std::move(s));
    }
    // Past the edit the text is the same, moved: its stretches are where
    // they were, broken again once drawn, so that an edit in a long
    // paragraph does not cut what follows it again. A stretch left short
    // by the edit takes in the next.
    const int moved = size - old_size;
    const int same_from = old_size - same_end;
    while (k < prior.segments.size() && prior.segments[k].start < same_from) ++k;
    while (k < prior.segments.size() && prior.segments[k].start + moved - from < window_units / 4) ++k;
    const int until = k < prior.segments.size() ? prior.segments[k].start + moved : size;
    if (p.segments.empty() || from < until) leave_unbroken(p, from, until);
    for (; k < prior.segments.size(); ++k) {
        Segment s;
        s.start = prior.segments[k].start + moved;
        s.end = s.window_end = prior.segments[k].end + moved;
        estimate(s);
        p.segments.push_back(std::move(s));
    }
}

void ParagraphLayout::break_segment(Paragraph& p, std::size_t index) const {
    const int size = p.units();
    const int stretch_end = p.segments[index].end;
    std::vector<Segment> made;
    std::size_t next = index + 1;
    int at = p.segments[index].start;
    for (;;) {
        Segment s;
        s.start = at;
        s.broken = true;
        if (!m_wraps) {
            s.layout = lay_out(p, at, stretch_end);
            s.end = s.window_end = stretch_end;
            s.lines = std::max(1, s.layout->lineCount());
            for (int i = 0; i < s.layout->lineCount(); ++i) {
                s.widest = std::max(s.widest, float(s.layout->lineAt(i).naturalTextWidth()));
                s.advance = std::max(s.advance, s.layout->lineAt(i).horizontalAdvance());
            }
            made.push_back(std::move(s));
            break;
        }
        // Over the rest of the stretch and a little past it, so that the
        // rest is not laid out again in a window of its own.
        for (int room = std::clamp(stretch_end - at + 256, 512, window_units);; room *= 2) {
            const int window_end = size > long_text_units ? p.body->piece_end(at, room) : size;
            std::unique_ptr<QTextLayout> layout = lay_out(p, at, window_end);
            const bool reaches_end = window_end >= size;
            int kept = rows_as_whole(*layout, reaches_end);
            if (kept == 0 && !reaches_end) {
                // A row wider than any view (a measure at a width of
                // thousands of characters) ends where a long window does.
                if (room < longest_row_units) continue;
                kept = 1;
            }
            s.window_end = window_end;
            s.lines = std::max(1, kept);
            s.end = kept < layout->lineCount() ? at + layout->lineAt(kept).textStart() : window_end;
            for (int i = 0; i < kept; ++i) s.widest = std::max(s.widest, float(layout->lineAt(i).naturalTextWidth()));
            s.layout = std::move(layout);
            break;
        }
        at = s.end;
        made.push_back(std::move(s));
        if (at >= size) {
            next = p.segments.size();
            break;
        }
        if (at < stretch_end) continue;
        // Past its own stretch the rows run on until one starts where a
        // segment starts, or inside a stretch not broken yet, which then
        // starts there.
        while (next < p.segments.size() && p.segments[next].end <= at) ++next;
        if (next >= p.segments.size()) break;
        Segment& after = p.segments[next];
        if (after.start == at) break;
        if (!after.broken) {
            const float guess = float(after.end - at) * m_advance;
            after.lines = m_width && *m_width > 0 ? std::max(1, int(std::ceil(guess / *m_width))) : 1;
            after.widest = m_width ? std::min(guess, *m_width) : guess;
            after.start = at;
            break;
        }
    }
    for (std::size_t i = index; i < next; ++i)
        if (p.segments[i].layout) --m_held;
    for (Segment& s : made) {
        s.used = ++m_clock;
        ++m_held;
    }
    p.segments.erase(p.segments.begin() + std::ptrdiff_t(index), p.segments.begin() + std::ptrdiff_t(next));
    p.segments.insert(p.segments.begin() + std::ptrdiff_t(index), std::make_move_iterator(made.begin()),
                      std::make_move_iterator(made.end()));
    recount_paragraph(p);
}

const QTextLayout& ParagraphLayout::layout_of(const Paragraph& p, const Segment& s) const {
    if (!s.layout) {
        trim();
        // Laid out over the same window, it breaks as it did.
        s.layout = lay_out(p, s.start, s.window_end);
        ++m_held;
    }
    s.used = ++m_clock;
    return *s.layout;
}

void ParagraphLayout::trim() const {
    if (m_held <= 2 * held_layouts) return;
    std::vector<std::uint64_t> used;
    for (const Paragraph& p : m_paragraphs)
        for (const Segment& s : p.segments)
            if (s.layout) used.push_back(s.used);
    if (used.size() <= held_layouts) return;
    std::nth_element(used.begin(), used.end() - std::ptrdiff_t(held_layouts), used.end());
    const std::uint64_t oldest_kept = *(used.end() - std::ptrdiff_t(held_layouts));
    for (const Paragraph& p : m_paragraphs)
        for (const Segment& s : p.segments)
            if (s.layout && s.used < oldest_kept) {
                s.layout.reset();
                --m_held;
            }
}

void ParagraphLayout::update(std::string_view text, const std::vector<ShapedRun>& runs, const ResolvedTextStyle& style,
                             std::optional<float> wrap_width, float rem_size) {
    update(SharedText::make(text, m_text.get()), runs, style, wrap_width, rem_size);
}

void ParagraphLayout::update(std::shared_ptr<const SharedText> text, const std::vector<ShapedRun>& runs,
                             const ResolvedTextStyle& style, std::optional<float> wrap_width, float rem_size) {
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
    if (!all && text == m_text && formats == m_formats) {
        m_reshaped = 0;
        return;
    }
    if (all) m_advance = float(QFontMetricsF(font_for(style)).averageCharWidth());
    m_formats = formats;
    m_style = style;
    m_width = width;
    m_rem = rem_size;
    m_wraps = wraps;
    m_shaped_once = true;
    m_reshaped = 0;

    // The paragraphs that did not change at the start and at the end keep
    // their shaping; the ones between are made afresh, the first of them
    // keeping the segments it shares with the paragraph it replaces.
    // A paragraph the edit did not touch is the same one in both versions.
    const SharedText& now = *text;
    const std::size_t count = now.paragraph_count();
    std::size_t head = 0, tail = 0;
    if (!all) {
        const std::size_t most = std::min(count, m_paragraphs.size());
        while (head < most && m_paragraphs[head].body == now.paragraph(head)) ++head;
        while (tail < most - head &&
               m_paragraphs[m_paragraphs.size() - 1 - tail].body == now.paragraph(count - 1 - tail))
            ++tail;
    }
    std::optional<Paragraph> replaced;
    const std::size_t old_middle = m_paragraphs.size() - tail;
    if (!all && head < old_middle) replaced = std::move(m_paragraphs[head]);
    {
        std::vector<Paragraph> middle(count - head - tail);
        m_paragraphs.erase(m_paragraphs.begin() + std::ptrdiff_t(head),
                           m_paragraphs.begin() + std::ptrdiff_t(old_middle));
        m_paragraphs.insert(m_paragraphs.begin() + std::ptrdiff_t(head), std::make_move_iterator(middle.begin()),
                            std::make_move_iterator(middle.end()));
    }
    std::vector<bool> fresh(m_paragraphs.size(), false);
    for (std::size_t i = head; i < m_paragraphs.size() - tail; ++i) {
        Paragraph& p = m_paragraphs[i];
        p.body = now.paragraph(i);
        fresh[i] = true;
    }

    m_first_line.assign(m_paragraphs.size() + 1, 0);
    m_first_offset.assign(m_paragraphs.size() + 1, 0);
    m_first_byte.assign(m_paragraphs.size() + 1, 0);
    // A text of many paragraphs is shaped where it is drawn or asked about;
    // a short one at once, so that its lines are exact from the start.
    const bool lazy = m_paragraphs.size() > eager_paragraphs;
    int budget = eager_units;
    for (std::size_t i = 0; i < m_paragraphs.size(); ++i) {
        Paragraph& p = m_paragraphs[i];
        const int start = m_first_offset[i];
        // A kept paragraph is laid out again when a run (a pre-edit) came,
        // went or moved within it, from where the runs differ.
        QList<QTextLayout::FormatRange> local =
            formats.empty() ? QList<QTextLayout::FormatRange>() : formats_within(formats, start, p.units());
        std::optional<Paragraph> own;
        if (local != p.formats && !fresh[i]) {
            own.emplace();
            own->body = p.body;
            own->formats = p.formats;
            own->segments = std::move(p.segments);
            p.segments.clear();
            fresh[i] = true;
        }
        p.formats = std::move(local);
        if (all) {
            p.segments.clear();
            fresh[i] = true;
        }
        if (fresh[i]) {
            Paragraph* prior = own ? &*own : (i == head && replaced ? &*replaced : nullptr);
            if (prior && !all)
                keep_segments(p, *prior);
            else
                leave_unbroken(p, 0);
            // What is left to break is broken now if it fits the budget;
            // a longer paragraph is broken where it is drawn or asked about.
            int unbroken = 0;
            for (const Segment& s : p.segments) unbroken += s.broken ? 0 : s.end - s.start + 1;
            if (!lazy && unbroken <= budget) {
                budget -= unbroken;
                for (std::size_t k = 0; k < p.segments.size(); ++k) {
                    if (p.segments[k].broken) continue;
                    break_segment(p, k);
                    ++m_reshaped;
                }
            }
            recount_paragraph(p);
        }
        m_first_offset[i + 1] = start + p.units() + 1;
        m_first_byte[i + 1] = m_first_byte[i] + now.paragraph(i)->bytes() + 1;
    }
    m_text = std::move(text);
    m_held = 0;
    for (const Paragraph& p : m_paragraphs)
        for (const Segment& s : p.segments) m_held += s.layout ? 1 : 0;
    recount();
    trim();
}

void ParagraphLayout::recount_paragraph(Paragraph& p) const {
    int line = 0;
    int most = 1;
    double x = 0;
    float widest = 0;
    for (Segment& s : p.segments) {
        if (m_wraps) {
            s.first_line = line;
            line += s.lines;
            widest = std::max(widest, s.widest);
        } else {
            s.first_line = 0;
            s.x = x;
            x += s.advance;
            most = std::max(most, s.lines);
        }
    }
    p.lines = m_wraps ? std::max(1, line) : most;
    if (!m_wraps) widest = p.segments.size() == 1 ? p.segments.front().widest : float(x);
    p.widest = widest;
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

std::size_t ParagraphLayout::shaped_count() const {
    std::size_t n = 0;
    for (const auto& p : m_paragraphs)
        for (const Segment& s : p.segments) n += s.broken ? 1 : 0;
    return n;
}

std::size_t ParagraphLayout::segment_of(const Paragraph& p, int local) const {
    auto it = std::upper_bound(p.segments.begin(), p.segments.end(), local,
                               [](int at, const Segment& s) { return at < s.start; });
    return it == p.segments.begin() ? 0 : std::size_t(it - p.segments.begin()) - 1;
}

ParagraphLayout::Place ParagraphLayout::broken_at_offset(int offset) const {
    // Breaking a stretch moves the lines after it, and may make the segment
    // that holds the offset another one: found again until it is broken.
    for (;;) {
        const std::size_t index = paragraph_of_offset(offset);
        Paragraph& p = m_paragraphs[index];
        const int local = std::clamp(offset - m_first_offset[index], 0, p.units());
        const std::size_t s = segment_of(p, local);
        if (p.segments[s].broken) return {index, s};
        break_segment(p, s);
        recount();
    }
}

ParagraphLayout::Place ParagraphLayout::broken_at_line(int line, double x) const {
    for (;;) {
        const std::size_t index = paragraph_of_line(std::clamp(line, 0, line_count() - 1));
        Paragraph& p = m_paragraphs[index];
        std::size_t s = 0;
        if (m_wraps) {
            const int local = line - m_first_line[index];
            auto it = std::upper_bound(p.segments.begin(), p.segments.end(), local,
                                       [](int at, const Segment& seg) { return at < seg.first_line; });
            s = it == p.segments.begin() ? 0 : std::size_t(it - p.segments.begin()) - 1;
        } else {
            auto it = std::upper_bound(p.segments.begin(), p.segments.end(), x,
                                       [](double at, const Segment& seg) { return at < seg.x; });
            s = it == p.segments.begin() ? 0 : std::size_t(it - p.segments.begin()) - 1;
        }
        if (p.segments[s].broken) return {index, s};
        break_segment(p, s);
        recount();
    }
}

void ParagraphLayout::shape_around(int offset, int rows) const {
    if (m_paragraphs.empty()) return;
    // Unwrapped, the lines of other paragraphs are found where they are
    // asked about, at the x asked for.
    if (!m_wraps) {
        static_cast<void>(line_of(offset));
        return;
    }
    // Breaking a stretch above moves the caret's line, so the lines around
    // it are found again until all of them are broken.
    for (bool broke = true; broke;) {
        broke = false;
        const int line = line_of(offset);
        for (int l = std::max(0, line - rows); !broke && l <= std::min(line_count() - 1, line + rows); ++l) {
            const std::size_t index = paragraph_of_line(l);
            Paragraph& p = m_paragraphs[index];
            const int local = l - m_first_line[index];
            auto it = std::upper_bound(p.segments.begin(), p.segments.end(), local,
                                       [](int at, const Segment& seg) { return at < seg.first_line; });
            const std::size_t k = it == p.segments.begin() ? 0 : std::size_t(it - p.segments.begin()) - 1;
            if (!p.segments[k].broken) {
                break_segment(p, k);
                recount();
                broke = true;
            }
        }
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
    const Place at = broken_at_offset(offset);
    const Paragraph& p = m_paragraphs[at.paragraph];
    const Segment& s = p.segments[at.segment];
    const QTextLayout& layout = layout_of(p, s);
    const int local = std::clamp(offset - m_first_offset[at.paragraph] - s.start, 0, s.end - s.start);
    QTextLine line = layout.lineForTextPosition(local);
    const int row = line.isValid() ? std::min(line.lineNumber(), s.lines - 1) : 0;
    return m_first_line[at.paragraph] + s.first_line + row;
}

double ParagraphLayout::cursor_x(int offset) const {
    if (m_paragraphs.empty()) return 0;
    const Place at = broken_at_offset(offset);
    const Paragraph& p = m_paragraphs[at.paragraph];
    const Segment& s = p.segments[at.segment];
    const QTextLayout& layout = layout_of(p, s);
    const int local = std::clamp(offset - m_first_offset[at.paragraph] - s.start, 0, s.end - s.start);
    QTextLine line = layout.lineForTextPosition(local);
    if (!line.isValid()) return s.x;
    return s.x + line.cursorToX(local);
}

int ParagraphLayout::offset_at_line(int line, double x) const {
    if (m_paragraphs.empty()) return 0;
    line = std::clamp(line, 0, line_count() - 1);
    const Place at = broken_at_line(line, x);
    line = std::clamp(line, 0, line_count() - 1);
    const Paragraph& p = m_paragraphs[at.paragraph];
    const Segment& s = p.segments[at.segment];
    const QTextLayout& layout = layout_of(p, s);
    const int start = m_first_offset[at.paragraph] + s.start;
    const int last = m_wraps ? s.lines - 1 : layout.lineCount() - 1;
    QTextLine l = layout.lineAt(std::clamp(line - m_first_line[at.paragraph] - s.first_line, 0, std::max(0, last)));
    if (!l.isValid()) return start;
    return start + std::min(l.xToCursor(x - s.x), s.end - s.start);
}

std::pair<int, int> ParagraphLayout::line_span(int line) const {
    if (m_paragraphs.empty()) return {0, 0};
    line = std::clamp(line, 0, line_count() - 1);
    const Place at = broken_at_line(line, 0);
    line = std::clamp(line, 0, line_count() - 1);
    const Paragraph& p = m_paragraphs[at.paragraph];
    const int first = m_first_offset[at.paragraph];
    // An unwrapped paragraph of several segments is one line.
    if (!m_wraps && p.segments.size() > 1) return {first, first + p.units()};
    const Segment& s = p.segments[at.segment];
    const QTextLayout& layout = layout_of(p, s);
    const int last = m_wraps ? s.lines - 1 : layout.lineCount() - 1;
    QTextLine l = layout.lineAt(std::clamp(line - m_first_line[at.paragraph] - s.first_line, 0, std::max(0, last)));
    if (!l.isValid()) return {first + s.start, first + s.start};
    return {first + s.start + l.textStart(), first + s.start + l.textStart() + l.textLength()};
}

int ParagraphLayout::utf16_of(std::size_t byte_offset) const {
    if (m_paragraphs.empty()) return 0;
    auto it = std::upper_bound(m_first_byte.begin(), m_first_byte.end() - 1, byte_offset);
    const std::size_t p =
        std::min(m_paragraphs.size() - 1, std::size_t(std::max<std::ptrdiff_t>(0, (it - m_first_byte.begin()) - 1)));
    return m_first_offset[p] + m_paragraphs[p].body->unit_of(byte_offset - m_first_byte[p]);
}

std::size_t ParagraphLayout::byte_of(int utf16_offset) const {
    if (m_paragraphs.empty()) return 0;
    const std::size_t p = paragraph_of_offset(utf16_offset);
    return m_first_byte[p] + m_paragraphs[p].body->byte_of(utf16_offset - m_first_offset[p]);
}

int ParagraphLayout::offset_at(QPointF point) const {
    const int line = std::clamp(int(std::floor(point.y() / m_style.line_height)), 0, line_count() - 1);
    return offset_at_line(line, point.x());
}

QRectF ParagraphLayout::caret_rect(int offset) const {
    // The line first: finding it may break the rows the caret stands on.
    const int line = line_of(offset);
    return QRectF(cursor_x(offset), line * m_style.line_height, 1, m_style.line_height);
}

void ParagraphLayout::paint(QPainter& painter, QPointF origin, QColor color, int selection_start, int selection_end,
                            QColor selection_color) const {
    if (m_paragraphs.empty()) return;
    if (color.isValid()) painter.setPen(color);
    const float line_height = m_style.line_height;
    std::optional<QRectF> clip;
    if (painter.hasClipping()) clip = painter.clipBoundingRect().translated(-origin);
    auto visible = [&] {
        const int lines = line_count();
        int first = 0, last = lines - 1;
        if (clip) {
            first = std::clamp(int(std::floor(clip->top() / line_height)), 0, lines - 1);
            last = std::clamp(int(std::floor(clip->bottom() / line_height)), 0, lines - 1);
        }
        return std::pair(first, last);
    };
    // The segments in view of a paragraph: their rows (wrapped) or their x
    // (unwrapped) meet the clip.
    const auto shows = [&](std::size_t index, const Segment& s, int first, int last) {
        if (!m_wraps) return !clip || (s.x <= clip->right() && s.x + s.advance >= clip->left());
        const int top = m_first_line[index] + s.first_line;
        return top <= last && top + s.lines - 1 >= first;
    };
    // What is in view is broken first; that moves the lines after it, so
    // the range is taken again until all in view is broken.
    for (bool broke = true; broke;) {
        broke = false;
        auto [first, last] = visible();
        for (std::size_t i = paragraph_of_line(first); !broke && i < m_paragraphs.size() && m_first_line[i] <= last;
             ++i) {
            Paragraph& p = m_paragraphs[i];
            for (std::size_t k = 0; k < p.segments.size(); ++k)
                if (!p.segments[k].broken && shows(i, p.segments[k], first, last)) {
                    break_segment(p, k);
                    recount();
                    broke = true;
                    break;
                }
        }
    }
    auto [first, last] = visible();
    const bool selects = selection_start >= 0 && selection_end > selection_start;
    for (std::size_t i = paragraph_of_line(first); i < m_paragraphs.size() && m_first_line[i] <= last; ++i) {
        const Paragraph& paragraph = m_paragraphs[i];
        for (std::size_t k = 0; k < paragraph.segments.size(); ++k) {
            const Segment& s = paragraph.segments[k];
            if (!shows(i, s, first, last)) continue;
            const QTextLayout& layout = layout_of(paragraph, s);
            const QPointF at = origin + QPointF(s.x, (m_first_line[i] + s.first_line) * line_height);
            const int start = m_first_offset[i] + s.start;
            const int lines = m_wraps ? std::min(s.lines, layout.lineCount()) : layout.lineCount();
            const bool last_segment = k + 1 == paragraph.segments.size();
            for (int r = std::max(0, first - m_first_line[i] - s.first_line);
                 r < lines && m_first_line[i] + s.first_line + r <= last; ++r) {
                QTextLine line = layout.lineAt(r);
                if (selects) {
                    const int from = std::max(selection_start - start, line.textStart());
                    // A selection that runs past the paragraph's end takes
                    // its line break too, shown as a space's width.
                    const bool takes_break =
                        last_segment && r == lines - 1 && selection_end - m_first_offset[i] > paragraph.units();
                    const int to = std::min(selection_end - start, line.textStart() + line.textLength());
                    if (from < to || (takes_break && from <= to)) {
                        const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(std::max(from, to));
                        const qreal extra = takes_break ? line_height / 4 : 0;
                        painter.fillRect(QRectF(at.x() + std::min(x1, x2), at.y() + r * line_height,
                                                std::abs(x2 - x1) + extra, line_height),
                                         selection_color);
                    }
                }
                line.draw(&painter, at);
            }
        }
    }
}

}  // namespace gui
