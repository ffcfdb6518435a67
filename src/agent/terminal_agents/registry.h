#pragma once

// The agents' programs running in terminals, as the program-wide registry
// `TerminalAgents` lists them: the launch adds an entry, the hooks and the
// once-a-second watch keep it, and the chat that mirrors it, its session
// and transcript are found through it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/app.h"
#include "runtime/entity.h"
#include "terminal/terminal.h"

namespace agent {

enum class TerminalAgentState : std::uint8_t { NeedsUser, Working, Error, Finished, Idle };
enum class TerminalAgentSource : std::uint8_t { Hooks, StatusSequence, TitleGlyph, Launched };

struct TerminalAgent {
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
    // The last look for its saved session, and how many since its state changed.
    std::int64_t lookup_at = 0;
    std::uint32_t lookup_attempts = 0;
    // The `last_event_at` the last transcript sync was started for; -1 asks
    // for another one.
    std::int64_t synced_at = 0;
    std::uint32_t sync_retries = 0;
    // The watch may give it the terminal's newer title.
    bool title_follows_terminal = false;
    TerminalAgentSource source = TerminalAgentSource::Launched;
    TerminalAgentState state = TerminalAgentState::Idle;
};

// The registry, a global of the application; a reader that finds none sees
// no entries.
struct TerminalAgents {
    std::vector<TerminalAgent> entries;

    // The first entry whose terminal is this one and still lives.
    const TerminalAgent* for_terminal(runtime::EntityId terminal) const;
    const TerminalAgent* for_pane(std::string_view pane) const;
    // The first entry mirrored by the chat whose terminal still lives.
    const TerminalAgent* for_chat(std::int64_t chat_id) const;
};

// Copies of the entries the lookups above find, through the global.
std::optional<TerminalAgent> terminal_agent_of(runtime::EntityId terminal, const runtime::App& app);
std::optional<TerminalAgent> terminal_agent_by_pane(std::string_view pane, const runtime::App& app);
std::optional<TerminalAgent> find_terminal_agent(std::int64_t chat_id, const runtime::App& app);

}  // namespace agent
