/*
 * Gives the tests a readable notation for cursor positions and a layout that needs no fonts.
 * unmark turns "a|b" into a text and a byte offset, and mark turns them back, so a table can state
 * both in one string. MonospaceLayout answers the model's questions about lines and columns from
 * the text alone.
 */
#pragma once

#include <string>
#include <string_view>

#include "gui/text_input/boundaries.h"
#include "gui/text_input/model.h"

namespace gui::testing {

// A text with "|" at the cursor, as the tables write them.
struct Marked {
    std::string text;
    std::size_t cursor = 0;
};

// The first "|" is taken as the cursor and removed; without one the cursor is at the end.
inline Marked unmark(std::string_view marked) {
    const std::size_t at = marked.find('|');
    Marked out;
    out.text = std::string(marked.substr(0, at));
    if (at != std::string_view::npos) out.text.append(marked.substr(at + 1));
    out.cursor = at == std::string_view::npos ? out.text.size() : at;
    return out;
}

inline std::string mark(std::string_view text, std::size_t cursor) {
    std::string out(text);
    out.insert(cursor, "|");
    return out;
}

// A layout with one visual line per logical line and every grapheme one unit
// wide, so that x counts graphemes.
class MonospaceLayout final : public TextLayout {
public:
    explicit MonospaceLayout(const std::string& text) : m_text(text) {}

    std::size_t line_count() const override {
        std::size_t lines = 1;
        for (const char c : m_text) lines += c == '\n' ? 1 : 0;
        return lines;
    }
    Position position_of(std::size_t offset) const override {
        Position out;
        for (std::size_t i = 0; i < offset && i < m_text.size(); ++i) out.line += m_text[i] == '\n' ? 1 : 0;
        const LineSpan span = line_span(m_text, offset);
        for (std::size_t at = span.start; at < offset; at = next_grapheme(m_text, at)) out.x += 1;
        return out;
    }
    std::size_t offset_at(std::size_t line, double x) const override {
        const LineRange range = line_range(line);
        std::size_t at = range.start;
        // Stops at the line's end, so a column past a short line lands there. A fractional x
        // rounds up: 1.5 passes two graphemes.
        for (double column = 0; column < x && at < range.end; column += 1) at = next_grapheme(m_text, at);
        return at;
    }
    LineRange line_range(std::size_t line) const override {
        std::size_t start = 0;
        // `line` must be below line_count(), since find has to succeed for each break skipped.
        for (std::size_t i = 0; i < line; ++i) start = m_text.find('\n', start) + 1;
        const LineSpan span = line_span(m_text, start);
        return {span.start, span.end};
    }

private:
    // Held by reference, so the string must outlive the layout.
    const std::string& m_text;
};

}  // namespace gui::testing
