#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli_sessions/usage_scan.h"

// Where the agent command-line programs keep the logs of their sessions,
// with the tokens each turn used.
namespace agent {

struct UsageRoots {
    // Claude Code "projects" folders.
    std::vector<std::filesystem::path> claude;
    // Codex "sessions" and "archived_sessions" folders.
    std::vector<std::filesystem::path> codex;
    // The Gemini CLI's ".gemini/tmp" folder.
    std::vector<std::filesystem::path> gemini;
    // Cline's session-data folder.
    std::vector<std::filesystem::path> cline;
    friend bool operator==(const UsageRoots&, const UsageRoots&) = default;
};

// What the folders are worked out from: the environment the agents see, the
// user's profile folder (empty when unknown) and the folders that the extra
// accounts of an agent set in a variable (agent id, variable name).
struct UsageEnvironment {
    std::function<std::optional<std::string>(std::string_view name)> env_var;
    std::filesystem::path home;
    std::function<std::vector<std::filesystem::path>(std::string_view agent_id, std::string_view variable)>
        account_folders;
};

UsageRoots usage_roots(const UsageEnvironment& environment);
// The program's own: the agents' environment (the login shell's, else the
// program's), the profile folder and the accounts of the saved profiles.
UsageEnvironment agent_usage_environment();

// The cache of already-read log files in the data folder.
std::filesystem::path usage_cache_file(const std::filesystem::path& data_dir);

// The usage that every agent logged from `since_ms` (milliseconds since 1970)
// on, read from the program's folders with the cache in `data_dir`. Blocking:
// run it as background work.
UsageScan read_agent_usage(std::int64_t since_ms, const std::filesystem::path& data_dir, UsageProgress& progress);

}  // namespace agent
