/*
 * Keeps the selections sorted, disjoint and at least one in number. The operations here first
 * change m_items and, where needed, m_primary, and then call normalize, which rebuilds both. Until
 * that call the items may overlap, and m_primary still counts in their unsorted order.
 */
#include "editor/selection.h"

#include <algorithm>
#include <numeric>

namespace editor {

Selections::Selections() : m_items{Selection::cursor(0)} {}

Selections::Selections(Selection selection) : m_items{selection} {}

Selections::Selections(std::vector<Selection> selections, std::size_t primary) : m_items(std::move(selections)) {
    // Must come before the next line: with no items, size() - 1 would wrap around.
    if (m_items.empty()) m_items.push_back(Selection::cursor(0));
    m_primary = std::min(primary, m_items.size() - 1);
    normalize();
}

void Selections::add(Selection selection) {
    m_items.push_back(selection);
    m_primary = m_items.size() - 1;
    normalize();
}

void Selections::clamp(std::size_t length) {
    for (Selection& s : m_items) {
        s.anchor = std::min(s.anchor, length);
        s.head = std::min(s.head, length);
    }
    normalize();
}

void Selections::normalize() {
    std::vector<std::size_t> order(m_items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts indices, not items, so that the loop below can recognise the primary by its old index.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Selection& x = m_items[a];
        const Selection& y = m_items[b];
        return x.start() != y.start() ? x.start() < y.start() : x.end() < y.end();
    });
    std::vector<Selection> merged;
    merged.reserve(m_items.size());
    std::size_t primary = 0;
    for (const std::size_t index : order) {
        const Selection& next = m_items[index];
        if (!merged.empty() && next.start() <= merged.back().end()) {
            Selection& kept = merged.back();
            const std::size_t start = kept.start();
            const std::size_t end = std::max(kept.end(), next.end());
            // Direction and goal are copied out before kept is overwritten, since this reference
            // may point at kept itself.
            const Selection& direction = kept.empty() ? next : kept;
            const bool reversed = direction.reversed();
            const auto goal = direction.goal;
            kept = reversed ? Selection{end, start, goal} : Selection{start, end, goal};
        } else {
            merged.push_back(next);
        }
        // A primary that is merged away becomes the selection that absorbed it.
        if (index == m_primary) primary = merged.size() - 1;
    }
    m_items = std::move(merged);
    m_primary = primary;
}

}  // namespace editor
