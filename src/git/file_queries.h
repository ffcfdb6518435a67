#pragma once

// The smaller git operations on single files of the working tree: diff texts
// with new files shown as added files, the comparison of two files anywhere,
// a file as staged and its content id at HEAD, the top folder, ignore rules,
// and applying a patch with a three-way fallback. Every call blocks; callers
// run them as background work.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "git/diff.h"
#include "platform/root.h"

namespace git {

// Larger untracked files, and ones that are not UTF-8 text, are not shown as diffs.
inline constexpr std::uintmax_t max_untracked_diff_size = 524288;
inline constexpr std::size_t max_untracked_diffs = 100;

// The working tree against the index, or against HEAD; without a path, the
// first 100 untracked files follow as added files.
[[nodiscard]] base::Result<std::string> file_diff(const std::filesystem::path& folder,
                                                  std::optional<std::string_view> path, bool against_head);
// An untracked file as the diff that adds it, or none when it is too large,
// unreadable, not UTF-8 or holds a NUL byte.
std::optional<std::string> untracked_file_diff(const std::filesystem::path& folder, std::string_view relative);
// The diff of two files that need not be in a repository (git's no-index
// diff, run in the first file's folder); identical files give none.
// Relative paths are read from the current folder.
[[nodiscard]] base::Result<std::vector<DiffFile>> compare_files(std::filesystem::path first,
                                                                std::filesystem::path second);
// The file's staged bytes, or none when it is not in the index.
std::optional<std::string> index_text(const std::filesystem::path& folder, std::string_view path);
// The object id of the file at HEAD, or none.
std::optional<std::string> head_blob(const std::filesystem::path& folder, std::string_view path);
[[nodiscard]] base::Result<std::filesystem::path> repo_root(const std::filesystem::path& folder);
// Adds "/<path>" (with a final "/" for a folder), git's special characters
// escaped, to the ".gitignore" in `folder` unless an equal line is there:
// true when the line was added. The one writer of ignore rules.
[[nodiscard]] base::Result<bool> add_ignore_rule(const platform::Root& folder, std::string_view relative,
                                                 bool is_folder);
// The rule add_ignore_rule writes for `relative`.
std::string ignore_rule(std::string_view relative, bool is_folder);
// Applies `patch` to the working tree, falling back to a three-way merge;
// true when the three-way merge was used (conflicts of the patch's own paths
// may be left for the user). A patch that could not go in fails with a
// sentence that names the user's own changes or conflicts in its way.
[[nodiscard]] base::Result<bool> apply_with_fallback(const std::filesystem::path& folder, std::string_view patch);

}  // namespace git
