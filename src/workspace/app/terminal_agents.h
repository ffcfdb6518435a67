#pragma once

// The coding agents' programs that run in the workspaces' terminals, as the
// program-wide registry of such terminals lists them: which terminals offer
// a transcript of their agent's conversation, where that transcript is
// found, and the control method through which the agents' hooks report.
// The terminals' own component fills the registry and takes the hook
// events; until it exists the registry is absent and lists nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "runtime/entity.h"

namespace workspace {

struct TerminalAgent {
    // The terminal's view.
    runtime::EntityId view{};
    std::string agent_id;
    std::string agent_name;
    // The terminal's current folder.
    std::filesystem::path folder;
    // When the program in the terminal started, in milliseconds since the epoch.
    std::int64_t started_at = 0;
    // What the agent's hooks told of its saved session, when they did.
    std::optional<std::string> session_id;
    std::optional<std::filesystem::path> session_file;
};

// The registry, a global.
struct TerminalAgents {
    std::vector<TerminalAgent> entries;
};

std::optional<TerminalAgent> find_terminal_agent_by_view(runtime::EntityId view, const runtime::App& app);
// The terminal runs claude, codex, gemini or cline, whose transcripts can be read.
bool terminal_offers_transcript(runtime::EntityId view, const runtime::App& app);

// Where the transcript of an agent terminal is: its file when the hooks
// named it, else what to search the agent's saved sessions for.
struct KnownTranscript {
    std::filesystem::path file;
    friend bool operator==(const KnownTranscript&, const KnownTranscript&) = default;
};
struct TranscriptSearch {
    std::string agent_id;
    std::filesystem::path folder;
    std::optional<std::string> session_id;
    std::int64_t started_at = 0;
    friend bool operator==(const TranscriptSearch&, const TranscriptSearch&) = default;
};
using TranscriptLocator = std::variant<KnownTranscript, TranscriptSearch>;
// None for a terminal the registry does not list.
std::optional<TranscriptLocator> transcript_locator(runtime::EntityId view, const runtime::App& app);
// Blocking: lists what the agent's program saved for the folder.
std::optional<std::filesystem::path> resolve_transcript(const TranscriptLocator& locator);

// The terminals' component takes the agents' hook events through this
// global; "agent.event" answers that they are not available until then.
struct TerminalAgentHooks {
    std::function<base::Result<base::Json>(const base::Json& params, runtime::App&)> on_event;
};
inline constexpr std::string_view terminal_agents_unavailable = "Agents in terminals are not available yet.";
// Registers "agent.event" in the application's control methods.
void register_agent_event(runtime::App& app);

}  // namespace workspace
