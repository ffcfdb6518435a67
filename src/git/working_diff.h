#pragma once

// The working tree's changes for the changes panel and the commit box: the
// unstaged diff with new and staged files, all uncommitted changes as one
// text, single patches applied to the index or the working tree, and paths
// added to the ignore file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "git/diff.h"

namespace git {

struct WorkingDiff {
    std::vector<DiffFile> files;
    std::vector<std::string> untracked;
    std::string text;
    std::size_t staged_count = 0;
};

enum class ApplyMode : std::uint8_t { Stage, Discard, Reapply };

[[nodiscard]] base::Result<WorkingDiff> working_diff(const std::filesystem::path& folder);
[[nodiscard]] base::Result<std::string> uncommitted_diff_text(const std::filesystem::path& folder);
[[nodiscard]] base::Result<void> apply_patch(const std::filesystem::path& folder, std::string_view patch,
                                             ApplyMode mode);
// True when a line was added, false when an equal line was there already.
[[nodiscard]] base::Result<bool> add_to_gitignore(const std::filesystem::path& folder, std::string_view path,
                                                  bool is_folder);

}  // namespace git
