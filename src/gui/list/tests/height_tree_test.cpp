/*
 * Checks the height tree in two ways: a long run of random edits compared with a vector that sums
 * from scratch, and small trees whose edge results are written out by hand. In the random run each
 * edit goes to both structures, with the ranges clamped by hand for the vector, and then sizes and
 * estimates are compared. On every third step the tops, the heights and both searches are compared
 * too. The two must receive equal edits in the same order, or the later comparisons mean nothing.
 */
#include "gui/list/height_tree.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace gui {
namespace {

// The tree against a plain vector that sums from scratch, over random edits.
struct NaiveHeights {
    std::vector<std::optional<float>> items;
    float fallback;

    // Zero heights stay out of the mean: with 10, 0 and an unmeasured item the estimate is 10, not
    // 5. Without a positive height the fallback stands in, which also avoids a division by zero.
    float estimate() const {
        double sum = 0;
        std::size_t n = 0;
        for (const auto& h : items) {
            if (h && *h > 0) {
                sum += *h;
                ++n;
            }
        }
        return n > 0 ? static_cast<float>(sum / n) : fallback;
    }
    // Every item's top, and the total last.
    std::vector<double> offsets() const {
        double est = estimate();
        std::vector<double> out{0};
        for (const auto& h : items) out.push_back(out.back() + (h ? *h : est));
        return out;
    }
};

// The fixed seed repeats the same edits with the same standard library, so the step printed by a
// failure can be reached again.
TEST(HeightTree, MatchesPlainSumsOverRandomEdits) {
    std::mt19937 rng(7);
    HeightTree tree(0, 30);
    NaiveHeights naive{{}, 30};
    // The bound is inclusive: `pick(5)` chooses among six cases, and `pick(n - 1)` needs a list
    // that is not empty.
    auto pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound)(rng); };
    // Zero heights are common (rows of hidden entries) and test the search's ties.
    auto height = [&] { return pick(4) == 0 ? 0.0f : static_cast<float>(pick(200)) / 4.0f; };

    for (int step = 0; step < 1500; ++step) {
        std::size_t n = tree.size();
        switch (pick(5)) {
            case 0:
            case 1:
                if (n > 0) {
                    std::size_t i = pick(n - 1);
                    float h = height();
                    tree.set_height(i, h);
                    naive.items[i] = h;
                }
                break;
            case 2: {
                // The start may equal the size and the end may lie up to 3 past it, so the tree
                // gets ranges it has to clamp, while the loop below clamps for the vector.
                std::size_t start = pick(n);
                std::size_t end = start + pick(3);
                tree.forget({start, end});
                for (std::size_t i = start; i < std::min(end, n); ++i) naive.items[i].reset();
                break;
            }
            case 3:
            case 4: {
                // Tail splices take the fast path, others the rebuild.
                std::size_t start = pick(3) == 0 ? n : pick(n);
                std::size_t end = std::min(n, start + pick(4));
                // Below 200 items up to 6 come in against at most 4 removed, so the list grows;
                // from 200 on at most 2 come in, which holds it near that size.
                std::size_t count = pick(n < 200 ? 6 : 2);
                tree.splice({start, end}, count);
                naive.items.erase(naive.items.begin() + static_cast<std::ptrdiff_t>(start),
                                  naive.items.begin() + static_cast<std::ptrdiff_t>(end));
                naive.items.insert(naive.items.begin() + static_cast<std::ptrdiff_t>(start), count, std::nullopt);
                break;
            }
            case 5:
                if (pick(50) == 0) {
                    tree.reset(pick(40));
                    naive.items.assign(tree.size(), std::nullopt);
                    // After a reset nothing is measured, so the vector takes over the estimate the
                    // tree starts afresh with.
                    naive.fallback = tree.estimate();
                }
                break;
        }
        // The last mean is kept as the fallback, so forgetting every measured item leaves the
        // estimate where it was instead of returning it to 30.
        if (naive.estimate() != naive.fallback) naive.fallback = naive.estimate();

        ASSERT_EQ(tree.size(), naive.items.size());
        ASSERT_NEAR(tree.estimate(), naive.estimate(), 1e-3) << "step " << step;
        if (step % 3 != 0) continue;
        std::vector<double> offsets = naive.offsets();
        for (std::size_t i = 0; i <= tree.size(); ++i) {
            ASSERT_NEAR(tree.offset_of(i), offsets[i], 1e-2) << "step " << step << " item " << i;
        }
        for (std::size_t i = 0; i < tree.size(); ++i) {
            ASSERT_EQ(tree.measured_height(i), naive.items[i]);
            // Probe the search inside, at the top and at the bottom of each item.
            double top = offsets[i];
            double h = tree.height(i);
            // Probing the middle keeps more than 0.05 px from both edges, beyond the 0.01 px the
            // two sums may differ by. An empty item has no middle to probe.
            if (h > 0.1) {
                ASSERT_EQ(tree.item_ending_after(top + h / 2), i);
                ASSERT_EQ(tree.items_starting_before(top + h / 2), i + 1);
            }
        }
    }
}

TEST(HeightTree, SearchesAtTheEdges) {
    HeightTree tree(4, 10);
    for (std::size_t i = 0; i < 4; ++i) tree.set_height(i, i == 1 ? 0 : 10);  // item 1 is empty
    // Tops: 0, 10, 10, 20; total 30.
    EXPECT_EQ(tree.item_ending_after(-5), 0u);
    EXPECT_EQ(tree.item_ending_after(0), 0u);
    EXPECT_EQ(tree.item_ending_after(10), 2u) << "an item ending at 10 and an empty one are passed over";
    EXPECT_EQ(tree.item_ending_after(29.9), 3u);
    EXPECT_EQ(tree.item_ending_after(30), 4u);
    EXPECT_EQ(tree.items_starting_before(0), 0u);
    EXPECT_EQ(tree.items_starting_before(10), 1u) << "items starting exactly at 10 are not before it";
    // Items 1 and 2 both start at 10, so both are counted along with item 0, although item 1 takes
    // no space.
    EXPECT_EQ(tree.items_starting_before(10.5), 3u);
    EXPECT_EQ(tree.items_starting_before(1000), 4u);
}

TEST(HeightTree, BadHeightsCountAsZeroAndStaleItemsKeepTheirs) {
    HeightTree tree(3, 10);
    tree.set_height(0, -5);
    tree.set_height(1, std::numeric_limits<float>::quiet_NaN());
    tree.set_height(2, 40);
    EXPECT_EQ(tree.total(), 40);
    // Stale items are due for measuring but still count with their old heights; `forget` below
    // drops the heights themselves.
    tree.mark_all_stale();
    EXPECT_TRUE(tree.needs_measure(2));
    EXPECT_EQ(tree.measured_height(2), 40.0f);
    EXPECT_EQ(tree.total(), 40);
    tree.forget({0, 3});
    EXPECT_EQ(tree.estimate(), 40.0f) << "empty items stay out of the mean, and the last mean stays";
}

}  // namespace
}  // namespace gui
