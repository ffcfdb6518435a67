/*
 * Computes where cursors and selections land after a keyboard motion, and what a click or a drag
 * selects. Each function reads the rope and returns new values, so nothing is kept between calls
 * except the goal column, which travels inside the selection. Moves by line or page share one
 * helper that carries that column along, while the other motions produce a selection without it.
 * Dragging first widens the pointer's place to a unit, then joins that unit with the one first
 * clicked.
 */
#include "editor/motion.h"

#include <algorithm>
#include <vector>

#include "editor/unicode.h"

namespace editor {

namespace {

// The head `lines` lines up (negative) or down, aiming at the goal column.
Selection vertical(const Rope& text, const Selection& selection, long lines, bool extend) {
    const std::size_t line = text.line_of(selection.head);
    const std::size_t goal = selection.goal.value_or(text.char_column(selection.head));
    const std::size_t last = text.line_count() - 1;
    std::size_t head = 0;
    if (lines < 0 && line == 0) {
        // Up on the first line goes to the text's start, and down on the last line to its end, but
        // the goal column is still returned for the next vertical move.
        head = 0;
    } else if (lines > 0 && line == last) {
        head = text.size();
    } else {
        const auto distance = static_cast<std::size_t>(lines < 0 ? -lines : lines);
        const std::size_t target =
            lines < 0 ? (line > distance ? line - distance : 0) : std::min(last, line + distance);
        head = text.offset_of_char_column(target, goal);
    }
    return {extend ? selection.anchor : head, head, goal};
}

}  // namespace

Selection move(const Rope& text, const Selection& selection, Motion motion, MotionOptions options) {
    const bool extend = options.extend;
    const std::size_t head = selection.head;
    const auto to = [&](std::size_t at) {
        return extend ? Selection{selection.anchor, at, std::nullopt} : Selection::cursor(at);
    };
    // At least one line, since a distance of zero would leave the cursor on its line.
    const auto page = static_cast<long>(std::max<std::size_t>(1, options.lines_per_page));
    switch (motion) {
        case Motion::CharLeft:
            if (!extend && !selection.empty()) return Selection::cursor(selection.start());
            return to(previous_grapheme(text, head));
        case Motion::CharRight:
            if (!extend && !selection.empty()) return Selection::cursor(selection.end());
            return to(next_grapheme(text, head));
        case Motion::WordLeft:
            return to(previous_word_start(text, head));
        case Motion::WordRight:
            return to(next_word_end(text, head));
        case Motion::LineUp:
            return vertical(text, selection, -1, extend);
        case Motion::LineDown:
            return vertical(text, selection, 1, extend);
        case Motion::PageUp:
            return vertical(text, selection, -page, extend);
        case Motion::PageDown:
            return vertical(text, selection, page, extend);
        case Motion::LineStart:
            return to(text.line_start(text.line_of(head)));
        case Motion::LineEnd:
            return to(text.line_end(text.line_of(head)));
        case Motion::DocumentStart:
            return to(0);
        case Motion::DocumentEnd:
            return to(text.size());
    }
    return selection;
}

Selections move_all(const Rope& text, const Selections& selections, Motion motion, MotionOptions options) {
    std::vector<Selection> moved;
    moved.reserve(selections.size());
    for (const Selection& s : selections) moved.push_back(move(text, s, motion, options));
    // The moved selections keep their input order, so the primary index still picks the same one.
    return Selections(std::move(moved), selections.primary_index());
}

Range unit_range_at(const Rope& text, std::size_t at, Granularity granularity) {
    at = std::min(at, text.size());
    switch (granularity) {
        case Granularity::Character:
            return {at, at};
        case Granularity::Word:
            return word_range_at(text, at);
        case Granularity::Line: {
            const std::size_t line = text.line_of(at);
            return {text.line_start(line), text.line_next_start(line)};
        }
    }
    return {at, at};
}

Selection drag_selection(const Rope& text, Range origin, std::size_t at, Granularity granularity) {
    const Range unit = unit_range_at(text, at, granularity);
    // With origin [10, 15), dragging to a word [3, 7) gives anchor 15 and head 3; dragging to [20,
    // 24) gives anchor 10 and head 24.
    if (unit.begin < origin.begin) return {origin.end, unit.begin, std::nullopt};
    return {origin.begin, std::max(unit.end, origin.end), std::nullopt};
}

}  // namespace editor
