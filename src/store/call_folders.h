#pragma once

// The folders of a workspace that an agent's tool call reaches.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/handle.h"

namespace store {

struct CallFolders {
    // The workspace's folders, its main folder first (never none); a lane's
    // copy alone for an agent of a parallel run's lane.
    std::vector<std::filesystem::path> folders = {};
    bool lane = false;

    const std::filesystem::path& main() const { return folders.front(); }
};

// Every method of the tool server that reads or writes files of the
// workspace a call names (`project_id`) takes its folders from here, never
// from the workspace's row: the tool server sends the folder it was started
// for (`agent_folder`), and when that is the copy of a lane of this
// workspace's parallel runs, the call reaches that copy and nothing of the
// project (and nothing at all once the lane was discarded). A value sent by the agent can only narrow a call,
// to a copy the store lists for this workspace. When the runs cannot be read
// while such a folder is sent, the call fails rather than reach the project.
[[nodiscard]] base::Result<CallFolders> folders_of_call(const StoreHandle& store, std::int64_t project_id,
                                                        const base::Json& params);

// `folders_of_call` as the methods outside the store are handed it, so that
// their tests can stand in for the store; never empty when it succeeds.
using CallFolderLookup = std::function<base::Result<CallFolders>(std::int64_t project_id, const base::Json& params)>;
CallFolderLookup call_folder_lookup(StoreHandle store);

}  // namespace store
