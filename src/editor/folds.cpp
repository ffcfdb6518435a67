/*
 * Keeps a sorted list of disjoint folds and uses it to translate between buffer lines and shown
 * rows. The mappings walk the list from the top and stop early, so they rely on the order that
 * fold() and apply() keep. Text changes go through apply(), edit by edit.
 */
#include "editor/folds.h"

#include <algorithm>

namespace editor {

bool Folds::fold(std::size_t first, std::size_t last) {
    if (last <= first) return false;
    // Both ends are inclusive: folding 5 to 9 removes a fold of 2 to 5, while one of 2 to 4 stays.
    // So folds never nest.
    std::erase_if(m_folds, [&](const Fold& f) { return f.first <= last && first <= f.last; });
    const auto at = std::lower_bound(m_folds.begin(), m_folds.end(), first,
                                     [](const Fold& f, std::size_t line) { return f.first < line; });
    m_folds.insert(at, Fold{first, last});
    return true;
}

bool Folds::unfold(std::size_t line) {
    return std::erase_if(m_folds, [&](const Fold& f) { return f.first <= line && line <= f.last; }) > 0;
}

void Folds::toggle(std::size_t first, std::size_t last) {
    if (!unfold(first)) fold(first, last);
}

std::optional<Fold> Folds::fold_at(std::size_t line) const {
    for (const Fold& f : m_folds)
        if (f.first == line) return f;
    return std::nullopt;
}

bool Folds::is_hidden(std::size_t line) const {
    return std::any_of(m_folds.begin(), m_folds.end(), [&](const Fold& f) { return f.first < line && line <= f.last; });
}

std::size_t Folds::row_count(std::size_t line_count) const {
    std::size_t hidden = 0;
    for (const Fold& f : m_folds) {
        if (f.first + 1 >= line_count) break;
        hidden += std::min(f.last, line_count - 1) - f.first;
    }
    return line_count - hidden;
}

std::size_t Folds::row_of_line(std::size_t line) const {
    std::size_t hidden = 0;
    for (const Fold& f : m_folds) {
        if (f.first >= line) break;
        if (line <= f.last) return f.first - hidden;
        hidden += f.last - f.first;
    }
    return line - hidden;
}

std::size_t Folds::line_of_row(std::size_t row) const {
    std::size_t line = row;
    for (const Fold& f : m_folds) {
        if (f.first >= line) break;
        line += f.last - f.first;
    }
    return line;
}

void Folds::apply(const Change& change) {
    if (change.whole_text) {
        m_folds.clear();
        return;
    }
    for (const Edit& e : change.edits) {
        const std::size_t start = e.start_row();
        const std::size_t old_end = e.old_end_row();
        const std::size_t new_end = e.new_end_row();
        // Called only for lines at or after old_end, so the unsigned subtraction cannot wrap.
        const auto moved = [&](std::size_t line) { return line - old_end + new_end; };
        for (Fold& f : m_folds) {
            if (f.first > old_end) {
                f.first = moved(f.first);
                f.last = moved(f.last);
            } else if (f.first > start) {
                // Its shown line was joined into the edit's first line.
                f.last = f.first;
            } else if (f.last > start && f.last >= old_end) {
                // The fold reaches past the edit: replacing rows 4 to 6 by row 4 alone takes a
                // last of 8 to 6.
                f.last = moved(f.last);
            } else if (f.last > start) {
                f.last = start;
            }
        }
        std::erase_if(m_folds, [](const Fold& f) { return f.last <= f.first; });
    }
}

}  // namespace editor
