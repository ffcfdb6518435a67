#pragma once

// What the once-a-second watch of agents in terminals starts in the
// background beyond the registry itself, each job holding copies and its
// outcome applied by pane on the UI thread: the look for the saved session
// of an entry the hooks did not name, the answer check after a finished
// turn (tried again on later ticks when nothing was saved), and the last
// import of the transcript into the chat when the agent's terminal goes.

#include <cstdint>
#include <vector>

#include "agent/terminal_agents/registry.h"
#include "runtime/app.h"

namespace workspace {

// A turn answered in the program is checked this many times at most for
// the same event.
inline constexpr std::uint32_t answer_check_retries = 30;

void start_session_lookups(runtime::App& app, std::int64_t now_ms);
void start_answer_checks(runtime::App& app);
// For the entries the watch dropped that had a chat.
void say_farewell(runtime::App& app, const std::vector<agent::TerminalAgent>& removed);

// Whether the user sees the agent now: some window is active and its
// terminal is its workspace's front one.
bool terminal_agent_looked_at(const agent::TerminalAgent& agent, const runtime::App& app);

}  // namespace workspace
