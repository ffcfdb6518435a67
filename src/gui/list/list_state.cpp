#include "gui/list/list_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "gui/list/height_tree.h"

namespace gui {
namespace {

// Within this many px of the end counts as at the end: scroll positions are
// floats and the end moves by fractions as estimates give way to heights.
constexpr double kEndTolerance = 0.5;
// Height changes below this are rounding, not a new height.
constexpr float kHeightTolerance = 0.01f;
// The top of the content, whatever the padding: the position before the
// first layout tells the padding.
constexpr ListOffset kTop{0, -std::numeric_limits<float>::infinity()};

// Where a scroll to an item puts it, once Nearest has chosen its edge.
enum class Edge { Top, Center, Bottom };

struct PendingScroll {
    // The end, or an item whose placement depends on its own height and so
    // waits for the layout that measures it.
    bool to_end = false;
    std::size_t index = 0;
    Edge edge = Edge::Top;
    float margin = 0;
};

}  // namespace

struct ListState::Impl {
    ListOptions options;
    HeightTree tree;
    ListOffset anchor = kTop;
    // An anchor offset kept as a share of its item's height until the item is measured again.
    std::optional<float> anchor_fraction;
    std::optional<PendingScroll> pending;
    bool following = false;
    std::optional<ListViewport> viewport;
    // While the first layout leaves the overdraw for the next frame.
    bool overdraw_held = false;
    double overdraw() const { return overdraw_held ? 0.0 : std::max(0.0f, options.overdraw); }
    std::optional<double> drag_content;
    std::function<void(const ListScrollEvent&)> scroll_handler;
    // One per item, new whenever the item is replaced or remeasured.
    std::vector<std::uint64_t> versions;
    std::uint64_t next_version = 0;

    Impl(std::size_t count, const ListOptions& opts)
        : options(opts), tree(count, opts.estimated_item_height), following(opts.follow == ListFollow::End) {
        renew_versions(count);
    }

    void renew_versions(std::size_t count) {
        versions.resize(count);
        for (auto& v : versions) v = ++next_version;
    }

    std::size_t count() const { return tree.size(); }
    double padding_top() const { return viewport ? viewport->padding_top : 0.0; }
    double padding_bottom() const { return viewport ? viewport->padding_bottom : 0.0; }
    double viewport_height() const { return viewport ? std::max(0.0f, viewport->height) : 0.0; }

    double actual_content() const { return padding_top() + tree.total() + padding_bottom(); }
    double scroll_content() const { return drag_content ? *drag_content : actual_content(); }
    double actual_max() const { return std::max(0.0, actual_content() - viewport_height()); }
    double scroll_max() const { return std::max(0.0, scroll_content() - viewport_height()); }

    bool pinned_to_end() const { return following || (pending && pending->to_end); }

    double anchor_offset() const {
        if (anchor_fraction) return static_cast<double>(*anchor_fraction) * tree.height(anchor.item);
        return anchor.offset_in_item;
    }
    double item_top(std::size_t index) const { return padding_top() + tree.offset_of(index); }

    double scroll_top() const {
        double max = actual_max();
        if (pinned_to_end()) return max;
        return std::clamp(item_top(anchor.item) + anchor_offset(), 0.0, max);
    }

    ListOffset anchor_at(double px) const {
        if (count() == 0) return {0, static_cast<float>(px - padding_top())};
        // A position on the boundary of two items belongs to the lower one, at
        // offset 0, even when the sums round a hair apart.
        std::size_t item = std::min(tree.item_ending_after(px - padding_top() + 1e-6), count() - 1);
        return {item, static_cast<float>(px - item_top(item))};
    }

    void set_anchor(const ListOffset& offset) {
        anchor = offset;
        anchor_fraction.reset();
        pending.reset();
    }

    void stop_following() {
        if (!following) return;
        set_anchor(anchor_at(scroll_top()));
        following = false;
    }

