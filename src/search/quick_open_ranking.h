#pragma once

// The ranking of a file list against what the user types, for quick open
// and the composer's mentions: the positions of the files that match a
// query, best first, at most 200. Runs on the background executor over the
// shared list; keeps only (score, position) pairs, and gives up early once
// its stop token asks, since a newer keystroke's ranking replaces it.

#include <cstddef>
#include <stop_token>
#include <string_view>
#include <vector>

#include "search/file_index.h"

namespace search {

inline constexpr std::size_t QUICK_OPEN_ROWS = 200;

// How equal scores are ordered: by position, or the shorter name first
// (then by position), which an empty query ranks every file by too.
enum class Ties { ListOrder, ShorterFirst };

// An empty query lists the first files in list order; otherwise the
// matches by score, equal scores as `ties` says. Asked to stop, it answers
// nothing.
std::vector<std::size_t> match_files(std::string_view query, const FileList& files, std::size_t limit = QUICK_OPEN_ROWS,
                                     Ties ties = Ties::ListOrder, std::stop_token stop = {});

}  // namespace search
