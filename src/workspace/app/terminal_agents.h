#pragma once

// The coding agents' programs that run in the workspaces' terminals, as the
// program-wide registry `agent::TerminalAgents` lists them: which terminals
// offer a transcript of their agent's conversation, where that transcript
// is found, and the control method through which the agents' hooks report.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/app.h"
#include "runtime/entity.h"

namespace workspace {

// The terminal runs claude, codex, gemini or cline, whose transcripts can
// be read; `terminal` is the terminal's entity id.
bool terminal_offers_transcript(runtime::EntityId terminal, const runtime::App& app);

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
std::optional<TranscriptLocator> transcript_locator(runtime::EntityId terminal, const runtime::App& app);
// Blocking: lists what the agent's program saved for the folder.
std::optional<std::filesystem::path> resolve_transcript(const TranscriptLocator& locator);

// Registers "agent.event" in the application's control methods; its events
// move the entries of `agent::TerminalAgents`.
void register_agent_event(runtime::App& app);

}  // namespace workspace
