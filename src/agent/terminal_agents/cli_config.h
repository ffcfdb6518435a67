#pragma once

// What an agent's own program is given when it starts in a terminal:
// Claude Code's settings whose hooks report each event back through the
// `agent-hook` sub-command, the MCP configuration naming the program's own
// server, and Codex's configuration overrides for that server. The files
// live in the data folder's "terminal-agents", named by the launch's pane
// key, and are emptied at every start.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/protocol/requests.h"
#include "agent/terminal_agents/shell_quoting.h"
#include "base/error.h"
#include "base/json.h"

namespace agent {

inline constexpr std::string_view terminal_agents_folder = "terminal-agents";

// "p" and the nanoseconds since the epoch (0 before it).
std::string pane_key(std::chrono::system_clock::time_point now);

// `<exe> agent-hook --socket <socket> --pane <pane>`, both paths quoted for
// `/bin/sh -c`, which runs every hook command.
std::string hook_command(const std::filesystem::path& exe, const std::filesystem::path& socket_file,
                         std::string_view pane);
// The settings object with the seven hooks, each running the hook command.
base::Json hooks_settings(const std::string& command);
// {"mcpServers": {"quillmarch": {command, args, env}}}; none when a path is
// not UTF-8 text.
std::optional<base::Json> mcp_config(const acp::McpServerStdio& server);
// Pairs of "-c" and a quoted `mcp_servers.quillmarch.*` setting.
std::vector<std::string> codex_overrides(const acp::McpServerStdio& server, ShellKind kind);

// Writes the value pretty-printed as `<dir>/<name>`, replacing an older file.
[[nodiscard]] base::Result<std::filesystem::path> write_config_file(const std::filesystem::path& dir,
                                                                    const std::string& name, const base::Json& value);

}  // namespace agent
