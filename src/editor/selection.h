#pragma once

// Selections over a text, as byte offsets. A selection runs from its anchor
// (where it was started) to its head (where the cursor is); an empty one is
// a cursor. The goal is the character column that vertical moves aim at, kept
// while the cursor passes shorter lines.

#include <cstddef>
#include <optional>
#include <vector>

namespace editor {

// A byte range [begin, end).
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t length() const { return end - begin; }
    bool empty() const { return begin == end; }
    friend bool operator==(const Range&, const Range&) = default;
};

struct Selection {
    std::size_t anchor = 0;
    std::size_t head = 0;
    std::optional<std::size_t> goal;

    static Selection cursor(std::size_t at) { return {at, at, std::nullopt}; }
    // From `begin` to `end`, the cursor at `end`.
    static Selection span(std::size_t begin, std::size_t end) { return {begin, end, std::nullopt}; }

    std::size_t start() const { return anchor < head ? anchor : head; }
    std::size_t end() const { return anchor < head ? head : anchor; }
    Range range() const { return {start(), end()}; }
    bool empty() const { return anchor == head; }
    // The head lies before the anchor.
    bool reversed() const { return head < anchor; }
    friend bool operator==(const Selection&, const Selection&) = default;
};

// One or more selections, sorted by position, never overlapping or touching:
// two that overlap or touch are merged into one (keeping the direction of
// the earlier one, unless it is an empty cursor). There is always at least
// one. One of them is the primary: the one the view scrolls to.
class Selections {
public:
    // A single cursor at the text's start.
    Selections();
    explicit Selections(Selection selection);
    // Sorted and merged; `primary` indexes `selections` as given (clamped).
    Selections(std::vector<Selection> selections, std::size_t primary);

    std::size_t size() const { return m_items.size(); }
    const Selection& operator[](std::size_t index) const { return m_items[index]; }
    const Selection& primary() const { return m_items[m_primary]; }
    std::size_t primary_index() const { return m_primary; }
    const std::vector<Selection>& all() const { return m_items; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    // Adds a selection and makes it the primary.
    void add(Selection selection);
    // Changes every selection through `fn` and merges again.
    template <class F>
    void transform(F&& fn) {
        for (Selection& s : m_items) s = fn(s);
        normalize();
    }
    // Keeps every offset within [0, length].
    void clamp(std::size_t length);

    friend bool operator==(const Selections&, const Selections&) = default;

private:
    void normalize();
    std::vector<Selection> m_items;
    std::size_t m_primary = 0;
};

}  // namespace editor