    // The offset into item `index` that puts it at `edge` of the viewport.
    double offset_for(std::size_t index, Edge edge, float margin) const {
        double height = tree.height(index);
        double view = viewport_height();
        switch (edge) {
            case Edge::Top:
                return -margin;
            case Edge::Center:
                return height / 2 - view / 2;
            case Edge::Bottom:
                // An item taller than the viewport shows its top.
                if (height + 2.0 * margin > view) return -margin;
                return height + margin - view;
        }
        return 0;
    }

    ItemRange range_between(double from, double to) const {
        double top = padding_top();
        std::size_t start = tree.item_ending_after(from - top);
        std::size_t end = tree.items_starting_before(to - top);
        return {std::min(start, end), end};
    }

    ListLayout placements() const {
        ListLayout out;
        double top = scroll_top();
        double view = viewport_height();
        double overdraw = this->overdraw();
        out.scroll_top = static_cast<float>(top);
        out.content_height = static_cast<float>(actual_content());
        if (count() == 0) return out;
        out.range = range_between(top - overdraw, top + view + overdraw);
        ItemRange visible = range_between(top, top + view);
        out.visible = {std::clamp(visible.start, out.range.start, out.range.end),
                       std::clamp(visible.end, out.range.start, out.range.end)};
        double gap = 0;
        if (options.alignment == ListAlignment::Bottom) gap = std::max(0.0, view - actual_content());
        double y = item_top(out.range.start) - top + gap;
        out.items.reserve(out.range.size());
        for (std::size_t i = out.range.start; i < out.range.end; ++i) {
            float height = tree.height(i);
            if (!(options.skip_empty_items && height == 0 && !tree.needs_measure(i)))
                out.items.push_back({i, static_cast<float>(y), height});
            y += height;
        }
        return out;
    }

    void notify_scrolled() {
        if (!scroll_handler) return;
        // A copy: the handler may replace itself.
        auto handler = scroll_handler;
        ListLayout now = placements();
        handler(ListScrollEvent{now.visible, following});
    }

    // A scroll by the user to `target` px.
    float user_scroll_to(double target) {
        double before = scroll_top();
        double max = actual_max();
        target = std::clamp(target, 0.0, max);
        double moved = target - before;
        if (std::abs(moved) < 1e-4) return 0;
        if (moved < 0) following = false;
        set_anchor(anchor_at(target));
        if (moved > 0 && options.follow == ListFollow::End && target >= max - kEndTolerance) following = true;
        notify_scrolled();
        return static_cast<float>(moved);
    }

