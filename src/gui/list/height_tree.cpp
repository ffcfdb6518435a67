/*
 * Keeps each item's height and kind in flat arrays and mirrors them in two Fenwick arrays that
 * answer prefix queries. A single changed height is patched into the nodes that cover it, while a
 * change in the number of items appends nodes at the tail or rebuilds them all. The queries
 * multiply in the current estimate as they read a node, so a new estimate touches no node. The
 * count of empty items must move together with heights and kinds, because the estimate's divisor
 * is derived from it.
 */
#include "gui/list/height_tree.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace gui {
namespace {

// Adding 1 to the complement negates an unsigned value, so 12 (binary 1100) gives 4: node 12
// covers the four items 8 to 11. Zero gives 0, which would stall a loop that steps by it, so node
// numbers start at 1.
std::size_t low_bit(std::size_t k) { return k & (~k + 1); }

// One NaN or infinity would stay in the sums for good, and a negative height would break the
// rising prefix sums that the searches rely on.
float sane_height(float height) { return std::isfinite(height) && height > 0 ? height : 0.0f; }

}  // namespace

HeightTree::HeightTree(std::size_t count, float fallback_estimate) : m_estimate(sane_height(fallback_estimate)) {
    reset(count);
}

float HeightTree::height(std::size_t index) const {
    if (index >= size()) return 0;
    return m_kinds[index] == Kind::Unmeasured ? m_estimate : m_heights[index];
}

std::optional<float> HeightTree::measured_height(std::size_t index) const {
    if (index >= size() || m_kinds[index] == Kind::Unmeasured) return std::nullopt;
    return m_heights[index];
}

bool HeightTree::needs_measure(std::size_t index) const { return index < size() && m_kinds[index] != Kind::Measured; }

void HeightTree::set_height(std::size_t index, float height) {
    if (index >= size()) return;
    height = sane_height(height);
    if (m_kinds[index] == Kind::Unmeasured) {
        add(index, height, -1);
    } else {
        // Only the difference goes into the tree: an item going from 30 to 50 adds 20 to each
        // covering node. The old height is needed here and for the empty count, so it is
        // overwritten only afterwards.
        add(index, static_cast<double>(height) - m_heights[index], 0);
        if (m_heights[index] == 0) --m_empty;
    }
    if (height == 0) ++m_empty;
    m_heights[index] = height;
    m_kinds[index] = Kind::Measured;
    refresh_estimate();
}

void HeightTree::forget(ItemRange range) {
    range.end = std::min(range.end, size());
    if (range.empty()) return;
    // Point updates cost O(log n) each; past a few hundred a linear rebuild is cheaper.
    bool rebuild_after = range.size() > 256;
    for (std::size_t i = range.start; i < range.end; ++i) {
        if (m_kinds[i] == Kind::Unmeasured) continue;
        // Skipped before a rebuild, which recomputes every node from the flat arrays.
        if (!rebuild_after) add(i, -static_cast<double>(m_heights[i]), 1);
        if (m_heights[i] == 0) --m_empty;
        m_kinds[i] = Kind::Unmeasured;
        m_heights[i] = 0;
    }
    if (rebuild_after) rebuild();
    refresh_estimate();
}

void HeightTree::mark_all_stale() { std::replace(m_kinds.begin(), m_kinds.end(), Kind::Measured, Kind::Stale); }

void HeightTree::splice(ItemRange range, std::size_t count) {
    std::size_t start = std::min(range.start, size());
    std::size_t end = std::clamp(range.end, start, size());
    if (end == size()) {
        // A change at the tail, the streaming case: the nodes below `start`
        // cover only items below it, so truncating and appending keeps them.
        for (std::size_t i = start; i < size(); ++i) {
            // The empty count must drop while the removed heights can still be read.
            if (m_kinds[i] != Kind::Unmeasured && m_heights[i] == 0) --m_empty;
        }
        m_heights.resize(start);
        m_kinds.resize(start);
        // One slot more than there are items, since slot 0 is unused.
        m_sums.resize(start + 1);
        m_unmeasured.resize(start + 1);
        for (std::size_t i = 0; i < count; ++i) append(0, Kind::Unmeasured);
    } else {
        auto first = static_cast<std::ptrdiff_t>(start);
        auto last = static_cast<std::ptrdiff_t>(end);
        m_heights.erase(m_heights.begin() + first, m_heights.begin() + last);
        m_kinds.erase(m_kinds.begin() + first, m_kinds.begin() + last);
        m_heights.insert(m_heights.begin() + first, count, 0.0f);
        m_kinds.insert(m_kinds.begin() + first, count, Kind::Unmeasured);
        // Later items have moved to other indices, so nodes from here on no longer cover the same
        // items.
        rebuild();
    }
    refresh_estimate();
}

