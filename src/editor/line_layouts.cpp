#include "editor/line_layouts.h"

#include <algorithm>
#include <cmath>

#include <QGlyphRun>
#include <QPainter>
#include <QTextOption>

#include "base/utf8.h"
#include "gui/text.h"

namespace editor {

namespace {

// Wide enough for any line of a file; a line is never broken without soft wrap.
constexpr double unbounded_width = 1e7;

// The buffer ends lines only at LF, CR LF and CR, but the text layout breaks
// at the Unicode line and paragraph separators and at NEL too, which would
// draw a second row that the line's number and the rows below know nothing
// of. They are shown as a mark inside their line instead, one UTF-16 unit for
// one, so carets and columns keep their places.
char32_t shown_code_point(char32_t cp) {
    switch (cp) {
        case 0x0085:
            return 0x2424;  // SYMBOL FOR NEWLINE
        case 0x2028:
            return 0x21B5;  // DOWNWARDS ARROW WITH CORNER LEFTWARDS
        case 0x2029:
            return 0x00B6;  // PILCROW SIGN
        default:
            return cp;
    }
}

}  // namespace

namespace {

// Whether a run changes only the colour, which a glyph run can draw.
bool colour_only(const gui::TextStyle& s) {
    return !s.family && !s.size && (!s.weight || *s.weight == 400) && !s.italic.value_or(false) && !s.line_height &&
           !s.underline.value_or(false) && !s.strikethrough.value_or(false);
}

}  // namespace

bool ShapedLine::shape_plain(const QRawFont& raw, float tab_width, float line_height) {
    if (!raw.isValid() || m_text.size() > 4096) return false;
    for (char c : m_text)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    for (const auto& run : m_runs)
        if (!colour_only(run.style)) return false;
    auto plain = std::make_unique<Plain>();
    plain->font = raw;
    const QString shown = QString::fromLatin1(m_text.data(), qsizetype(m_text.size()));
    plain->glyphs = raw.glyphIndexesForString(shown);
    if (plain->glyphs.size() != shown.size()) return false;
    const quint32 space = raw.glyphIndexesForString(QStringLiteral(" ")).value(0);
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (shown[i] == u'\t') plain->glyphs[i] = space;
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(plain->glyphs);
    if (advances.size() != plain->glyphs.size()) return false;
    plain->x.resize(m_text.size() + 1, 0);
    plain->positions.resize(plain->glyphs.size());
    const double tab = std::max(1.0f, tab_width);
    plain->baseline = (line_height - (raw.ascent() + raw.descent())) / 2 + raw.ascent();
    double x = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        plain->x[std::size_t(i)] = x;
        plain->positions[i] = QPointF(x, plain->baseline);
        x = shown[i] == u'\t' ? (std::floor(x / tab + 1e-6) + 1) * tab : x + advances[i].x();
    }
    plain->x[m_text.size()] = x;
    m_width = float(x);
    int at = 0;
    for (const auto& run : m_runs) {
        const int begin = int(std::min(run.start, m_text.size()));
        const int end = int(std::min(run.end, m_text.size()));
        if (end <= begin || begin < at) continue;
        if (begin > at) plain->colours.emplace_back(at, QColor());
        plain->colours.emplace_back(begin, run.style.color.value_or(QColor()));
        at = end;
    }
    if (at < int(m_text.size()) || plain->colours.empty()) plain->colours.emplace_back(at, QColor());
    for (std::size_t i = 0; i < plain->colours.size(); ++i) {
        const int begin = plain->colours[i].first;
        const int end = i + 1 < plain->colours.size() ? plain->colours[i + 1].first : int(plain->glyphs.size());
        QGlyphRun run;
        if (end > begin) {
            run.setRawFont(raw);
            run.setGlyphIndexes(plain->glyphs.mid(begin, end - begin));
            run.setPositions(plain->positions.mid(begin, end - begin));
        }
        plain->runs.push_back(std::move(run));
    }
    m_plain = std::move(plain);
    m_rows = 1;
    return true;
}

