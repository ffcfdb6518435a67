#pragma once

// Application-wide records that the workspace component feeds: the page
// folders of the decks and whiteboards made from each workspace (work inside
// them may be approved without asking), and which agents are installed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/app.h"
#include "store/handle.h"

namespace agent {

struct OwnFiles {
    // Workspace id -> its own folders; never an empty list.
    std::unordered_map<std::int64_t, std::vector<std::filesystem::path>> folders;

    // Replaces (or, with an empty list, removes) the workspace's folders and
    // announces the change; makes the global on first use.
    static void set(runtime::App& app, std::int64_t workspace_id, std::vector<std::filesystem::path> folders);
    // The workspace's folders; empty when the global or the entry is missing.
    static std::vector<std::filesystem::path> get(const runtime::App& app, std::int64_t workspace_id);
    // Drops every workspace not in the list; announces only a real change.
    static void retain_workspaces(runtime::App& app, const std::vector<std::int64_t>& workspace_ids);
};

}  // namespace agent
