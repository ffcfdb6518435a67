#pragma once

// What tests read of a transcript's list: the rows waiting to be measured,
// as ranges, after which every row counts as measured again, so that the
// next look shows only what changed since.

#include <cstddef>
#include <utility>
#include <vector>

#include "gui/list/list_state.h"

namespace agent::test_support {

using RowRanges = std::vector<std::pair<std::size_t, std::size_t>>;

inline RowRanges take_unmeasured(gui::ListState list, float row_height = 40) {
    RowRanges ranges;
    const std::size_t count = list.item_count();
    for (std::size_t i = 0; i < count; ++i) {
        if (list.measured_height(i)) continue;
        if (!ranges.empty() && ranges.back().second == i)
            ranges.back().second = i + 1;
        else
            ranges.emplace_back(i, i + 1);
    }
    if (count > 0) list.record_heights(0, std::vector<float>(count, row_height));
    return ranges;
}

}  // namespace agent::test_support
