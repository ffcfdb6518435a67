#pragma once

// The one way a connection starts its agent: the command from the agent's
// row, the complete environment (login environment, the row's pairs, the
// Codex choice, the caller's pairs) and the process start.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/cli_sessions/cline_paths.h"
#include "agent/connection/agent_process.h"
#include "agent/connection/supported_agents.h"
#include "agent/protocol/requests.h"
#include "base/json.h"
#include "platform/environment.h"

namespace agent {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// What a start reads of its surroundings. Tests give their own.
struct LaunchEnvironment {
    // The environment for child processes: the login environment once taken.
    std::function<platform::EnvironmentMap()> current_env;
    CommandLookup commands;
    // The user's profile folder; empty when the system gives none.
    std::function<std::filesystem::path()> home_folder;
};
LaunchEnvironment default_launch_environment();

using CodexVersion = std::array<std::uint64_t, 3>;
// The version the Codex adapter brings with it.
inline constexpr CodexVersion adapter_codex_version = {0, 172, 0};

// The first word of `--version` output that reads as major.minor.patch.
std::optional<CodexVersion> parse_codex_version(std::string_view output);
// "Some([0, 172, 0])" or "None".
std::string describe_codex_version(const std::optional<CodexVersion>& version);

// Starts the agent, or gives the text to show: the resolver's text unchanged,
// or "Could not start {name}: {error}".
[[nodiscard]] base::Result<SpawnedAgent> start_agent(const SupportedAgent& agent, const platform::Root& working_folder,
                                                     const EnvPairs& extra_env, const LaunchEnvironment& surroundings);

// The one variable of the environment for child processes, by exact name.
std::optional<std::string> env_value(const LaunchEnvironment& surroundings, std::string_view name);

// The file parsed as one JSON value; none when unreadable or not JSON.
std::optional<base::Json> read_json_file(const std::filesystem::path& path);
// Whether a provider's settings hold a credential; only its presence is looked at.
bool provider_has_credentials(const base::Json& settings);
// A provider set up in Cline's provider settings; Cline's own accounts
// ("cline", "cline-pass", "openai-codex") are sign-ins, never entries.
struct ClineProviderEntry {
    std::string id;
    std::optional<std::string> model;
    bool has_credentials = false;
    friend bool operator==(const ClineProviderEntry&, const ClineProviderEntry&) = default;
};
std::optional<ClineProviderEntry> cline_provider_entry(const std::optional<base::Json>& settings, std::string_view id);
// The provider pairs for Cline's environment; never fails.
EnvPairs cline_provider_env(const std::optional<base::Json>& settings, const VarLookup& lookup,
                            const std::optional<std::string>& chosen_provider);
// Writes the MCP settings file that Cline is pointed to: the user's own
// servers with the program's laid over them, in the folder "agents/cline" of
// the data folder, named after the key. Gives the file's path.
[[nodiscard]] base::Result<std::filesystem::path> write_cline_mcp_settings(
    const ClinePaths& paths, const std::vector<acp::McpServerStdio>& servers, std::string_view key,
    const std::filesystem::path& data_dir);
// The pairs to add to Cline's environment for the chosen provider.
EnvPairs cline_launch_env(const std::optional<std::string>& chosen_provider, const LaunchEnvironment& surroundings);

}  // namespace agent
