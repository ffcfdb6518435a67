#pragma once

// Folded ranges of lines. A fold keeps its first line shown and hides the
// lines after it up to its last line. Folds follow the text's changes:
// they move with the lines around them, and a fold whose first line is
// removed, or that no longer spans two lines, goes. The view maps between
// buffer lines and the rows it shows.

#include <cstddef>
#include <optional>
#include <vector>

#include "editor/buffer.h"

namespace editor {

struct Fold {
    // The shown line; lines (first, last] are hidden.
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(const Fold&, const Fold&) = default;
};

class Folds {
public:
    // Folds (first, last] when last > first; a fold that overlaps one already
    // there replaces it. Returns false when there is nothing to fold.
    bool fold(std::size_t first, std::size_t last);
    // Unfolds the fold that starts at or hides `line`; false when none does.
    bool unfold(std::size_t line);
    // Unfolds the fold at `line` when there is one, else folds (first, last].
    void toggle(std::size_t first, std::size_t last);
    void clear() { m_folds.clear(); }

    const std::vector<Fold>& all() const { return m_folds; }
    bool empty() const { return m_folds.empty(); }
    // The fold whose first line is `line`.
    std::optional<Fold> fold_at(std::size_t line) const;
    bool is_hidden(std::size_t line) const;

    // Rows shown for `line_count` buffer lines.
    std::size_t row_count(std::size_t line_count) const;
    // The row that shows `line` (a hidden line is shown by its fold's first
    // line's row).
    std::size_t row_of_line(std::size_t line) const;
    // The line that `row` shows.
    std::size_t line_of_row(std::size_t row) const;

    // Moves the folds through a change of the text.
    void apply(const Change& change);

private:
    std::vector<Fold> m_folds;  // sorted, disjoint
};

}  // namespace editor
