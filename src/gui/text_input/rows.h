#pragma once

#include <cstddef>

namespace gui {

// How many rows a text area shows: as many as its laid-out lines, but no
// fewer than `min` and no more than `max`; past `max` it scrolls. A minimum
// of 0 counts as 1, and a maximum below the minimum is the minimum.
struct RowLimits {
    std::size_t min = 1;
    std::size_t max = 1;
};

struct VisibleRows {
    std::size_t rows = 1;
    bool scrolls = false;
    friend bool operator==(const VisibleRows&, const VisibleRows&) = default;
};

constexpr VisibleRows visible_rows(RowLimits limits, std::size_t line_count) {
    const std::size_t min = limits.min == 0 ? 1 : limits.min;
    const std::size_t max = limits.max < min ? min : limits.max;
    const std::size_t lines = line_count == 0 ? 1 : line_count;
    const std::size_t rows = lines < min ? min : (lines > max ? max : lines);
    return {rows, lines > max};
}

}  // namespace gui
