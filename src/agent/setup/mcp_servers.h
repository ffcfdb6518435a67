#pragma once

// The check a new MCP server passes before it joins the ones the user gives
// every agent (the stored list is agent/connection/mcp_server_list.h), and
// the servers the agents already keep in their own settings files, which the
// user may copy over.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/mcp_server_list.h"

namespace agent {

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
