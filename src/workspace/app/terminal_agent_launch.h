#pragma once

// Starting a chat's agent in its own command-line program, in a terminal
// of the workspace's agent terminals, and listing it in the registry whose
// entries the agent's hooks move: the launch reads what it needs from the
// store (the chat's title and account, the agent's settings) and the
// program's own paths.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/terminal_agents/cli_launch.h"
#include "base/error.h"
#include "runtime/app.h"
#include "terminal/terminal.h"
#include "workspace/screen/attention.h"

namespace workspace {

struct TerminalAgentLaunch {
    agent::LaunchRequest request;
    // The chat's title goes with the agent.
    bool keep_title = false;
};

[[nodiscard]] base::Result<runtime::Entity<terminal::Terminal>> launch_terminal_agent(const TerminalAgentLaunch& launch,
                                                                                      runtime::App& app);

// At start: the registry starts empty and `agent.event` moves its entries.
void init_terminal_agents(runtime::App& app);

// Writes each entry's chat: binds or makes it ("terminal" chats), then its
// title, agent session id, time and last line when they changed, and tells
// the workspaces whose chats changed. Store errors are dropped.
void save_terminal_agents(runtime::App& app);

// One tick of the registry's watch and its saving, then its live entries as the attention
// loop sees them.
std::vector<attention::TerminalAgentItem> watched_terminal_agents(runtime::App& app);

}  // namespace workspace
