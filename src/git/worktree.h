#pragma once

// Linked worktrees for tasks, parallel runs and review copies: creating and
// removing them, keeping their link file usable from both sides of a network
// drive, hiding the program's worktree folder from a repository, and turning
// a parallel run's work into a binary patch and change counts. Every call
// blocks until git has ended; callers run them as background work.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace git {

// The change counts of `git diff --shortstat`; a count that git leaves out is 0.
struct DiffStat {
    std::uint64_t files_changed = 0;
    std::uint64_t insertions = 0;
    std::uint64_t deletions = 0;
    friend bool operator==(const DiffStat&, const DiffStat&) = default;
};

// A new branch `branch` from `start_point`, checked out in a new worktree at `path`.
[[nodiscard]] base::Result<void> add_worktree(const std::filesystem::path& repository,
                                              const std::filesystem::path& path, std::string_view branch,
                                              std::string_view start_point);
// A new worktree at `path` whose HEAD is detached at `commit`.
[[nodiscard]] base::Result<void> add_detached_worktree(const std::filesystem::path& repository,
                                                       const std::filesystem::path& path, std::string_view commit);
[[nodiscard]] base::Result<void> remove_worktree(const std::filesystem::path& repository,
                                                 const std::filesystem::path& path, bool force);

// On a network drive, rewrites the worktree's ".git" link file so that it
// names the main repository's private folder by a relative path that both the
// local side and the server can follow. Elsewhere the file stays as git wrote it.
[[nodiscard]] base::Result<void> relative_worktree_link(const std::filesystem::path& repository,
                                                        const std::filesystem::path& worktree);
// The relative "/"-separated path from `from` to `to`, or none when the two
// share not even their first component.
std::optional<std::string> relative_link_path(const std::filesystem::path& from, const std::filesystem::path& to);

// <root>/.quillmarch/<name>/worktrees; nothing is created.
std::filesystem::path worktrees_folder(const std::filesystem::path& root, std::string_view name);
// The worktrees folder of the network drive holding `folder`, or none.
std::optional<std::filesystem::path> drive_worktrees_folder(const std::filesystem::path& folder, std::string_view name);

// Adds "/<path relative to the top folder>/" to the repository's shared
// exclude file once; a path outside the repository, or its top folder itself,
// adds nothing.
[[nodiscard]] base::Result<void> exclude_path(const std::filesystem::path& repository,
                                              const std::filesystem::path& path);

// Everything the worktree changed since `base_commit`, committed or not, as a
// binary patch (bytes as git wrote them).
[[nodiscard]] base::Result<std::string> parallel_result_patch(const std::filesystem::path& worktree,
                                                              std::string_view base_commit);
// The worktree's patch applied to `project` (`apply_with_fallback`): whether
// conflicts were left. Merges into one project folder run one after another:
// two applies at once fail on the index's lock.
[[nodiscard]] base::Result<bool> merge_parallel_result(const std::filesystem::path& project,
                                                       const std::filesystem::path& worktree,
                                                       std::string_view base_commit);
// Where a worktree's result is: whether everything it changed since
// `base_commit` is in the project's working tree now (the patch would come
// out of it again), and the checkpoint of the project's repository that holds
// the result, which outlives the worktree.
struct ParallelResultPlace {
    bool in_project = false;
    std::string checkpoint;
};
[[nodiscard]] base::Result<ParallelResultPlace> parallel_result_place(const std::filesystem::path& project,
                                                                      const std::filesystem::path& worktree,
                                                                      std::string_view base_commit);
[[nodiscard]] base::Result<DiffStat> parallel_result_stat(const std::filesystem::path& worktree,
                                                          std::string_view base_commit);
// Reads the summary line of `git diff --shortstat`.
DiffStat parse_shortstat(std::string_view text);

// The sum of the sizes of every blob in HEAD's tree.
[[nodiscard]] base::Result<std::uint64_t> head_tree_size(const std::filesystem::path& folder);

[[nodiscard]] base::Result<void> fetch_refspec(const std::filesystem::path& repository, std::string_view remote,
                                               std::string_view refspec);

}  // namespace git