ShapedLine::ShapedLine(std::string text, std::vector<kit::StyledRun> runs, const QFont& font, const QRawFont& raw,
                       float tab_width, std::optional<float> wrap_width, float line_height, float rem_size)
    : m_text(std::move(text)), m_runs(std::move(runs)), m_line_height(line_height) {
    if (!wrap_width && shape_plain(raw, tab_width, line_height)) {
        m_utf16.resize(m_text.size() + 1);
        for (std::size_t i = 0; i <= m_text.size(); ++i) m_utf16[i] = int(i);
        return;
    }
    m_layout = std::make_unique<QTextLayout>();
    // The shown text is built a character at a time so that every byte maps
    // to a UTF-16 place exactly, bytes that are not UTF-8 included (each is
    // shown as U+FFFD).
    QString shown;
    shown.reserve(qsizetype(m_text.size()));
    m_utf16.assign(m_text.size() + 1, 0);
    for (std::size_t at = 0; at < m_text.size();) {
        const base::Utf8Char c = base::decode_utf8(m_text, at);
        const std::size_t length = std::max<std::size_t>(1, c.length);
        for (std::size_t i = 0; i < length && at + i < m_text.size(); ++i) m_utf16[at + i] = int(shown.size());
        const char32_t cp = shown_code_point(c.code_point);
        if (cp >= 0x10000) {
            shown.append(QChar(QChar::highSurrogate(cp)));
            shown.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            shown.append(QChar(char16_t(cp)));
        }
        at += length;
    }
    m_utf16[m_text.size()] = int(shown.size());

    m_layout->setFont(font);
    m_layout->setCacheEnabled(true);
    QTextOption option;
    option.setTabStopDistance(tab_width);
    option.setWrapMode(wrap_width ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    m_layout->setTextOption(option);
    m_layout->setText(shown);
    if (!m_runs.empty()) {
        QList<QTextLayout::FormatRange> formats;
        formats.reserve(qsizetype(m_runs.size()));
        const float base_size = font.pixelSize() > 0 ? float(font.pixelSize()) : float(font.pointSizeF());
        for (const auto& run : m_runs) {
            const std::size_t begin = std::min(run.start, m_text.size());
            const std::size_t end = std::min(run.end, m_text.size());
            if (end <= begin) continue;
            QTextLayout::FormatRange range;
            range.start = m_utf16[begin];
            range.length = m_utf16[end] - m_utf16[begin];
            range.format = gui::format_for(run.style, rem_size, base_size);
            formats.append(range);
        }
        m_layout->setFormats(formats);
    }
    m_layout->beginLayout();
    int rows = 0;
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(wrap_width ? std::max(1.0f, *wrap_width) : unbounded_width);
        line.setPosition(QPointF(0, rows * double(line_height) + (line_height - line.height()) / 2));
        m_width = std::max(m_width, float(line.naturalTextWidth()));
        ++rows;
    }
    m_layout->endLayout();
    m_rows = std::max(1, rows);
}

int ShapedLine::utf16_of(std::size_t byte) const { return m_utf16[std::min(byte, m_text.size())]; }

std::size_t ShapedLine::byte_of(int utf16) const {
    const auto at = std::lower_bound(m_utf16.begin(), m_utf16.end(), utf16);
    if (at == m_utf16.end()) return m_text.size();
    // The first byte of the character that starts at this place.
    std::size_t byte = std::size_t(at - m_utf16.begin());
    while (byte > 0 && m_utf16[byte - 1] == m_utf16[byte]) --byte;
    return byte;
}

int ShapedLine::visual_row_of(std::size_t byte) const {
    if (m_plain) return 0;
    const QTextLine line = m_layout->lineForTextPosition(utf16_of(byte));
    return line.isValid() ? line.lineNumber() : std::max(0, m_layout->lineCount() - 1);
}

QPointF ShapedLine::caret_point(std::size_t byte) const {
    if (m_plain) return {m_plain->x[std::min(byte, m_text.size())], 0};
    const int u = utf16_of(byte);
    QTextLine line = m_layout->lineForTextPosition(u);
    if (!line.isValid()) {
        if (m_layout->lineCount() == 0) return {0, 0};
        line = m_layout->lineAt(m_layout->lineCount() - 1);
    }
    return {line.cursorToX(u), double(line.lineNumber())};
}

std::size_t ShapedLine::byte_at_row(int row, double x) const {
    if (m_plain) {
        const auto& xs = m_plain->x;
        const auto at = std::lower_bound(xs.begin(), xs.end(), x);
        if (at == xs.end()) return m_text.size();
        const std::size_t i = std::size_t(at - xs.begin());
        return i > 0 && x - xs[i - 1] < xs[i] - x ? i - 1 : i;
    }
    if (m_layout->lineCount() == 0) return 0;
    const QTextLine line = m_layout->lineAt(std::clamp(row, 0, m_layout->lineCount() - 1));
    int u = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
    // A wrapped row ends where the next begins: stay on this row.
    if (line.lineNumber() + 1 < m_layout->lineCount() && u >= line.textStart() + line.textLength() && u > 0)
        u = line.textStart() + line.textLength() - 1;
    return byte_of(u);
}

