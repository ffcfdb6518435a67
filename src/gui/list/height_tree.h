#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gui/list/list_types.h"

namespace gui {

// The heights of a list's items in a Fenwick tree, so that the offset of an
// item and the item at an offset cost O(log n) however long the list is.
//
// Items not measured yet count with an estimate: the mean of the measured
// heights above zero (or the given fallback while there are none). Empty
// items are left out because a list of hidden rows would otherwise estimate
// 0 px, and every unmeasured item would seem to fit in view at once. The tree keeps
// measured heights and the number of unmeasured items apart, so a change of
// the estimate costs nothing: a node's value is its measured sum plus its
// unmeasured count times the estimate.
//
// A stale item keeps the height it had, which still counts, but asks to be
// measured again; a change of the list's width makes every item stale.
class HeightTree {
public:
    explicit HeightTree(std::size_t count = 0, float fallback_estimate = 24);

    std::size_t size() const { return m_heights.size(); }
    float estimate() const { return m_estimate; }

    // The height the item counts with: measured, stale or estimated.
    float height(std::size_t index) const;
    std::optional<float> measured_height(std::size_t index) const;
    bool needs_measure(std::size_t index) const;

    // Sets a measured height; negative and non-finite heights count as 0.
    void set_height(std::size_t index, float height);
    // The items lose their heights and count with the estimate again.
    void forget(ItemRange range);
    // Every measured item keeps its height but asks to be measured again.
    void mark_all_stale();

    // Replaces the items of `range` (clamped to the list) by `count` unmeasured items.
    void splice(ItemRange range, std::size_t count);
    void reset(std::size_t count);

    // The summed height of the items before `index` (at most size()).
    double offset_of(std::size_t index) const;
    double total() const { return offset_of(size()); }

    // The first item whose bottom lies below `y`: the item that contains
    // `y`, size() when `y` is at or past the end.
    std::size_t item_ending_after(double y) const;
    // The number of items whose top lies above `y`.
    std::size_t items_starting_before(double y) const;

private:
    enum class Kind : std::uint8_t { Unmeasured, Measured, Stale };

    double node(std::size_t k) const { return m_sums[k] + m_unmeasured[k] * static_cast<double>(m_estimate); }
    void add(std::size_t index, double height, std::int64_t unmeasured);
    void append(float height, Kind kind);
    void rebuild();
    void refresh_estimate();

    std::vector<float> m_heights;
    std::vector<Kind> m_kinds;
    // 1-based Fenwick arrays: measured sums, and counts of unmeasured items.
    std::vector<double> m_sums;
    std::vector<std::uint32_t> m_unmeasured;
    // Measured items of height 0, left out of the estimate.
    std::size_t m_empty = 0;
    float m_estimate;
};

}  // namespace gui
