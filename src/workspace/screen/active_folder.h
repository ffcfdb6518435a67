#pragma once

// Which folder the result pane's tools work on. The screen's folder indexes
// count in the workspace's folder list (the main folder first, then the added
// ones), for a scratch workspace too, whose own folder is the first entry.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "store/projects.h"

namespace workspace {

class WorkspaceScreen;

// The entry of the folder list at the screen's active index; none past the
// list, and none for a scratch workspace's own folder, which holds no files
// of the user's.
std::optional<std::filesystem::path> active_work_folder(const WorkspaceScreen& screen);

// Whether a folder lies in a git repository. A network drive's folder
// counts without a look: the look would wait on its server, on the UI thread
// or a shared worker, and the folder's Git tab finds out on the drive's own
// thread.
bool counts_as_repository(const std::filesystem::path& folder);

// The indexes in the folder list of the folders that count as lying in a
// git repository, in list order.
std::vector<std::size_t> git_folder_indexes(const store::Project& project);

}  // namespace workspace
