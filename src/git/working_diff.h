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
    // Paths relative to the repository's top level, as git diff prints them.
    std::vector<DiffFile> files;
    // Relative to the folder asked about, and only those below it.
    std::vector<std::string> untracked;
    // The diff byte for byte, so that a hunk cut from it applies again.
    std::string text;
    std::size_t staged_count = 0;
    // Where patches apply and the diff's paths start.
    std::filesystem::path top_level;
    friend bool operator==(const WorkingDiff&, const WorkingDiff&) = default;
};

enum class ApplyMode : std::uint8_t { Stage, Discard, Reapply };

[[nodiscard]] base::Result<WorkingDiff> working_diff(const std::filesystem::path& folder);
[[nodiscard]] base::Result<std::string> uncommitted_diff_text(const std::filesystem::path& folder);
// The whole unstaged change of one file from the top level, binary content,
// modes and deletions included, as a patch `apply_patch` takes both ways.
[[nodiscard]] base::Result<std::string> whole_file_patch(const std::filesystem::path& top_level, std::string_view path);
[[nodiscard]] base::Result<void> apply_patch(const std::filesystem::path& folder, std::string_view patch,
                                             ApplyMode mode);
// The rule `add_ignore_rule` writes, added to the top folder's ".gitignore"
// for a path from `folder`: true when a line was added, false when an equal
// line was there already.
[[nodiscard]] base::Result<bool> add_to_gitignore(const std::filesystem::path& folder, std::string_view path,
                                                  bool is_folder);
// The rule that keeps a path from `folder` from being ignored although a
// rule ignores it ("neg/.gitignore:1: !n.txt"), as git itself decides; none
// when git ignores it or no rule speaks of it.
[[nodiscard]] base::Result<std::optional<std::string>> rule_keeping(const std::filesystem::path& folder,
                                                                    std::string_view path);

}  // namespace git
