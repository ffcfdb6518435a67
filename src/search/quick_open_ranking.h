#pragma once

// Quick open's ranking: the positions of the files that match a query,
// best first, at most 200. Runs on the background executor over the shared
// list; keeps only (score, position) pairs.

#include <cstddef>
#include <string_view>
#include <vector>

#include "search/file_index.h"

namespace search {

inline constexpr std::size_t QUICK_OPEN_ROWS = 200;

// An empty query lists the first files in list order; otherwise the
// matches by score, equal scores by position.
std::vector<std::size_t> match_files(std::string_view query, const FileList& files,
                                     std::size_t limit = QUICK_OPEN_ROWS);

}  // namespace search
