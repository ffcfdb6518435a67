#pragma once

// The MCP servers the user gives every agent (the setting "mcp.servers"),
// the check a new one passes before it joins them, and the servers the agents
// already keep in their own settings files, which the user may copy over.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/handle.h"

namespace agent {

struct McpServerConfig {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool enabled = true;
    friend bool operator==(const McpServerConfig&, const McpServerConfig&) = default;
};

inline constexpr std::string_view mcp_servers_setting = "mcp.servers";
// The program's own server, which every agent gets first.
inline constexpr std::string_view own_mcp_server_name = "quillmarch";

// The stored form: an array of {"name", "command", "args", "env" as [name,
// value] pairs, "enabled"}, compact.
base::Json mcp_servers_to_json(const std::vector<McpServerConfig>& servers);
// All or nothing: any fault fails the whole text.
[[nodiscard]] base::Result<std::vector<McpServerConfig>> read_mcp_servers(std::string_view text);

// The stored list; empty when missing or unreadable.
std::vector<McpServerConfig> load_mcp_servers(const store::StoreHandle& store);
[[nodiscard]] base::Result<void> save_mcp_servers(const store::StoreHandle& store,
                                                  const std::vector<McpServerConfig>& servers);

// None when the candidate may join the list, else the sentence that says why not.
std::optional<std::string> check_mcp_server(const McpServerConfig& candidate,
                                            const std::vector<McpServerConfig>& existing);

// A server found in an agent's own settings file.
struct FoundServer {
    std::filesystem::path path;
    McpServerConfig server;
    std::string_view agent;
    friend bool operator==(const FoundServer&, const FoundServer&) = default;
};

// The servers of Claude Code's, Gemini CLI's, Cline's and Codex's own files
// for the home and the project folder, in that order of sources; what does
// not read is passed over. Reads files: run it in the background.
std::vector<FoundServer> find_agent_mcp_servers(const std::filesystem::path& home,
                                                const std::filesystem::path& project);

}  // namespace agent
