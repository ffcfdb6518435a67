#pragma once

// The blocking reads of a large file that the viewer's background tasks
// make: pages of lines, ranges for the clipboard, the line of an offset. All
// are positioned reads on a shared descriptor, so no file cursor is shared.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "editing/large/line_index.h"

namespace editing::large {

// One line as a row shows it.
struct PageLine {
    std::string text;          // tabs as four spaces, controls as "·", at most 4096 bytes of the line
    std::uint64_t number = 0;  // 0-based
    std::uint64_t start = 0;   // the line's first byte
    std::uint64_t end = 0;     // its line feed, or where reading stopped
    friend bool operator==(const PageLine&, const PageLine&) = default;
};

// Fills `buffer` from `offset`; fewer bytes only at the end of the file. An
// interrupted read is issued again.
base::Result<std::size_t> read_at(int fd, char* buffer, std::size_t length, std::uint64_t offset);

// Up to `count` lines numbered from `first`, read forward from a known line
// start (`start_line` at `start_offset`, `start_line` <= `first`). Nothing at
// or past `limit` is read, nor more than 64 MiB past the start.
base::Result<std::vector<PageLine>> read_lines(int fd, std::uint64_t limit, std::uint64_t start_line,
                                               std::uint64_t start_offset, std::uint64_t first, std::size_t count);

// The row text of a line's raw bytes; empties `raw` for the next line.
PageLine display_line(std::uint64_t number, std::uint64_t start, std::uint64_t end, std::string& raw);

// The bytes from start to end, at most `max` of them and what the file holds.
base::Result<std::string> read_range(int fd, std::uint64_t start, std::uint64_t end, std::size_t max);

// The 0-based line that holds `offset`, counted from the nearest checkpoint.
base::Result<std::uint64_t> line_at_offset(int fd, const std::vector<Checkpoint>& checkpoints, std::uint64_t offset);

}  // namespace editing::large
