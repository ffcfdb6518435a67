#include "workspace/root/workspace_of_path.h"

#include <algorithm>

#include "remote/drives.h"
#include "store/paths.h"
#include "workspace/root/workspace.h"

namespace workspace {

base::Result<std::optional<store::Project>> workspace_holding(const store::StoreHandle& store,
                                                              std::filesystem::path path) {
    // A drive's path is matched as written, without a look that its server
    // could hold up; any other is made canonical as the stored folders are.
    if (auto normal = remote::canonical_unless_on_drive(path)) path = std::move(*normal);
    auto projects = store::list_projects(store);
    if (!projects) return base::fail(std::move(projects).error());
    const store::Project* best = nullptr;
    std::size_t best_score = 0;
    for (const auto& project : *projects) {
        std::optional<std::size_t> score;
        for (const auto& folder : project.all_folders()) {
            if (!store::path_starts_with(path, folder)) continue;
            score = std::max(score.value_or(0), folder.native().size());
        }
        // The list is most recently opened first; on equal scores the later,
        // less recently opened workspace wins.
        if (score && (!best || *score >= best_score)) {
            best = &project;
            best_score = *score;
        }
    }
    if (!best) return std::optional<store::Project>();
    hold_workspace_folders(*best);
    return std::optional<store::Project>(*best);
}

void hold_folders_of(const store::StoreHandle& store, std::int64_t id) {
    if (auto project = store::get_project(store, id); project && *project) hold_workspace_folders(**project);
}

std::vector<std::filesystem::path> user_folders_of(const store::StoreHandle& store, std::int64_t id) {
    auto project = store::get_project(store, id);
    if (!project || !*project) return {};
    if ((*project)->kind == store::ProjectKind::Empty) return (*project)->folders;
    return (*project)->all_folders();
}

}  // namespace workspace
