#pragma once

// The short description of a workspace that every chat, chat panel and the
// chats of a workspace carry: made from the workspace's stored record and
// copied by value.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/projects.h"

namespace agent {

struct WorkspaceInfo {
    std::string name;
    std::filesystem::path path;
    // The flag that belongs to the main folder, as each further folder carries its own.
    std::uint8_t path_flag = 1;
    std::vector<std::pair<std::filesystem::path, std::uint8_t>> folders;
    std::int64_t id = 0;
    // One of ten colours, 0 to 9.
    std::uint64_t color_index = 0;
    // A workspace of the kind "empty", without a folder of its own.
    bool empty = false;
    bool github = false;

    static WorkspaceInfo from_workspace(const store::Project& project);
    friend bool operator==(const WorkspaceInfo&, const WorkspaceInfo&) = default;
};

// The workspace's own colour modulo 10, else (|id| - 1) modulo 10 on
// unsigned 64-bit values.
std::uint64_t workspace_color_index(std::int64_t id, std::optional<std::uint8_t> color);

}  // namespace agent
