/*
 * Decides which folders a tool call may reach. The workspace's own folders are the starting
 * answer, and the `agent_folder` sent with the call is compared first with them, then with the
 * lanes of the workspace's parallel runs. A matching lane replaces the answer with its copy alone,
 * or with an error once it is discarded.
 */
#include "store/call_folders.h"

#include <fmt/format.h>

#include "store/parallel.h"
#include "store/projects.h"

namespace store {

namespace {

// Compares the paths as text, without touching the disk, so links are not resolved. Normalising
// keeps a trailing slash, hence the two extra comparisons: "/a/b" and "/a/b/" are the same folder.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::filesystem::path x = a.lexically_normal();
    const std::filesystem::path y = b.lexically_normal();
    return x == y || x / "" == y || x == y / "";
}

}  // namespace

base::Result<CallFolders> folders_of_call(const StoreHandle& store, std::int64_t project_id, const base::Json& params) {
    auto project = QM_TRY(get_project(store, project_id));
    if (!project) return base::fail(fmt::format("no workspace with id {}", project_id));
    CallFolders workspace{.folders = project->all_folders(), .lane = false};
    if (workspace.folders.empty()) return base::fail(fmt::format("workspace {} has no folder", project_id));
    const std::optional<std::string> sent =
        params.is_object() ? base::json_string(params, "agent_folder") : std::nullopt;
    if (!sent || sent->empty()) return workspace;
    const std::filesystem::path agent_folder(*sent);
    // Checked before the runs are read, so a call from the workspace's own folder does not depend
    // on them.
    for (const std::filesystem::path& folder : workspace.folders)
        if (same_folder(folder, agent_folder)) return workspace;
    auto runs = parallel_runs_of_project(store, project_id);
    if (!runs)
        return base::fail(base::Error(fmt::format("Could not tell whether {} is the copy of a parallel run's lane, so "
                                                  "the call was not run in the workspace's folders.",
                                                  *sent))
                              .with_cause(std::move(runs).error()));
    for (const ParallelRun& run : *runs)
        for (const ParallelLane& lane : run.lanes)
            if (same_folder(lane.worktree, agent_folder)) {
                // An agent left over from a discarded lane reaches nothing,
                // and never the project its copy came from.
                if (lane.state == "discarded")
                    return base::fail(
                        fmt::format("This agent's copy of the project ({}) was discarded: its tools "
                                    "reach no folder of the workspace any more.",
                                    lane.worktree));
                return CallFolders{.folders = {std::filesystem::path(lane.worktree)}, .lane = true};
            }
    // The folder sent matches no lane, so it is dropped: an unknown path never becomes a folder
    // the call reaches.
    return workspace;
}

CallFolderLookup call_folder_lookup(StoreHandle store) {
    // The lookup owns its store handle and can outlive the caller's.
    return [store = std::move(store)](std::int64_t project_id, const base::Json& params) {
        return folders_of_call(store, project_id, params);
    };
}

}  // namespace store
