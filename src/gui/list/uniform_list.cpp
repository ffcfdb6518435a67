/*
 * Turns a scroll offset into the half-open range of rows to lay out, by division instead of by
 * walking the rows, and keeps that offset between frames. The UniformList methods are pure;
 * UniformListState calls them on the list saved by its last layout. Until a layout has run, user
 * scrolls are ignored and a scroll to an item waits. Each change of the offset is clamped, so it
 * stays inside the last list's scroll range.
 */
#include "gui/list/uniform_list.h"

#include <algorithm>
#include <cmath>

namespace gui {
namespace {

// Maps NaN, infinities and negatives to 0, so callers need to test only for a zero height before
// they divide.
float positive(float value) { return std::isfinite(value) && value > 0 ? value : 0.0f; }

struct PendingItem {
    std::size_t index = 0;
    ScrollStrategy strategy = ScrollStrategy::Top;
    float margin = 0;
};

}  // namespace

float UniformList::content_height() const {
    return padding_top + static_cast<float>(item_count) * positive(item_height) + padding_bottom;
}

float UniformList::max_scroll_top() const { return std::max(0.0f, content_height() - positive(viewport_height)); }

float UniformList::clamp_scroll_top(float scroll_top) const {
    // std::clamp would pass NaN through. Infinity goes to the top as well, not to the end.
    if (!std::isfinite(scroll_top)) return 0;
    return std::clamp(scroll_top, 0.0f, max_scroll_top());
}

float UniformList::item_top(std::size_t index) const {
    return padding_top + static_cast<float>(std::min(index, item_count)) * positive(item_height);
}

std::size_t UniformList::item_at(float y) const {
    float height = positive(item_height);
    float inside = y - padding_top;
    // Written as a negation so that a NaN `y` also gives 0.
    if (!(inside > 0) || height == 0) return 0;
    double index = std::floor(static_cast<double>(inside) / height);
    // The comparison comes before the cast because converting a double too large for size_t is
    // undefined.
    return index >= static_cast<double>(item_count) ? item_count : static_cast<std::size_t>(index);
}

ItemRange UniformList::visible_range(float scroll_top, float overdraw) const {
    float height = positive(item_height);
    if (item_count == 0 || height == 0) return {};
    overdraw = positive(overdraw);
    float from = scroll_top - overdraw;
    float to = scroll_top + positive(viewport_height) + overdraw;
    std::size_t start = item_at(from);
    // The rows whose top lies above `to`.
    double inside = static_cast<double>(to) - padding_top;
    std::size_t end = 0;
    if (inside > 0) {
        // Rounding up leaves out a row that starts exactly at `to`: scrolled to 204, (304 - 4) /
        // 20 = 15 and row 15 is out; scrolled to 214, 15.5 becomes 16 and row 15 is in.
        double rows = std::ceil(inside / height);
        end = rows >= static_cast<double>(item_count) ? item_count : static_cast<std::size_t>(rows);
    }
    // `layout` uses both ends as std::clamp bounds, which must not be reversed.
    return {std::min(start, end), end};
}

float UniformList::scroll_top_for_item(std::size_t index, ScrollStrategy strategy, float scroll_top,
                                       float margin) const {
    if (index >= item_count) return clamp_scroll_top(scroll_top);
    float height = positive(item_height);
    float view = positive(viewport_height);
    float top = item_top(index);
    float target = scroll_top;
    switch (strategy) {
        case ScrollStrategy::Top:
            target = top - margin;
            break;
        case ScrollStrategy::Center:
            target = top + height / 2 - view / 2;
            break;
        case ScrollStrategy::Nearest:
            // An item that is taller than the view with its margins is aligned by its top, since
            // aligning the bottom would cut off its start or its margin. An item already in view
            // matches neither branch and leaves the offset alone.
            if (top - margin < scroll_top || height + 2 * margin > view) {
                target = top - margin;
            } else if (top + height + margin > scroll_top + view) {
                target = top + height + margin - view;
            }
            break;
    }
    return clamp_scroll_top(target);
}

ScrollbarMetrics UniformList::scrollbar(float scroll_top) const {
    return scrollbar_metrics(content_height(), positive(viewport_height), clamp_scroll_top(scroll_top));
}

struct UniformListState::Impl {
    float scroll_top = 0;
    std::optional<UniformList> last;
    std::optional<PendingItem> pending;
};

UniformListState::UniformListState() : m_impl(std::make_shared<Impl>()) {}

float UniformListState::scroll_top() const { return m_impl->scroll_top; }

float UniformListState::scroll_by(float delta) {
    Impl& s = *m_impl;
    if (!std::isfinite(delta) || !s.last) return 0;
    float before = s.scroll_top;
    s.scroll_top = s.last->clamp_scroll_top(before + delta);
    // The user's scroll cancels a waiting scroll to an item, which would otherwise make the list
    // jump in a later layout.
    s.pending.reset();
    return s.scroll_top - before;
}

void UniformListState::scroll_to_item(std::size_t index, ScrollStrategy strategy, float margin) {
    Impl& s = *m_impl;
    // An index past the last layout's count waits too, as the next layout may bring more rows.
    if (s.last && s.last->item_height > 0 && index < s.last->item_count) {
        s.scroll_top = s.last->scroll_top_for_item(index, strategy, s.scroll_top, margin);
        s.pending.reset();
    } else {
        s.pending = PendingItem{index, strategy, margin};
    }
}

void UniformListState::drag_scrollbar_to(float fraction) {
    Impl& s = *m_impl;
    if (!std::isfinite(fraction) || !s.last) return;
    s.scroll_top = s.last->clamp_scroll_top(std::clamp(fraction, 0.0f, 1.0f) * s.last->max_scroll_top());
    s.pending.reset();
}

ScrollbarMetrics UniformListState::scrollbar() const {
    const Impl& s = *m_impl;
    return s.last ? s.last->scrollbar(s.scroll_top) : ScrollbarMetrics{};
}

UniformListFrame UniformListState::layout(const UniformList& list, float overdraw) {
    Impl& s = *m_impl;
    s.last = list;
    // A scroll to an item waits only for the row height, not for the item.
    if (s.pending && list.item_height > 0) {
        // Once the height is known, an index still out of range is dropped, not kept for later
        // frames.
        if (s.pending->index < list.item_count) {
            s.scroll_top =
                list.scroll_top_for_item(s.pending->index, s.pending->strategy, s.scroll_top, s.pending->margin);
        }
        s.pending.reset();
    }
    // Needed without a waiting scroll too: when 1000 rows shrink to 50, an offset of 2004 comes
    // down to 908.
    s.scroll_top = list.clamp_scroll_top(s.scroll_top);
    UniformListFrame frame;
    frame.list = list;
    frame.scroll_top = s.scroll_top;
    frame.range = list.visible_range(s.scroll_top, overdraw);
    ItemRange visible = list.visible_range(s.scroll_top);
    frame.visible = {std::clamp(visible.start, frame.range.start, frame.range.end),
                     std::clamp(visible.end, frame.range.start, frame.range.end)};
    frame.first_top = list.item_top(frame.range.start) - s.scroll_top;
    return frame;
}

std::optional<UniformList> UniformListState::last_layout() const { return m_impl->last; }

}  // namespace gui
