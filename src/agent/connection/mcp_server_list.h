#pragma once

// The MCP servers the user gives every agent, as the setting "mcp.servers"
// keeps them: the one reader and writer of the stored list, which the
// set-up's pages edit and every agent start reads.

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

}  // namespace agent
