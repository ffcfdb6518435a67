#pragma once

// What the hooks of the agents' programs running in terminals report: each `agent.event`
// moves the agent's state (working, needs the user, finished, idle), keeps
// its session id, transcript file and one line of what it does, and shows
// the state as its terminal's activity mark.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/terminal_agents/registry.h"
#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "terminal/terminal.h"

namespace agent {

// A chat's time moves at most this often for the same running agent.
inline constexpr std::int64_t touch_step_ms = 30000;

// Whether the entry has something for its chat in the store.
bool needs_save(const TerminalAgent& agent);

// The first non-blank line, trimmed and cut to 200 characters.
std::optional<std::string> first_line(std::string_view text);
// The terminal's mark for a state.
std::optional<terminal::TerminalActivity> badge_for(TerminalAgentState state);
// Applies one hook event to the record; whether the agent's last words are
// to be read from its transcript.
bool apply_hook_event(TerminalAgent& agent, const base::Json& event, std::int64_t now_ms);
// The first line of the last assistant text in the transcript's last
// 256 KiB. Blocking.
std::optional<std::string> read_last_assistant_line(const std::filesystem::path& transcript);
// Sets the terminal's activity mark; an equal one changes nothing.
void set_badge(runtime::App& app, const runtime::Entity<terminal::Terminal>& terminal,
               std::optional<terminal::TerminalActivity> badge);

// The `agent.event` control method: {"pane", "event"}; answers null.
base::Result<base::Json> handle_agent_event(const base::Json& params, runtime::App& app);

}  // namespace agent
