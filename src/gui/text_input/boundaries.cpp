#include "gui/text_input/boundaries.h"

#include <algorithm>

#include <QString>
#include <QTextBoundaryFinder>

#include "gui/text_input/utf16.h"

namespace gui {

namespace {

// Of a long line, the finder looks this far on either side of the place
// asked about: no grapheme is nearly as long, and a word longer than this is
// gone through a stretch at a time.
constexpr std::size_t finder_reach = 2048;

// The line of `at`, no more than `finder_reach` bytes on either side of it;
// only those bytes are looked at for its ends.
LineSpan near_span(std::string_view text, std::size_t at) {
    const std::size_t from = at > finder_reach ? at - finder_reach : 0;
    const std::size_t to = std::min(text.size(), at + finder_reach);
    const std::size_t before = at == 0 ? std::string_view::npos : text.substr(from, at - from).rfind('\n');
    const std::size_t after = text.substr(at, to - at).find('\n');
    LineSpan span;
    span.start = before != std::string_view::npos ? from + before + 1 : from == 0 ? 0 : floor_char_boundary(text, from);
    span.end = after != std::string_view::npos ? at + after : to == text.size() ? to : floor_char_boundary(text, to);
    return span;
}

// One line of the text, or the part of a long one near `at`, with a
// boundary finder over it; positions go in and out as byte offsets into the
// whole text.
class LineFinder {
public:
    LineFinder(std::string_view text, std::size_t at, QTextBoundaryFinder::BoundaryType type)
        : m_span(near_span(text, std::min(at, text.size()))),
          m_line(text.substr(m_span.start, m_span.end - m_span.start)),
          m_string(to_qstring(m_line)),
          m_finder(type, m_string) {
        m_finder.setPosition(static_cast<qsizetype>(utf16_position(m_line, std::min(at, m_span.end) - m_span.start)));
    }

    const LineSpan& span() const { return m_span; }
    std::size_t offset() const {
        return m_span.start +
               utf8_offset(m_line, static_cast<std::size_t>(std::max<qsizetype>(m_finder.position(), 0)));
    }
    QTextBoundaryFinder& finder() { return m_finder; }

private:
    LineSpan m_span;
    std::string_view m_line;
    QString m_string;
    QTextBoundaryFinder m_finder;
};

}  // namespace

LineSpan line_span(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    const std::size_t before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    const std::size_t after = text.find('\n', at);
    return {start, after == std::string_view::npos ? text.size() : after};
}

std::size_t floor_grapheme(std::string_view text, std::size_t at) {
    at = floor_char_boundary(text, std::min(at, text.size()));
    LineFinder line(text, at, QTextBoundaryFinder::Grapheme);
    if (at == line.span().start || at == line.span().end || line.finder().isAtBoundary()) return at;
    line.finder().toPreviousBoundary();
    return line.offset();
}

std::size_t next_grapheme(std::string_view text, std::size_t at) {
    at = floor_grapheme(text, at);
    LineFinder line(text, at, QTextBoundaryFinder::Grapheme);
    if (at == line.span().end) return std::min(at + 1, text.size());
    if (line.finder().toNextBoundary() < 0) return line.span().end;
    return line.offset();
}

std::size_t previous_grapheme(std::string_view text, std::size_t at) {
    at = floor_grapheme(text, at);
    LineFinder line(text, at, QTextBoundaryFinder::Grapheme);
    if (at == line.span().start) return at == 0 ? 0 : at - 1;
    if (line.finder().toPreviousBoundary() < 0) return line.span().start;
    return line.offset();
}

std::size_t next_word_end(std::string_view text, std::size_t at) {
    at = floor_grapheme(text, at);
    LineFinder line(text, at, QTextBoundaryFinder::Word);
    if (at == line.span().end) return std::min(at + 1, text.size());
    auto& finder = line.finder();
    while (finder.toNextBoundary() >= 0) {
        if (finder.boundaryReasons().testFlag(QTextBoundaryFinder::EndOfItem)) return line.offset();
    }
    return line.span().end;
}

std::size_t previous_word_start(std::string_view text, std::size_t at) {
    at = floor_grapheme(text, at);
    LineFinder line(text, at, QTextBoundaryFinder::Word);
    if (at == line.span().start) return at == 0 ? 0 : at - 1;
    auto& finder = line.finder();
    while (finder.toPreviousBoundary() >= 0) {
        if (finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem)) return line.offset();
    }
    return line.span().start;
}

}  // namespace gui
