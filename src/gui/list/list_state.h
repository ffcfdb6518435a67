#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/list/list_types.h"

namespace gui {

enum class ListAlignment {
    // Items stack from the top; a short list leaves space below.
    Top,
    // Items stack from the bottom; a short list leaves space above.
    Bottom,
};

enum class ListFollow {
    // The list never follows its end by itself.
    None,
    // The list starts following its end, stops when the user scrolls up
    // or it is moved to an item, and follows again once it is at the end.
    End,
};

struct ListOptions {
    ListAlignment alignment = ListAlignment::Top;
    ListFollow follow = ListFollow::None;
    // Px laid out above and below the viewport, so that a short scroll finds its rows ready.
    float overdraw = 0;
    // What an item counts with until something is measured.
    float estimated_item_height = 24;
    // The first layout lays out only what is in view and leaves the
    // overdraw to the next frame, so that a long list is shown sooner.
    bool overdraw_after_first_frame = false;
    // An item measured at no height is left out of the placements, so it is
    // neither drawn nor laid out again until it is replaced or remeasured:
    // for lists whose items change only through `splice` and `remeasure`,
    // where many thousands of folded items would otherwise be drawn at
    // every frame.
    bool skip_empty_items = false;
};

struct ListOffset {
    std::size_t item = 0;
    // Px of the item above the viewport's top; negative in the top padding.
    float offset_in_item = 0;

    bool operator==(const ListOffset&) const = default;
};

struct ListViewport {
    float width = 0;
    float height = 0;
    // Space inside the list before its first and after its last item.
    float padding_top = 0;
    float padding_bottom = 0;

    bool operator==(const ListViewport&) const = default;
};

struct ListItemPlacement {
    std::size_t index = 0;
    // Relative to the viewport's top, negative above it.
    float top = 0;
    float height = 0;

    bool operator==(const ListItemPlacement&) const = default;
};

// What a layout or a report of heights changed, so that the owner knows
// whether anything drawn from the state (the scrollbar, a jump control)
// needs drawing again.
struct ListChanges {
    std::size_t measured = 0;
    // Measured items whose height differs from the one they counted with.
    std::size_t resized = 0;
    bool scroll_top_moved = false;
    bool following_changed = false;

    bool any() const { return resized > 0 || scroll_top_moved || following_changed; }
};

struct ListLayout {
    // The items to lay out, the overdraw included.
    ItemRange range;
    // The items that intersect the viewport.
    ItemRange visible;
    // One placement per item of `range`, in order (but for items measured
    // at no height, with `ListOptions::skip_empty_items`).
    std::vector<ListItemPlacement> items;
    float scroll_top = 0;
    float content_height = 0;
    ListChanges changes;
    // The overdraw was left for the next frame.
    bool overdraw_pending = false;
};

struct ListScrollEvent {
    ItemRange visible;
    bool following = false;
};

// The scroll state of a list of items of different heights, shared by the
// model that owns the items and the list element that draws them.
//
// How a view uses it: the model makes one `ListState` with its item count
// and keeps it; every change of its items goes through `splice` (added,
// removed or replaced items) or `remeasure` (items whose content changed
// height). The view hands the state to the list element in every render.
// In each frame the element calls `layout` with its viewport and a callback
// that lays out item i at the viewport's width and returns its height; the
// callback runs only for items that are not measured yet (or forgot their
// height) and lie in view or within the overdraw. The element then places
// the rows of `ListLayout::items` and paints them; a row drawn again at
// another height than measured (a picture loaded since) is recorded with
// `record_heights` and the rows are placed again. Wheel events go to
// `scroll_by`, scrollbar drags to the `*_scrollbar_*` calls, and program
// moves to `scroll_to` and `scroll_to_item`; the scroll handler hears of
// the user's scrolls.
//
// The scroll position is an anchor, an item and a px offset into it, not a
// px offset from the top: an item above the anchor that is measured, grows
// or is inserted changes the content's height but not what is on screen.
//
// Copies are handles of the same list. Everything runs on the UI thread.
class ListState {
public:
    explicit ListState(std::size_t item_count = 0, const ListOptions& options = {});

