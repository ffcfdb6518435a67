/*
 * Sums up git's comparison with the default branch in file and line counts; an error from git goes
 * straight to the caller.
 */
#include "repo/branch_comparison.h"

#include "git/log.h"

namespace repo {

base::Result<std::optional<BranchChanges>> compare_branch_job(const std::filesystem::path& folder) {
    std::optional<git::BranchComparison> comparison = QM_TRY(git::compare_with_default(folder));
    if (!comparison) return std::optional<BranchChanges>();
    BranchChanges changes{.base = std::move(comparison->base),
                          .merge_base = std::move(comparison->merge_base),
                          .file_count = comparison->files.size(),
                          .added = 0,
                          .removed = 0,
                          .files = {}};
    for (const git::DiffFile& file : comparison->files)
        for (const git::DiffHunk& hunk : file.hunks)
            for (const std::string& line : hunk.lines) {
                // A hunk's lines keep the sign that git puts first; context lines start with
                // neither, so they count for neither side.
                if (line.starts_with('+')) ++changes.added;
                if (line.starts_with('-')) ++changes.removed;
            }
    // Moved last, since the loops above still read the hunks.
    changes.files = std::move(comparison->files);
    return std::optional<BranchChanges>(std::move(changes));
}

}  // namespace repo
