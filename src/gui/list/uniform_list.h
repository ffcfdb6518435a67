#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "gui/list/list_types.h"

namespace gui {

// The arithmetic of a list whose items all have one height, so that a list
// of a hundred thousand rows costs only the rows in view.
struct UniformList {
    std::size_t item_count = 0;
    float item_height = 0;
    float viewport_height = 0;
    float padding_top = 0;
    float padding_bottom = 0;

    float content_height() const;
    float max_scroll_top() const;
    float clamp_scroll_top(float scroll_top) const;
    // The item's top in content px (padding included).
    float item_top(std::size_t index) const;
    // The item at content px `y`: 0 above the first, item_count past the last.
    std::size_t item_at(float y) const;
    // The items that intersect the viewport scrolled `scroll_top` px down,
    // widened by `overdraw` px above and below.
    ItemRange visible_range(float scroll_top, float overdraw = 0) const;
    // The scroll top that brings item `index` into view from `scroll_top`;
    // `margin` px are kept between the item and the edge it is brought to
    // (Center ignores it).
    float scroll_top_for_item(std::size_t index, ScrollStrategy strategy, float scroll_top, float margin = 0) const;
    ScrollbarMetrics scrollbar(float scroll_top) const;
};

// Where the rows of a uniform list go in one frame.
struct UniformListFrame {
    UniformList list;
    float scroll_top = 0;
    // The rows to lay out, the overdraw included, and the rows in the viewport.
    ItemRange range;
    ItemRange visible;
    // The top of row `range.start` relative to the viewport's top; row i is
    // (i - range.start) * item_height below it.
    float first_top = 0;
};

// The scroll state of a uniform list, shared by its owner and the element:
// the element learns the row height by laying out one row, so a scroll to an
// item asked before the first layout waits for it. Copies are handles of the
// same state.
//
// How a view uses it: it keeps one `UniformListState`; the element calls
// `layout` in every frame with the item count, the height of a row and its
// viewport, and lays out only the rows of the returned range.
class UniformListState {
public:
    UniformListState();

    bool same_as(const UniformListState& other) const { return m_impl == other.m_impl; }

    float scroll_top() const;
    // The user's scroll, clamped to the content of the last layout; returns the px moved.
    float scroll_by(float delta);
    void scroll_to_item(std::size_t index, ScrollStrategy strategy, float margin = 0);
    // Scrolls to `fraction` (0..1) of the scroll range, as the user drags the scrollbar.
    void drag_scrollbar_to(float fraction);
    ScrollbarMetrics scrollbar() const;

    // Applies a waiting scroll to an item, clamps the scroll position to the
    // content, and returns the rows of the frame.
    UniformListFrame layout(const UniformList& list, float overdraw = 0);
    std::optional<UniformList> last_layout() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace gui
