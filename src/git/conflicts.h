#pragma once

// Merge-conflict blocks in a file's text, and the multi-step operation (a
// merge, rebase, cherry-pick or revert) in progress in a repository.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace git {

// Git's marker length where no "conflict-marker-size" attribute says otherwise.
inline constexpr std::size_t default_marker_size = 7;

struct ConflictBlock {
    std::string ours_label;
    std::string theirs_label;
    std::string ours;
    std::string theirs;
    std::string base_label;
    // Present, maybe empty, when the block has a base section.
    std::optional<std::string> base;
    // The length of each marker, as the file's attributes give it.
    std::size_t marker_size = default_marker_size;
    friend bool operator==(const ConflictBlock&, const ConflictBlock&) = default;
};

// Plain text between blocks, or a block.
using ConflictSegment = std::variant<std::string, ConflictBlock>;

struct ConflictResolution {
    enum class Kind { Ours, Theirs, Both, Custom };
    Kind kind = Kind::Ours;
    // The text of a Custom resolution.
    std::string text;
};

// The blocks whose markers are exactly `marker_size` characters long.
std::vector<ConflictSegment> parse_conflicts(std::string_view text, std::size_t marker_size = default_marker_size);
// The label of a marker line of `marker` ('<', '|' or '>') `size`
// characters long, or none.
std::optional<std::string> conflict_marker(std::string_view content, char marker,
                                           std::size_t size = default_marker_size);
// The marker length git writes into `path` (from the repository's top) on a
// conflict: its "conflict-marker-size" attribute, else seven.
[[nodiscard]] base::Result<std::size_t> conflict_marker_size(const std::filesystem::path& folder,
                                                             std::string_view path);
// An attribute's value as git reads it for the marker length.
std::size_t marker_size_as_git_reads(std::string_view value);
// The marker length the text's conflicts are written with: `expected` when
// it makes whole blocks, else the first other length that does, else
// `expected`.
std::size_t marker_size_in_text(std::string_view text, std::size_t expected);
std::vector<ConflictBlock> conflict_blocks(const std::vector<ConflictSegment>& segments);
// The text with each block replaced by its resolution; a block without one
// is written back with its markers.
std::string resolve_conflicts(const std::vector<ConflictSegment>& segments,
                              const std::vector<std::optional<ConflictResolution>>& resolutions);

// "merge", "rebase", "cherry-pick", "revert", or none; never fails.
std::optional<std::string> repo_state(const std::filesystem::path& folder);

}  // namespace git
