#pragma once

#include <cstddef>

namespace gui {

// A half-open range of item indexes, start..end.
struct ItemRange {
    std::size_t start = 0;
    std::size_t end = 0;

    bool empty() const { return end <= start; }
    std::size_t size() const { return empty() ? 0 : end - start; }
    bool contains(std::size_t index) const { return index >= start && index < end; }
    bool operator==(const ItemRange&) const = default;
};

// Where scrolling to an item puts it in the viewport.
enum class ScrollStrategy {
    // The item's top at the viewport's top.
    Top,
    // The item's middle at the viewport's middle.
    Center,
    // No move when the item is fully visible; otherwise the least move that
    // shows it, its top first when it is taller than the viewport.
    Nearest,
};

// What a scrollbar draws, as fractions of its track.
struct ScrollbarMetrics {
    // False when the content fits in the viewport and there is nothing to scroll.
    bool scrollable = false;
    // The thumb's length: the viewport's share of the content, 0..1.
    float thumb_size = 1;
    // The thumb's start: (1 - thumb_size) * scroll_fraction, 0..1.
    float thumb_start = 0;
    // How far down the content the view is: 0 at the top, 1 at the end.
    float scroll_fraction = 0;
};

// Scrollbar metrics for a viewport of `viewport` px over `content` px scrolled `scroll_top` px down.
ScrollbarMetrics scrollbar_metrics(float content, float viewport, float scroll_top);

}  // namespace gui