    bool same_as(const ListState& other) const { return m_impl == other.m_impl; }

    std::size_t item_count() const;
    const ListOptions& options() const;

    // --- Items ---

    // Replaces every item by `item_count` unmeasured ones, scrolled to the
    // top (to the end, following, when the list follows its end).
    void reset(std::size_t item_count);
    // Replaces the items of `range` by `new_count` unmeasured items; the
    // range is clamped to the list. What is on screen stays: an anchor
    // after the range moves with its item, and an anchor inside it moves to
    // the first item after the removed ones (or to the end of the last).
    void splice(ItemRange range, std::size_t new_count);
    // The items of `range` keep their place but forget their heights, and
    // are measured again when laid out. With `Proportional`, an anchor in
    // the range keeps its offset as a share of its item's new height.
    enum class AnchorOffset { Pixels, Proportional };
    void remeasure(ItemRange range, AnchorOffset anchor_offset = AnchorOffset::Pixels);
    // Changes whenever the item is replaced (`splice`, `reset`) or
    // remeasured: the list element draws an item again only then, when the
    // view that draws the list renders again, or when element state that
    // the item's drawing uses changes.
    std::uint64_t item_version(std::size_t index) const;

    // The height item `index` counts with: measured, or the estimate.
    float item_height(std::size_t index) const;
    std::optional<float> measured_height(std::size_t index) const;
    float estimated_item_height() const;
    // The item's top in content px (padding included).
    float item_top(std::size_t index) const;
    // Records heights measured outside `layout`, for items from `first` on.
    ListChanges record_heights(std::size_t first, const std::vector<float>& heights);

    // --- Scroll position ---

    // The content's height: padding plus every item's height. While the
    // scrollbar is dragged, the height when the drag began, so the thumb
    // stays under the pointer as estimates give way to measurements.
    float content_height() const;
    // Px from the content's top to the viewport's top.
    float scroll_top() const;
    float max_scroll_top() const;
    float distance_from_end() const;
    bool is_at_end() const;
    // The scroll position as the item at the viewport's top and the px of it above the viewport.
    ListOffset scroll_anchor() const;

    // Puts the item's `offset_in_item` px at the viewport's top (as far as
    // the content allows); an item at or past the end means the end. A move
    // to an item stops following.
    void scroll_to(const ListOffset& offset);
    void scroll_to_end();
    // Brings an item into view; `margin` px are kept between the item and
    // the edge it is brought to (Center ignores it). Indexes past the end do
    // nothing; a move stops following.
    void scroll_to_item(std::size_t index, ScrollStrategy strategy, float margin = 0);
    // The user's scroll (wheel, touchpad, keys) by `delta` px, clamped to the
    // content; returns the px actually moved, so an unmoved list can pass the
    // wheel on. A move up stops following; with `ListFollow::End`, reaching
    // the end resumes it. Calls the scroll handler when it moved.
    float scroll_by(float delta);

    bool is_following() const;
    // Following keeps the viewport's bottom at the content's end as items
    // grow or are added.
    void set_following(bool following);

    // --- Scrollbar ---

    ScrollbarMetrics scrollbar() const;
    void begin_scrollbar_drag();
    // Scrolls to `fraction` (0..1) of the scroll range, as the user drags.
    void drag_scrollbar_to(float fraction);
    void end_scrollbar_drag();
    bool is_dragging_scrollbar() const;

    // --- Layout ---

    // Lays the list out for a viewport, calling `measure(i)` for each item
    // that needs a height and lies in the viewport or its overdraw, and
    // returns where each of those items goes.
    ListLayout layout(const ListViewport& viewport, const std::function<float(std::size_t)>& measure);
    // The placement of the items in view with the heights known now, for
    // the viewport of the last layout; measures nothing.
    ListLayout placements() const;
    // The items the last viewport lays out, the overdraw included, with the
    // heights known now; none before the first layout.
    ItemRange laid_out_range() const;
    // The viewport of the last layout; none before the first.
    std::optional<ListViewport> last_viewport() const;

    // One callback for every scroll by the user, called once the state is
    // consistent again (so it may read the state).
    void set_scroll_handler(std::function<void(const ListScrollEvent&)> handler);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace gui