std::size_t ShapedLine::byte_at(QPointF point) const {
    const int row = int(std::floor(point.y() / std::max(1.0f, m_line_height)));
    return byte_at_row(row, point.x());
}

std::pair<std::size_t, std::size_t> ShapedLine::row_span(int row) const {
    if (m_plain) return {0, m_text.size()};
    if (m_layout->lineCount() == 0) return {0, m_text.size()};
    const QTextLine line = m_layout->lineAt(std::clamp(row, 0, m_layout->lineCount() - 1));
    return {byte_of(line.textStart()), byte_of(line.textStart() + line.textLength())};
}

std::vector<ShapedLine::Span> ShapedLine::spans(std::size_t from, std::size_t to) const {
    std::vector<Span> out;
    if (m_plain) {
        const std::size_t a = std::min(from, m_text.size());
        const std::size_t b = std::min(to, m_text.size());
        if (a <= b) out.push_back({0, m_plain->x[a], m_plain->x[b]});
        return out;
    }
    const int uf = utf16_of(from);
    const int ut = utf16_of(to);
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const int ls = line.textStart();
        const int le = ls + line.textLength();
        const int a = std::max(uf, ls);
        const int b = std::min(ut, le);
        if (a > b || (a == b && uf != ut)) continue;
        out.push_back({i, line.cursorToX(a), line.cursorToX(b)});
    }
    return out;
}

void ShapedLine::paint(QPainter& painter, QPointF origin) const {
    if (!m_plain) {
        m_layout->draw(&painter, origin);
        return;
    }
    if (m_plain->glyphs.isEmpty()) return;
    const QPen pen = painter.pen();
    const auto& colours = m_plain->colours;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (m_plain->runs[i].isEmpty()) continue;
        painter.setPen(colours[i].second.isValid() ? QPen(colours[i].second) : pen);
        painter.drawGlyphRun(origin, m_plain->runs[i]);
    }
    painter.setPen(pen);
}

void LineLayouts::set_font(const Font& font) {
    if (font == m_font) return;
    m_font = font;
    m_raw = QRawFont::fromFont(font.font);
    m_lines.clear();
    m_numbers.clear();
}

const ShapedLine& LineLayouts::number(std::size_t line) {
    auto& slot = m_numbers[line];
    if (!slot)
        slot = std::make_unique<ShapedLine>(std::to_string(line + 1), std::vector<kit::StyledRun>{}, m_font.font, m_raw,
                                            m_font.tab_width, std::nullopt, m_font.line_height, m_font.rem_size);
    return *slot;
}

const ShapedLine& LineLayouts::line(std::size_t row, std::string_view text, const std::vector<kit::StyledRun>& runs) {
    auto& slot = m_lines[row];
    if (!slot || slot->text() != text ||
        !(slot->runs().size() == runs.size() && std::equal(runs.begin(), runs.end(), slot->runs().begin(),
                                                           [](const kit::StyledRun& a, const kit::StyledRun& b) {
                                                               return a.start == b.start && a.end == b.end &&
                                                                      a.style == b.style;
                                                           }))) {
        slot = std::make_unique<ShapedLine>(std::string(text), runs, m_font.font, m_raw, m_font.tab_width,
                                            m_font.wrap_width, m_font.line_height, m_font.rem_size);
        ++m_shapings;
    }
    return *slot;
}

const ShapedLine* LineLayouts::kept(std::size_t row) const {
    const auto found = m_lines.find(row);
    return found == m_lines.end() ? nullptr : found->second.get();
}

void LineLayouts::edited(std::size_t first, std::size_t old_end, std::size_t new_end) {
    std::unordered_map<std::size_t, std::unique_ptr<ShapedLine>> moved;
    moved.reserve(m_lines.size());
    for (auto& [row, line] : m_lines) {
        if (row < first) {
            moved.emplace(row, std::move(line));
        } else if (row >= old_end) {
            moved.emplace(row - old_end + new_end, std::move(line));
        }
    }
    m_lines = std::move(moved);
}

void LineLayouts::keep_only(std::size_t first, std::size_t end) {
    std::erase_if(m_lines, [&](const auto& entry) { return entry.first < first || entry.first >= end; });
    std::erase_if(m_numbers, [&](const auto& entry) { return entry.first < first || entry.first >= end; });
}

}  // namespace editor
