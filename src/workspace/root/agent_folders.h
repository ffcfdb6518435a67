#pragma once

// The folders the program makes for an agent to work in beside a workspace:
// a parallel run's lane copies and a task's worktree. Each is held as a root
// from when it is made (and at every start while its lane lasts) until it is
// discarded, so that a
// call in it reaches it through `platform::Root::held_folder` like a
// workspace's folder, and a call after the discard is refused. This file is
// their one owner: what makes a copy holds it here, what removes one lets it
// go here.

#include <filesystem>
#include <functional>

#include "base/error.h"
#include "platform/root.h"

#include "store/handle.h"

namespace workspace {

// Holds the copy at `folder`, just made: on a network drive on that drive's
// own lane, else now (blocking: on a worker, as the making is). A copy that
// is not there is not held.
void hold_agent_folder(const std::filesystem::path& folder);

// The same now, on the maker's worker whatever the drive (blocking), with
// the root it holds: for a maker that writes in the folder at once, as a
// task's worktree is filled before its workspace opens.
[[nodiscard]] base::Result<platform::Root> hold_agent_folder_now(const std::filesystem::path& folder);

// Removes the copy at `folder` with `remove`, let go first so that no call
// is led into a folder half removed, and held again when it stays (the
// removal failed). A workspace's own folder stays held. Blocks as `remove`
// does.
[[nodiscard]] base::Result<void> remove_agent_folder(const std::filesystem::path& folder,
                                                     const std::function<base::Result<void>()>& remove);

// Holds the copy of every lane of the workspace `project_id` that was not
// discarded: at start, as the workspace's own folders are held.
void hold_lane_folders_of(const store::StoreHandle& store, std::int64_t project_id);

}  // namespace workspace
