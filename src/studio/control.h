#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include <optional>
#include "base/json.h"
#include "runtime/app.h"

#include "studio/document.h"

namespace studio {

// A workspace's folders by its id, as the agent that named its own folder
// (the call's `agent_folder`) may reach them: an agent of a parallel run's
// lane reaches its copy alone. Empty for an unknown workspace.
using FoldersOfWorkspace =
    std::function<std::vector<std::filesystem::path>(std::int64_t, const std::optional<std::filesystem::path>&)>;

// Registers studio.list, studio.get, studio.edit, studio.undo and
// studio.export in the application's control registry, and makes the list
// of open documents they search.
void register_control_methods(runtime::App& app, FoldersOfWorkspace folders);

// What studio.get and studio.edit show of a document.
base::Json describe_picture(const ImageDocument& document);
base::Json describe_video(const VideoDocument& document);

}  // namespace studio
