#pragma once

// The content of the changes panel's branch page: what the current branch
// changes against the repository's default branch, with line counts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "git/diff.h"

namespace repo {

struct BranchChanges {
    std::string base;
    // The merge base's first seven characters.
    std::string merge_base;
    std::uint64_t file_count = 0;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    std::vector<git::DiffFile> files;
};

// None when there is nothing to compare (no default branch, or HEAD is it).
// Blocking: for the background executor.
[[nodiscard]] base::Result<std::optional<BranchChanges>> compare_branch_job(const std::filesystem::path& folder);

}  // namespace repo