void HeightTree::reset(std::size_t count) {
    m_heights.assign(count, 0.0f);
    m_kinds.assign(count, Kind::Unmeasured);
    rebuild();
}

double HeightTree::offset_of(std::size_t index) const {
    // Summed from the largest node down, in the order the searches below
    // add them, so that an item's own offset finds that item exactly.
    index = std::min(index, size());
    double sum = 0;
    std::size_t pos = 0;
    // Index 13 (binary 1101) adds nodes 8, 12 and 13, which cover items 0 to 7, 8 to 11 and 12.
    for (std::size_t step = std::bit_floor(index); step > 0; step >>= 1) {
        if (index & step) {
            pos += step;
            sum += node(pos);
        }
    }
    return sum;
}

std::size_t HeightTree::item_ending_after(double y) const {
    std::size_t n = size();
    if (n == 0 || y < 0) return 0;
    std::size_t pos = 0;
    double acc = 0;
    for (std::size_t step = std::bit_floor(n); step > 0; step >>= 1) {
        // Equality moves on, so a boundary belongs to the lower item and empty items there are
        // passed: heights 10, 20, 30 with y = 10 give item 1.
        if (pos + step <= n && acc + node(pos + step) <= y) {
            pos += step;
            acc += node(pos);
        }
    }
    return pos;
}

std::size_t HeightTree::items_starting_before(double y) const {
    std::size_t n = size();
    if (n == 0 || y <= 0) return 0;
    std::size_t pos = 0;
    double acc = 0;
    for (std::size_t step = std::bit_floor(n); step > 0; step >>= 1) {
        if (pos + step <= n && acc + node(pos + step) < y) {
            pos += step;
            acc += node(pos);
        }
    }
    // The strict comparison leaves pos items ending above y, and the next one starts above it too.
    // Heights 10, 20, 30 give 1 for y = 10; past the end the cap keeps the result at 3.
    return std::min(pos + 1, n);
}

void HeightTree::add(std::size_t index, double height, std::int64_t unmeasured) {
    // Climbs through the nodes covering the item: index 4 in a list of eight updates nodes 5, 6
    // and 8.
    for (std::size_t k = index + 1; k < m_sums.size(); k += low_bit(k)) {
        m_sums[k] += height;
        m_unmeasured[k] = static_cast<std::uint32_t>(static_cast<std::int64_t>(m_unmeasured[k]) + unmeasured);
    }
}

void HeightTree::append(float height, Kind kind) {
    m_heights.push_back(height);
    m_kinds.push_back(kind);
    std::size_t k = m_heights.size();
    double sum = kind == Kind::Unmeasured ? 0.0 : height;
    std::uint32_t unmeasured = kind == Kind::Unmeasured ? 1 : 0;
    // Node k covers the items after k - low_bit(k); its children are already built.
    for (std::size_t j = k - 1; j > k - low_bit(k); j -= low_bit(j)) {
        sum += m_sums[j];
        unmeasured += m_unmeasured[j];
    }
    m_sums.push_back(sum);
    m_unmeasured.push_back(unmeasured);
}

void HeightTree::rebuild() {
    std::size_t n = size();
    m_sums.assign(n + 1, 0.0);
    m_unmeasured.assign(n + 1, 0);
    m_empty = 0;
    for (std::size_t k = 1; k <= n; ++k) {
        if (m_kinds[k - 1] == Kind::Unmeasured) {
            m_unmeasured[k] += 1;
        } else {
            m_sums[k] += m_heights[k - 1];
            if (m_heights[k - 1] == 0) ++m_empty;
        }
        // Children have lower numbers than their parent, so node k is complete when it is passed
        // up, and the whole build is linear.
        std::size_t parent = k + low_bit(k);
        if (parent <= n) {
            m_sums[parent] += m_sums[k];
            m_unmeasured[parent] += m_unmeasured[k];
        }
    }
}

void HeightTree::refresh_estimate() {
    double measured_sum = 0;
    std::size_t unmeasured = 0;
    for (std::size_t k = size(); k > 0; k -= low_bit(k)) {
        measured_sum += m_sums[k];
        unmeasured += m_unmeasured[k];
    }
    // Stale heights still count here. Five items with two unmeasured, one empty and a sum of 80
    // leave two, for an estimate of 40.
    std::size_t measured = size() - unmeasured - m_empty;
    // With nothing measured the last mean stays: after every height is
    // forgotten it is a better guess than the fallback.
    if (measured > 0) m_estimate = static_cast<float>(measured_sum / static_cast<double>(measured));
}

}  // namespace gui
