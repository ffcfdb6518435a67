/*
 * Turns a stored project into the description its chats carry, and settles the workspace's colour.
 */
#include "agent/hub/workspace_info.h"

namespace agent {

std::uint64_t workspace_color_index(std::int64_t id, std::optional<std::uint8_t> color) {
    if (color) return *color % 10;
    const std::uint64_t magnitude = id < 0 ? 0 - static_cast<std::uint64_t>(id) : static_cast<std::uint64_t>(id);
    // Id 1 gives 0 and id -12 gives 11 % 10 = 1. Id 0 wraps round to 18446744073709551615 and
    // gives 5, still within range.
    return (magnitude - 1) % 10;
}

WorkspaceInfo WorkspaceInfo::from_workspace(const store::Project& project) {
    WorkspaceInfo info;
    info.name = project.name;
    info.path = project.path;
    // The store's reader gives every folder of a workspace the flag 1.
    info.path_flag = 1;
    for (const auto& folder : project.folders) info.folders.emplace_back(folder, 1);
    info.id = project.id;
    info.color_index = workspace_color_index(project.id, project.color);
    info.empty = project.kind == store::ProjectKind::Empty;
    info.github = project.kind == store::ProjectKind::Github;
    return info;
}

}  // namespace agent
