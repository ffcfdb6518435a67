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

// What the detection of installed agents found.
struct InstalledAgents {
    std::vector<std::string> installed;
    std::vector<std::string> signed_in;
    friend bool operator==(const InstalledAgents&, const InstalledAgents&) = default;
};

// Which supported agents are installed and signed in. The detection itself
// belongs to the agent set-up, which hands it in as `detect`.
struct Installed {
    // Empty until the detection has run.
    std::optional<InstalledAgents> detected;
    bool detecting = false;
    std::optional<store::StoreHandle> store;
    std::function<InstalledAgents(const store::StoreHandle&)> detect;

    // Made once by the workspace component's start-up; a second call drops
    // what it is given.
    static void init(runtime::App& app, store::StoreHandle store,
                     std::function<InstalledAgents(const store::StoreHandle&)> detect);
    // The global (made empty when missing); starts the detection on the
    // background executor while nothing was detected yet.
    static const Installed& global(runtime::App& app);
};

// The detection the program's start-up hands to `Installed::init`: an agent
// is installed exactly when its launch command resolves. Blocking.
InstalledAgents detect_installed_agents(const store::StoreHandle& store);

}  // namespace agent
