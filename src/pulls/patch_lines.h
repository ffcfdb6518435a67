#pragma once

// Walks over one file's patch as the files tab draws it, for the lines a
// question, a suggestion or a copy is about. Each hunk's rows are made only
// when the walk reaches that hunk, cut where the tab cuts a long hunk, and
// dropped once it is passed, so a caller that stops early pays for the hunks
// it went through and no more.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "git/diff.h"

namespace pulls {

// A row that has a line on the new side of the change.
struct NewSideRow {
    std::uint32_t line = 0;
    // The patch's own bytes after the row's marker, not the drawn text:
    // what goes back to GitHub as code keeps its tabs and line ends.
    std::string_view text;
};

// The rows of `hunks` with a new-side line, hunk by hunk in row order;
// removed rows and notes are passed over. The hunks must outlive the walk.
class NewSideRows {
public:
    explicit NewSideRows(std::span<const git::DiffHunk> hunks) : m_hunks(hunks) {}
    std::optional<NewSideRow> next();

private:
    std::span<const git::DiffHunk> m_hunks;
    std::size_t m_hunk = 0;
    std::size_t m_row = 0;
    // The new-side numbers of the current hunk's drawn rows.
    std::vector<std::optional<std::uint32_t>> m_numbers;
};

// The new-side line numbers the patch shows, in order.
class NewSideLineNumbers {
public:
    explicit NewSideLineNumbers(std::span<const git::DiffHunk> hunks) : m_rows(hunks) {}
    std::optional<std::uint32_t> next();

private:
    NewSideRows m_rows;
};

// The texts of the rows whose new-side line lies in [first, last], in patch
// order, so hunks that overlap or repeat a number give their rows as they
// come; none when `first` is past `last`.
class NewSideLines {
public:
    NewSideLines(std::span<const git::DiffHunk> hunks, std::uint64_t first, std::uint64_t last)
        : m_rows(hunks), m_first(first), m_last(last) {}
    std::optional<std::string_view> next();

private:
    NewSideRows m_rows;
    std::uint64_t m_first;
    std::uint64_t m_last;
};

inline NewSideLineNumbers new_side_line_numbers(std::span<const git::DiffHunk> hunks) {
    return NewSideLineNumbers(hunks);
}
inline NewSideLines new_side_lines(std::span<const git::DiffHunk> hunks, std::uint64_t first, std::uint64_t last) {
    return NewSideLines(hunks, first, last);
}

}  // namespace pulls
