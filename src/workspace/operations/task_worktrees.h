#pragma once

// The tasks' own work on disk: the project file that says how a task's
// worktree is set up, making the branch and worktree of a new task with the
// files it brings in, and finishing a task again. Every call blocks on git
// and the file system; callers run them as background work.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/root.h"
#include "workspace/operations/task_operations.h"
#include "workspace/operations/tasks.h"

namespace workspace {

// The `worktree` table of a project's quillmarch.toml.
struct WorktreeConfig {
    std::optional<std::string> setup;
    std::vector<std::string> copy;
    std::vector<std::string> share;
    friend bool operator==(const WorktreeConfig&, const WorktreeConfig&) = default;
};

// Reads `<folder>/quillmarch.toml` afresh; no file (or a folder of that name)
// gives the defaults, a file that does not parse fails with "reading <path>".
[[nodiscard]] base::Result<WorktreeConfig> read_project_config(const std::filesystem::path& folder);

// Lower-case ASCII letters, digits and single hyphens, at most 48 characters;
// empty when the name has no ASCII letter or digit.
std::string task_slug(std::string_view name);

// Whether `worktree / relative` can be reached without passing a link that
// already exists inside the worktree.
bool path_free_of_links(const std::filesystem::path& worktree, const std::filesystem::path& relative);

struct WorktreeExtras {
    // The entries brought in, copies first.
    std::vector<std::filesystem::path> applied;
    // Each entry left out with the reason, as "<entry> (<why>)".
    std::vector<std::string> left_out;
};

// Copies the `copy` files and links the `share` folders from `root`, a
// workspace's folder reached from the root the workspace holds, into the
// worktree just made (held as a folder made for an agent); an entry that
// cannot be brought in safely is left out and named.
[[nodiscard]] base::Result<WorktreeExtras> apply_worktree_files(const WorktreeConfig& config,
                                                                const std::filesystem::path& root,
                                                                const platform::Root& worktree);

// The last component of the repository's folder, "repo" when it has none:
// the stem of its tasks' folder names.
std::string folder_stem(const std::filesystem::path& root);
// Removes a task's worktree and branch again after a later step failed;
// what git answers changes nothing.
void undo_worktree(const std::filesystem::path& root, const std::filesystem::path& path, const std::string& branch);

// The branch "task/<slug>" in a new worktree in the tasks folder, at the
// commit the project folder stands on.
[[nodiscard]] base::Result<MadeTask> create_task_worktree(const std::filesystem::path& root, std::string_view name,
                                                          const std::filesystem::path& tasks_folder);

// Whether the task's branch has commits of its own that are all in its base.
bool is_task_merged(const Task& task);
// Removes the task's share links and worktree, and its branch when `delete_branch`;
// refuses while the worktree holds work that is not committed.
[[nodiscard]] base::Result<void> finish_task(const Task& task, bool delete_branch);

// The program's `TaskWork`: the work above, and the setup terminal of a
// task's workspace in whichever window shows it.
TaskWork program_task_work();

}  // namespace workspace
