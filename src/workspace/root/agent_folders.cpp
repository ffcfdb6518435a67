/*
 * Ties holding a folder as a root to the folder's life: held once made, let go before removal,
 * held again if removal fails. Local folders are held on the calling thread, those on a network
 * drive through that drive's lane.
 */
#include "workspace/root/agent_folders.h"

#include "base/log.h"
#include "platform/drive_map.h"
#include "platform/root.h"
#include "remote/drive_looks.h"
#include "store/parallel.h"

namespace workspace {

void hold_agent_folder(const std::filesystem::path& folder) {
    // Copies the path, as the drive lane may run this after the caller's reference is gone.
    auto hold = [folder] {
        if (auto held = platform::Root::hold_made(platform::NamedFolder::user_named(folder)); !held)
            QM_DEBUG("not holding the copy {}: {}", folder.string(), held.error().message());
    };
    // A drive's server that does not answer holds up its own lane alone.
    if (platform::drive_at(folder)) {
        // A folder already held is not queued again.
        if (!platform::Root::held(folder)) (void)remote::post_on_drive_lane(folder, std::move(hold));
        return;
    }
    hold();
}

base::Result<platform::Root> hold_agent_folder_now(const std::filesystem::path& folder) {
    return platform::Root::hold_made(platform::NamedFolder::user_named(folder));
}

base::Result<void> remove_agent_folder(const std::filesystem::path& folder,
                                       const std::function<base::Result<void>()>& remove) {
    platform::Root::let_go(folder);
    base::Result<void> removed = remove();
    // On a network drive this only queues the hold, so the removal's error can return before the
    // folder is held again.
    if (!removed) hold_agent_folder(folder);
    return removed;
}

void hold_lane_folders_of(const store::StoreHandle& store, std::int64_t project_id) {
    auto runs = store::parallel_runs_of_project(store, project_id);
    if (!runs) {
        QM_DEBUG("not holding the lanes of workspace {}: {}", project_id, runs.error().with_causes());
        return;
    }
    // A failed hold is only logged, so one lane's missing copy does not keep the others from being
    // held.
    for (const store::ParallelRun& run : *runs)
        for (const store::ParallelLane& lane : run.lanes)
            if (lane.state != "discarded" && !lane.worktree.empty()) hold_agent_folder(lane.worktree);
}

}  // namespace workspace
