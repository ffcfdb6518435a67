/*
 * Carries highlighter tokens and decorations through text changes, and paints squiggles.
 * HighlightLayer::changed() narrows down how many rows at the top and bottom are still the same;
 * feed() sends the rows between and resets those bounds, while knows() uses the top one to tell
 * which tokens still hold in a newer version. Decorations move their offsets and lines instead,
 * through map_offset and map_line. Both take edits in order, since each is expressed in the text
 * the one before it left.
 */
#include "editor/layers.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "kit/theme.h"

namespace editor {

void HighlightLayer::set_highlighter(std::unique_ptr<syntax::SyntaxHighlighter> highlighter) {
    m_highlighter = std::move(highlighter);
    // The largest value stands for no version fed, so that needs_text() asks for a feed; the zero
    // bound below keeps knows() from accepting rows before that.
    m_fed_version = std::numeric_limits<std::uint64_t>::max();
    m_same_before = 0;
    m_whole_text = true;
}

void HighlightLayer::changed(const Change& change) {
    if (change.whole_text) {
        m_same_before = 0;
        m_whole_text = true;
        return;
    }
    // The edits apply one after the other, each to the text the one before
    // it left; so many lines that text has.
    std::size_t lines = change.before.line_count();
    for (const Edit& edit : change.edits) {
        m_same_before = std::min(m_same_before, edit.start_row());
        lines = lines - (edit.old_end_row() - edit.start_row()) + (edit.new_end_row() - edit.start_row());
        // With 10 lines, an edit turning rows 3 to 5 into rows 3 to 4 leaves 9 lines, of which the
        // last 9 - 1 - 4 = 4 are unchanged.
        m_same_after = std::min(m_same_after, lines - 1 - edit.new_end_row());
    }
}

void HighlightLayer::feed(const Rope& text, std::uint64_t version) {
    if (!m_highlighter) return;
    if (m_whole_text || m_same_before == no_row) {
        m_highlighter->set_text(text.to_string());
    } else {
        // Only the rows the edits touched go over, as the highlighter splits
        // them: at "\n", a "\r" before it kept.
        const std::size_t count = text.line_count();
        const std::size_t first = std::min(m_same_before, count);
        // Capped so that the kept start and the kept end cannot overlap in a text that got
        // shorter.
        const std::size_t same_after = std::min(m_same_after, count - first);
        std::vector<std::string> rows;
        rows.reserve(count - same_after - first);
        for (std::size_t row = first; row < count - same_after; ++row)
            rows.push_back(text.slice(text.line_start(row), text.raw_line_end(row)));
        const std::size_t fed = m_highlighter->line_count();
        // The end is counted in the highlighter's old rows: with 10 fed, 3 the same before and 4
        // after, old rows 3 to 5 are replaced.
        m_highlighter->replace_lines(first, fed - std::min(same_after, fed), std::move(rows));
    }
    m_fed_version = version;
    m_same_before = no_row;
    m_same_after = no_row;
    m_whole_text = false;
}

bool HighlightLayer::knows(std::size_t row, std::uint64_t version) const {
    if (!m_highlighter || row >= m_highlighter->line_count()) return false;
    if (version != m_fed_version && row >= m_same_before) return false;
    return m_highlighter->tokens(row) != nullptr;
}

std::vector<kit::StyledRun> HighlightLayer::line_runs(std::size_t row, std::uint64_t version,
                                                      const theme::SyntaxStyles& styles) const {
    std::vector<kit::StyledRun> out;
    if (!knows(row, version)) return out;
    kit::append_line_runs(out, *m_highlighter->tokens(row), 0, styles);
    return out;
}

// An offset at the edit's start counts as inside it, or as after it for an insertion. Replacing
// [4, 7) by 5 bytes takes 4 and 6 to 9, and 10 to 12, while 3 stays.
std::size_t map_offset(std::size_t offset, const Edit& edit) {
    if (offset < edit.old_range.begin) return offset;
    if (offset >= edit.old_range.end) return offset - edit.old_range.end + edit.new_range.end;
    return edit.new_range.end;
}

std::size_t map_line(std::size_t line, const Edit& edit) {
    if (line <= edit.start_row()) return line;
    if (line > edit.old_end_row()) return line - edit.old_end_row() + edit.new_end_row();
    return edit.new_end_row();
}

void Decorations::apply(const Change& change) {
    if (change.whole_text) {
        // A new text: what was marked on the old one means nothing in it.
        diagnostics.clear();
        search_matches.clear();
        return;
    }
    for (const Edit& edit : change.edits) {
        for (Diagnostic& d : diagnostics) d.range = {map_offset(d.range.begin, edit), map_offset(d.range.end, edit)};
        // Mapped first, because the erase below compares with new_range: deleting [11, 13) turns
        // the match [10, 15) into [10, 13), which spans 11 and goes.
        for (Range& r : search_matches) r = {map_offset(r.begin, edit), map_offset(r.end, edit)};
        // A match that an edit went through no longer matches what it found.
        std::erase_if(search_matches,
                      [&](const Range& r) { return r.begin < edit.new_range.end && r.end > edit.new_range.begin; });
        for (ChangeMark& m : change_marks) m.line = map_line(m.line, edit);
        for (InlineBlock& b : blocks) b.line = map_line(b.line, edit);
    }
}

QColor severity_color(Severity severity, const runtime::App& app) {
    switch (severity) {
        case Severity::Error:
            return kit::color(app, "base.red");
        case Severity::Warning:
            return kit::color(app, "base.yellow");
        case Severity::Information:
            return kit::color(app, "base.blue");
        case Severity::Hint:
            return kit::color(app, "muted.foreground");
    }
    // Reached only by a value outside the enumerators.
    return kit::color(app, "base.red");
}

void paint_squiggle(QPainter& painter, double x0, double x1, double y, QColor color) {
    // An empty or very narrow range still gets a visible wave, 4 wide.
    if (x1 - x0 < 2) x1 = x0 + 4;
    constexpr double wave = 2.0;
    QPainterPath path(QPointF(x0, y + wave));
    bool up = true;
    for (double x = x0; x < x1; x += wave) {
        path.lineTo(std::min(x + wave, x1), up ? y : y + wave);
        up = !up;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.0));
    // drawPath would otherwise fill the open path with the painter's current brush.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

}  // namespace editor
