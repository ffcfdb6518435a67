#pragma once

// The agents' programs running in terminals, as the program-wide registry
// `CliAgents` lists them, and what their hooks report: each `agent.event`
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

#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "terminal/terminal.h"

namespace agent {

enum class CliAgentState : std::uint8_t { NeedsUser, Working, Error, Finished, Idle };
enum class CliAgentSource : std::uint8_t { Hooks, StatusSequence, TitleGlyph, Launched };

struct CliAgent {
    // The chat that mirrors it in the store; none until one is bound or made.
    std::optional<std::int64_t> chat_id = {};
    // The hooks' pane key, or "t" and the terminal's id.
    std::string pane = {};
    std::vector<std::pair<std::string, std::string>> env = {};
    std::optional<std::string> title = {};
    std::optional<std::string> session_id = {};
    std::optional<std::filesystem::path> transcript_path = {};
    std::optional<std::string> activity = {};
    // What the store holds of it: the copies written last.
    std::optional<std::string> saved_title = {};
    std::optional<std::string> saved_session_id = {};
    std::optional<std::string> saved_activity = {};
    std::int64_t saved_at = 0;
    runtime::WeakEntity<terminal::Terminal> terminal = {};
    std::string agent_id = {};
    std::int64_t project_id = 0;
    std::int64_t last_event_at = 0;
    std::int64_t created_at = 0;
    // The watch may give it the terminal's newer title.
    bool title_follows_terminal = false;
    CliAgentSource source = CliAgentSource::Launched;
    CliAgentState state = CliAgentState::Idle;
};

// The registry, a global of the application.
struct CliAgents {
    std::vector<CliAgent> entries;
};

// A chat's time moves at most this often for the same running agent.
inline constexpr std::int64_t touch_step_ms = 30000;

// Whether the entry has something for its chat in the store.
bool needs_save(const CliAgent& agent);

// The first non-blank line, trimmed and cut to 200 characters.
std::optional<std::string> first_line(std::string_view text);
// The terminal's mark for a state.
std::optional<terminal::TerminalActivity> badge_for(CliAgentState state);
// Applies one hook event to the record; whether the agent's last words are
// to be read from its transcript.
bool apply_hook_event(CliAgent& agent, const base::Json& event, std::int64_t now_ms);
// The first line of the last assistant text in the transcript's last
// 256 KiB. Blocking.
std::optional<std::string> read_last_assistant_line(const std::filesystem::path& transcript);
// Sets the terminal's activity mark; an equal one changes nothing.
void set_badge(runtime::App& app, const runtime::Entity<terminal::Terminal>& terminal,
               std::optional<terminal::TerminalActivity> badge);

// The `agent.event` control method: {"pane", "event"}; answers null.
base::Result<base::Json> handle_agent_event(const base::Json& params, runtime::App& app);

}  // namespace agent
