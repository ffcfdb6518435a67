#pragma once

// The two longer reads of the large-file viewer, each one blocking call for
// a background task: copying whole selected lines, and finding the next or
// previous match with the line it is on.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "editing/large/line_index.h"
#include "editing/large/search.h"

namespace editing::large {

// The most a copy takes: the rest of a longer selection is left out.
inline constexpr std::size_t k_copy_cap = 33'554'432;

struct CopiedText {
    std::string text;  // invalid UTF-8 replaced, a character cut by the cap too
    bool cut = false;  // the selection held more than the cap
};

// The lines first..last as the file holds them, up to the last line's line
// feed. Each end is read from its own known line start, so the lines between
// are never walked. None when the file ends before either line.
base::Result<std::optional<CopiedText>> copy_lines_text(int fd, std::uint64_t limit, Checkpoint first_from,
                                                        std::uint64_t first, Checkpoint last_from, std::uint64_t last,
                                                        std::size_t cap = k_copy_cap);

struct FoundMatch {
    std::uint64_t line = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const FoundMatch&, const FoundMatch&) = default;
};

struct FindRequest {
    FindQuery query;
    bool backward = false;
    std::optional<std::uint64_t> current;  // the current match's offset
    Checkpoint top_from;                   // a known line start at or before the top line
    std::uint64_t top = 0;                 // the top visible line
};

// Searches from the current match (or the top line's start) to the end and
// round from the start, or backwards and round from the end, so that a
// single match is found again. The line of a match is counted once the index
// has passed it, looked at every 50 ms; when indexing ended short of the
// match (`indexing` cleared), it is counted from the last checkpoint anyway.
// A set `cancel` ends with no match.
base::Result<std::optional<FoundMatch>> find_match(int fd, std::uint64_t file_len, const LineIndex& index,
                                                   const FindRequest& request, const std::atomic<bool>& cancel,
                                                   const std::atomic<bool>& indexing);

}  // namespace editing::large
