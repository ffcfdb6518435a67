#pragma once

// Cursor moves and selection by unit. A move without `extend` collapses a
// selection (left and up to its start, right and down to its end, for the
// moves by character); with `extend` it moves the head and keeps the anchor.
// Vertical moves keep the goal column (in characters) so that the cursor
// comes back to it after passing shorter lines; every other move drops it.

#include <cstddef>

#include "editor/rope.h"
#include "editor/selection.h"

namespace editor {

enum class Motion {
    CharLeft,
    CharRight,
    WordLeft,
    WordRight,
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    LineStart,
    LineEnd,
    DocumentStart,
    DocumentEnd,
};

struct MotionOptions {
    bool extend = false;
    // Lines a page move goes.
    std::size_t lines_per_page = 20;
};

Selection move(const Rope& text, const Selection& selection, Motion motion, MotionOptions options = {});
// Moves every selection and merges those that meet.
Selections move_all(const Rope& text, const Selections& selections, Motion motion, MotionOptions options = {});

// What a click selects: a character place (single click), a word (double
// click) or a line with its line break (triple click).
enum class Granularity { Character, Word, Line };

// The unit at `at`: an empty range at `at` for characters.
Range unit_range_at(const Rope& text, std::size_t at, Granularity granularity);
// A selection from a click that selected `origin` (by `granularity`) and was
// dragged to `at`: it covers the origin and the unit at `at`, the anchor on
// the origin's far side.
Selection drag_selection(const Rope& text, Range origin, std::size_t at, Granularity granularity);

}  // namespace editor
