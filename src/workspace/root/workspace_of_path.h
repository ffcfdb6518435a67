#pragma once

// A workspace's row read for a control request that names a path or a
// workspace, not a tool call of an agent's (those take store::folders_of_call):
// which workspace holds a path, and the folders a workspace is held to.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.h"
#include "store/handle.h"
#include "store/projects.h"

namespace workspace {

// Any thread: the workspace whose folders hold `path` most closely, its
// folders then held; none when no workspace holds it. On equal matches the
// less recently opened wins.
[[nodiscard]] base::Result<std::optional<store::Project>> workspace_holding(const store::StoreHandle& store,
                                                                            std::filesystem::path path);

// Holds the folders of the workspace `id` (`hold_workspace_folders`), when
// there is one.
void hold_folders_of(const store::StoreHandle& store, std::int64_t id);

// The folders of the workspace `id` that are the user's: an empty
// workspace's main folder is only the program's scratch folder for it.
// None when there is no such workspace.
[[nodiscard]] std::vector<std::filesystem::path> user_folders_of(const store::StoreHandle& store, std::int64_t id);

}  // namespace workspace
