#include "workspace/screen/active_folder.h"

#include "git/names.h"
#include "platform/drive_map.h"
#include "remote/drives.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

// The scratch workspace's own folder is the first entry of its list.
std::size_t first_work_index(const store::Project& project) {
    return project.main_is_scratch && !project.path.empty() ? 1 : 0;
}

}  // namespace

std::optional<std::filesystem::path> active_work_folder(const WorkspaceScreen& screen) {
    const auto folders = screen.folder_list();
    if (screen.active_folder >= folders.size() || screen.active_folder < first_work_index(screen.project))
        return std::nullopt;
    return folders[screen.active_folder];
}

bool counts_as_repository(const std::filesystem::path& folder) {
    // A drive's folder counts without a look, which would wait on its server.
    return platform::drive_at(folder).has_value() || git::in_repository(folder);
}

std::vector<std::size_t> git_folder_indexes(const store::Project& project) {
    const auto folders = project.all_folders();
    std::vector<std::size_t> indexes;
    for (std::size_t i = first_work_index(project); i < folders.size(); ++i)
        if (counts_as_repository(folders[i])) indexes.push_back(i);
    return indexes;
}

}  // namespace workspace
