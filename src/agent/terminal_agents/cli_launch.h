#pragma once

// Starting an agent's own command-line program in a terminal of the
// workspace's agent terminals: the program and its options for each agent,
// Claude Code's hooks and MCP files, Codex's MCP overrides, everything
// quoted for the shell that runs the line, and a label of its own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/connection/profiles.h"
#include "agent/protocol/requests.h"
#include "agent/terminal_agents/shell_quoting.h"
#include "base/error.h"
#include "runtime/app.h"
#include "terminal/workspace_terminals.h"

namespace agent {

// How an agent's program takes what the launch hands it.
struct CliRow {
    std::string_view agent_id;
    std::string_view program;
    // The option (or sub-command) before a session id to continue.
    std::string_view resume;
    bool takes_model = false;
    bool takes_permission_mode = false;
    // Claude Code's hooks and MCP file, Codex's overrides.
    bool hooks = false;
    bool codex_mcp = false;
};
const CliRow* cli_row(std::string_view agent_id);

struct LaunchRequest {
    std::filesystem::path folder;
    std::int64_t chat_id = 0;
    std::string agent_id;
    std::int64_t workspace_id = 0;
    std::optional<std::string> resume_id;
    std::optional<std::string> model;
    std::optional<std::string> permission_mode;
};

// What the launch needs from around it; the caller reads the store.
struct LaunchInputs {
    // The folder of the hooks and MCP files ("terminal-agents").
    std::filesystem::path files_dir;
    // This program, whose `agent-hook` the hooks run.
    std::filesystem::path exe;
    // The control pipe's name file.
    std::filesystem::path socket_file;
    Profile profile;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<acp::McpServerStdio> mcp_server;
    // The shell that runs the line; /bin/sh or the chosen bash or sh.
    terminal::ChosenShell shell;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

struct Launched {
    runtime::Entity<terminal::Terminal> terminal;
    // The hooks' pane key, or "t" and the terminal's id without hooks.
    std::string pane;
    bool hooks = false;
    std::optional<std::string> session_id;
    std::string label;
};

// A resume id of ASCII letters, digits, "-" and "_"; none otherwise.
std::optional<std::string> usable_resume_id(const std::optional<std::string>& id);
// The display name, or it with the first free counter from 2.
std::string free_label(std::string_view name, const std::vector<std::string>& taken);
// The command line for the row; `config` goes last.
std::string agent_command_line(const CliRow& row, std::string_view program, const std::optional<std::string>& resume,
                               const std::optional<std::string>& model, const std::optional<std::string>& mode,
                               const std::vector<std::string>& extra, const std::vector<std::string>& config,
                               ShellKind kind);

[[nodiscard]] base::Result<Launched> launch_terminal_agent(const LaunchRequest& request, const LaunchInputs& inputs,
                                                           const runtime::Entity<terminal::WorkspaceTerminals>& set,
                                                           runtime::App& app);

}  // namespace agent