    void record(std::size_t index, float height, ListChanges& changes) {
        float before = tree.height(index);
        tree.set_height(index, height);
        ++changes.measured;
        if (std::abs(tree.height(index) - before) > kHeightTolerance) ++changes.resized;
    }
};

ListState::ListState(std::size_t item_count, const ListOptions& options)
    : m_impl(std::make_shared<Impl>(item_count, options)) {}

std::size_t ListState::item_count() const { return m_impl->count(); }
const ListOptions& ListState::options() const { return m_impl->options; }

void ListState::reset(std::size_t item_count) {
    Impl& s = *m_impl;
    s.tree.reset(item_count);
    s.renew_versions(item_count);
    s.set_anchor(kTop);
    s.following = s.options.follow == ListFollow::End;
    s.drag_content.reset();
}

void ListState::splice(ItemRange range, std::size_t new_count) {
    Impl& s = *m_impl;
    std::size_t count = s.count();
    std::size_t start = std::min(range.start, count);
    std::size_t end = std::clamp(range.end, start, count);
    std::size_t removed = end - start;
    std::size_t new_total = count - removed + new_count;
    auto shifted = [&](std::size_t index) { return index - removed + new_count; };

    bool anchor_removed = false;
    if (count > 0) {
        if (s.anchor.item >= end) {
            s.anchor.item = shifted(s.anchor.item);
        } else if (s.anchor.item >= start && s.anchor.item < end) {
            anchor_removed = true;
        }
    }
    if (s.pending && !s.pending->to_end) {
        if (s.pending->index >= end) {
            s.pending->index = shifted(s.pending->index);
        } else if (s.pending->index >= start) {
            s.pending.reset();
        }
    }

    s.tree.splice({start, end}, new_count);
    const auto at =
        s.versions.erase(s.versions.begin() + std::ptrdiff_t(start), s.versions.begin() + std::ptrdiff_t(end));
    std::vector<std::uint64_t> added(new_count);
    for (auto& v : added) v = ++s.next_version;
    s.versions.insert(at, added.begin(), added.end());

    if (anchor_removed) {
        s.anchor_fraction.reset();
        if (start < new_total) {
            s.anchor = {start, 0};
        } else if (new_total > 0) {
            s.anchor = {new_total - 1, s.tree.height(new_total - 1)};
        } else {
            s.anchor = kTop;
        }
    }
}

void ListState::remeasure(ItemRange range, AnchorOffset anchor_offset) {
    Impl& s = *m_impl;
    range.end = std::min(range.end, s.count());
    if (range.empty()) return;
    if (!s.pinned_to_end() && range.contains(s.anchor.item)) {
        double offset = s.anchor_offset();
        double height = s.tree.height(s.anchor.item);
        s.anchor.offset_in_item = static_cast<float>(offset);
        s.anchor_fraction.reset();
        // Only an offset inside the item scales with it; one in the padding above stays in px.
        if (anchor_offset == AnchorOffset::Proportional && offset >= 0 && height > 0) {
            s.anchor_fraction = static_cast<float>(std::clamp(offset / height, 0.0, 1.0));
        }
    }
    s.tree.forget(range);
    for (std::size_t i = range.start; i < range.end; ++i) s.versions[i] = ++s.next_version;
}

std::uint64_t ListState::item_version(std::size_t index) const {
    return index < m_impl->versions.size() ? m_impl->versions[index] : 0;
}

float ListState::item_height(std::size_t index) const { return m_impl->tree.height(index); }
std::optional<float> ListState::measured_height(std::size_t index) const { return m_impl->tree.measured_height(index); }
float ListState::estimated_item_height() const { return m_impl->tree.estimate(); }
float ListState::item_top(std::size_t index) const {
    return static_cast<float>(m_impl->item_top(std::min(index, item_count())));
}

ListChanges ListState::record_heights(std::size_t first, const std::vector<float>& heights) {
    Impl& s = *m_impl;
    ListChanges changes;
    double top_before = s.scroll_top();
    for (std::size_t i = 0; i < heights.size() && first + i < s.count(); ++i) s.record(first + i, heights[i], changes);
    changes.scroll_top_moved = std::abs(s.scroll_top() - top_before) > kHeightTolerance;
    return changes;
}

float ListState::content_height() const { return static_cast<float>(m_impl->scroll_content()); }
float ListState::scroll_top() const { return static_cast<float>(m_impl->scroll_top()); }
float ListState::max_scroll_top() const { return static_cast<float>(m_impl->scroll_max()); }
float ListState::distance_from_end() const {
    return static_cast<float>(std::max(0.0, m_impl->scroll_max() - m_impl->scroll_top()));
}
bool ListState::is_at_end() const { return distance_from_end() <= kEndTolerance; }
ListOffset ListState::scroll_anchor() const { return m_impl->anchor_at(m_impl->scroll_top()); }

void ListState::scroll_to(const ListOffset& offset) {
    Impl& s = *m_impl;
    if (offset.item >= s.count()) {
        scroll_to_end();
        return;
    }
    s.following = false;
    s.set_anchor(offset);
}

void ListState::scroll_to_end() {
    Impl& s = *m_impl;
    s.anchor_fraction.reset();
    s.pending = PendingScroll{.to_end = true};
}

void ListState::scroll_to_item(std::size_t index, ScrollStrategy strategy, float margin) {
    Impl& s = *m_impl;
    if (index >= s.count()) return;
    Edge edge = Edge::Top;
    switch (strategy) {
        case ScrollStrategy::Top:
            edge = Edge::Top;
            break;
        case ScrollStrategy::Center:
            edge = Edge::Center;
            break;
        case ScrollStrategy::Nearest: {
            double top = s.item_top(index) - margin;
            double bottom = s.item_top(index) + s.tree.height(index) + margin;
            double view_top = s.scroll_top();
            double view_bottom = view_top + s.viewport_height();
            if (top >= view_top - kHeightTolerance && bottom <= view_bottom + kHeightTolerance) return;
            edge = top < view_top ? Edge::Top : Edge::Bottom;
            break;
        }
    }
    s.following = false;
    s.set_anchor({index, static_cast<float>(s.offset_for(index, edge, margin))});
    // The item's own height places it at the centre or the bottom; until it
    // is measured that height is a guess, so the layout places it again.
    if (edge != Edge::Top && s.tree.needs_measure(index)) {
        s.pending = PendingScroll{.to_end = false, .index = index, .edge = edge, .margin = margin};
    }
}

float ListState::scroll_by(float delta) {
    if (!std::isfinite(delta) || delta == 0) return 0;
    return m_impl->user_scroll_to(m_impl->scroll_top() + delta);
}

bool ListState::is_following() const { return m_impl->following; }

void ListState::set_following(bool following) {
    if (following) {
        m_impl->following = true;
    } else {
        m_impl->stop_following();
    }
}

ScrollbarMetrics ListState::scrollbar() const {
    const Impl& s = *m_impl;
    return scrollbar_metrics(static_cast<float>(s.scroll_content()), static_cast<float>(s.viewport_height()),
                             static_cast<float>(s.scroll_top()));
}

void ListState::begin_scrollbar_drag() { m_impl->drag_content = m_impl->actual_content(); }

void ListState::drag_scrollbar_to(float fraction) {
    if (!std::isfinite(fraction)) return;
    Impl& s = *m_impl;
    // The thumb at the bottom of its track is the end, however the content grew since the drag began.
    double target =
        fraction >= 1 ? s.actual_max() : std::clamp(static_cast<double>(fraction), 0.0, 1.0) * s.scroll_max();
    s.user_scroll_to(target);
}

void ListState::end_scrollbar_drag() { m_impl->drag_content.reset(); }
bool ListState::is_dragging_scrollbar() const { return m_impl->drag_content.has_value(); }

ListLayout ListState::layout(const ListViewport& viewport, const std::function<float(std::size_t)>& measure) {
    Impl& s = *m_impl;
    double top_before = s.scroll_top();
    bool following_before = s.following;
    ListChanges changes;
    s.overdraw_held = s.options.overdraw_after_first_frame && !s.viewport;

    if (s.viewport && s.viewport->width != viewport.width) {
        // A new width wraps every item anew: the old heights stay as good
        // guesses, and the reading position keeps its share of its item.
        if (!s.pinned_to_end() && !s.pending) {
            s.set_anchor(s.anchor_at(s.scroll_top()));
            double height = s.tree.height(s.anchor.item);
            if (s.anchor.offset_in_item >= 0 && height > 0) {
                s.anchor_fraction = static_cast<float>(std::clamp(s.anchor.offset_in_item / height, 0.0, 1.0));
            }
        }
        s.tree.mark_all_stale();
    }
    s.viewport = viewport;

    auto measure_item = [&](std::size_t index) {
        if (s.tree.needs_measure(index)) s.record(index, measure(index), changes);
    };

    std::size_t count = s.count();
    if (count > 0) {
        double view = s.viewport_height();
        double overdraw = s.overdraw();
        double pad_top = s.padding_top();
        double pad_bottom = s.padding_bottom();

        // Everything below is relative to the top of the anchor's item, so
        // measuring items above it moves nothing on screen.
        std::size_t a = 0;
        double offset = 0;
        if (s.pinned_to_end()) {
            a = count - 1;
            measure_item(a);
            offset = s.tree.height(a) + pad_bottom - view;
        } else if (s.pending) {
            a = s.pending->index;
            measure_item(a);
            offset = s.offset_for(a, s.pending->edge, s.pending->margin);
        } else {
            a = std::min(s.anchor.item, count - 1);
            if (s.anchor_fraction) measure_item(a);
            offset = a == s.anchor.item ? s.anchor_offset() : 0.0;
            if (!std::isfinite(offset)) {
                a = 0;
                offset = -pad_top;
            }
        }

        std::size_t down = a;  // the next item to measure going down
        double down_y = 0;     // its top
        std::size_t up = a;    // the last item measured going up
        double up_y = 0;       // its top
        // Clamping to the content's end moves the viewport up and clamping
        // to its top moves it down, each at most once more; a few rounds settle.
        for (int round = 0; round < 4; ++round) {
            while (down < count && down_y < offset + view + overdraw) {
                measure_item(down);
                down_y += s.tree.height(down);
                ++down;
            }
            if (down == count) offset = std::min(offset, down_y + pad_bottom - view);
            while (up > 0 && up_y > offset - overdraw) {
                --up;
                measure_item(up);
                up_y -= s.tree.height(up);
            }
            if (up == 0) offset = std::max(offset, up_y - pad_top);
            bool below_done = down == count || down_y >= offset + view + overdraw;
            bool above_done = up == 0 || up_y <= offset - overdraw;
            if (below_done && above_done) break;
        }

        s.set_anchor(s.anchor_at(s.item_top(a) + offset));
    } else {
        s.set_anchor(kTop);
    }

    ListLayout out = s.placements();
    // Rounding at the overdraw's edges can leave an item unmeasured; the
    // element lays out every placed item, so it is measured too.
    bool stragglers = false;
    for (const ListItemPlacement& item : out.items) {
        if (s.tree.needs_measure(item.index)) {
            measure_item(item.index);
            stragglers = true;
        }
    }
    if (s.options.follow == ListFollow::End && !s.following && s.actual_max() - s.scroll_top() <= kEndTolerance) {
        s.following = true;
    }
    if (stragglers || s.following != following_before) out = s.placements();
    changes.scroll_top_moved = std::abs(s.scroll_top() - top_before) > kHeightTolerance;
    changes.following_changed = s.following != following_before;
    out.changes = changes;
    out.overdraw_pending = s.overdraw_held && s.options.overdraw > 0;
    return out;
}

ListLayout ListState::placements() const { return m_impl->placements(); }
ItemRange ListState::laid_out_range() const {
    const Impl& s = *m_impl;
    if (!s.viewport || s.count() == 0) return {};
    const double top = s.scroll_top();
    return s.range_between(top - s.overdraw(), top + s.viewport_height() + s.overdraw());
}
std::optional<ListViewport> ListState::last_viewport() const { return m_impl->viewport; }

void ListState::set_scroll_handler(std::function<void(const ListScrollEvent&)> handler) {
    m_impl->scroll_handler = std::move(handler);
}

ScrollbarMetrics scrollbar_metrics(float content, float viewport, float scroll_top) {
    ScrollbarMetrics out;
    if (!(content > 0) || !(viewport > 0)) return out;
    float max = content - viewport;
    out.scrollable = max > static_cast<float>(kEndTolerance);
    out.thumb_size = std::clamp(viewport / content, 0.0f, 1.0f);
    out.scroll_fraction = max > 0 ? std::clamp(scroll_top / max, 0.0f, 1.0f) : 0.0f;
    out.thumb_start = (1 - out.thumb_size) * out.scroll_fraction;
    return out;
}

}  // namespace gui
