#pragma once

// The short form of a file change that a tool call reports: the changed
// lines with two lines of context around each run of changes, at most 80
// of them, and the counts of added and removed lines over the whole change.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

struct FileDiff {
    std::string path;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    // The change's lines as kept for showing, each with its "+", "-" or " ".
    std::vector<std::string> lines;
    std::uint64_t hidden_lines = 0;
    friend bool operator==(const FileDiff&, const FileDiff&) = default;
};

inline constexpr std::size_t file_diff_kept_lines = 80;

// `old_text` is empty for a new file. Equal texts give no lines.
FileDiff make_file_diff(std::string_view path, std::string_view old_text, std::string_view new_text);

}  // namespace agent
