#pragma once

// Compact views of what changed, for matching explanations and agent turns
// against the changed code: the changed line texts per path, the added and
// removed texts between a commit and the working tree, and counts of changed
// lines. Every diff here has no context, colour, external tool, text
// conversion or rename detection, so each changed line counts once where it
// is. Every call blocks; callers run them as background work.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace git {

// At most this many line texts in one list: a huge file must not flood the caller.
inline constexpr std::size_t max_changed_lines = 4000;
// Untracked files this large or larger are not counted by numstat_since_head.
inline constexpr std::uintmax_t max_counted_file_size = 2000000;

struct ChangedLines {
    std::string path;
    // Added and removed lines in diff order, without their sign.
    std::vector<std::string> lines;
    friend bool operator==(const ChangedLines&, const ChangedLines&) = default;
};

struct LineChanges {
    std::string path;
    std::vector<std::string> added;
    std::vector<std::string> removed;
    friend bool operator==(const LineChanges&, const LineChanges&) = default;
};

// With a commit: its changes against its first parent (a root commit
// against nothing). Without: the working tree against HEAD, untracked files
// included with every line.
[[nodiscard]] base::Result<std::vector<ChangedLines>> changes_since_head(const std::filesystem::path& folder,
                                                                         std::optional<std::string_view> commit);

// The changes of `paths` from `base` to `second`, or to the working tree when
// there is no second commit; untracked files are then compared line by line
// with the base's copy.
[[nodiscard]] base::Result<std::vector<LineChanges>> line_changes_since(const std::filesystem::path& folder,
                                                                        std::string_view base,
                                                                        std::optional<std::string_view> second,
                                                                        const std::vector<std::string>& paths);

// Added plus deleted lines of the working tree against HEAD, untracked text
// files counted by their line feeds; 0 for every part that fails.
std::uint64_t numstat_since_head(const std::filesystem::path& folder);
// Added plus deleted lines of one commit against its first parent; 0 on failure.
std::uint64_t numstat_of_commit(const std::filesystem::path& folder, std::string_view commit);
// The total of NUL-separated "added<TAB>deleted<TAB>path" pieces; binary
// pieces ("-") count nothing.
std::uint64_t sum_numstat(std::string_view text);

}  // namespace git
