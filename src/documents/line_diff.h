#pragma once

// The line diff behind the change marks: Myers' O(ND) diff over lines with a
// deadline. Past the deadline it stops refining and gives a coarser diff
// that is still valid (the common ends kept, the middle one replacement).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace documents {

enum class DiffOp : std::uint8_t { Equal, Delete, Insert, Replace };

// A run of lines: `old_count` lines of the old text from `old_start`,
// `new_count` of the new from `new_start` (Equal runs have both counts the
// same, Delete no new lines, Insert no old ones).
struct DiffRun {
    DiffOp op = DiffOp::Equal;
    std::size_t old_start = 0;
    std::size_t old_count = 0;
    std::size_t new_start = 0;
    std::size_t new_count = 0;
    friend bool operator==(const DiffRun&, const DiffRun&) = default;
};

// Lines end at "\n" (a "\r" before it stays in the line, so endings count);
// a final line feed gives no empty line after it.
std::vector<std::string_view> split_lines(std::string_view text);

// Adjacent deletions and insertions are joined into one Replace.
std::vector<DiffRun> diff_lines(std::string_view old_text, std::string_view new_text,
                                std::chrono::steady_clock::time_point deadline);

enum class LineMarkKind : std::uint8_t { Added = 0, Modified = 1, Deleted = 2 };
struct LineMark {
    std::size_t line = 0;
    LineMarkKind kind = LineMarkKind::Added;
    friend bool operator==(const LineMark&, const LineMark&) = default;
};

// The marks of the new text's lines, sorted by line; a deletion at a line
// already marked keeps the other mark.
std::vector<LineMark> line_marks(const std::vector<DiffRun>& runs);

}  // namespace documents
