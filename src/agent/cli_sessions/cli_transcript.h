#pragma once

// One agent CLI's record of a session turned into a flat list of turns: what
// the user wrote, what the agent answered, and one line per tool call.
// Nothing else of a record reaches a turn, and nothing in a record can make
// a read fail: lines and members that do not fit are passed over.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/cli_sessions/cli_sessions.h"
#include "base/json.h"

namespace agent {

enum class CliTurnKind : std::uint8_t { User = 0, Agent = 1, Tool = 2 };

struct CliTurn {
    CliTurnKind kind = CliTurnKind::User;
    std::string text;
    friend bool operator==(const CliTurn&, const CliTurn&) = default;
};

enum class TranscriptFormat : std::uint8_t { Claude = 0, Codex = 1, Gemini = 2, Cline = 3 };

// "antigravity" has none: its sessions are step databases.
std::optional<TranscriptFormat> transcript_format(std::string_view agent_id);

struct CliTranscript {
    std::vector<CliTurn> turns;
    // Gemini's message records, kept whole because later lines replace them
    // by id and rewinds cut them back.
    std::vector<base::Json> messages;
};

struct CliSessionQuery {
    std::optional<std::filesystem::path> path;
    std::string agent_id;
    std::string session_id;
    std::string folder;
    EnvOverrides env_overrides;
};

// A run of complete JSON lines (Claude, Codex, Gemini) or the whole file
// (Cline, whose turns are rebuilt on every feed).
void read_transcript_text(CliTranscript& transcript, TranscriptFormat format, std::string_view text);
std::vector<CliTurn> transcript_turns(const CliTranscript& transcript, TranscriptFormat format);

void push_user_text(std::vector<CliTurn>& turns, std::optional<std::string_view> text);
// Agent text right after agent text joins it, with a blank line between.
void push_agent_text(std::vector<CliTurn>& turns, std::optional<std::string_view> text);

// A whole session; none when it cannot be found or read.
std::optional<std::vector<CliTurn>> read_cli_conversation(const CliSessionQuery& query);
std::optional<std::size_t> count_cli_turns(const CliSessionQuery& query);
// The first non-blank line, at most 200 characters, of the last "agent" pair.
std::optional<std::string> last_agent_line(const std::vector<std::pair<std::string, std::string>>& pairs);

// The format rules, one parsed line or document at a time.
void read_claude_record(std::vector<CliTurn>& turns, const base::Json& line);
void read_codex_record(std::vector<CliTurn>& turns, const base::Json& line);
void keep_gemini_record(std::vector<base::Json>& messages, base::Json line);
std::vector<CliTurn> gemini_turns(const std::vector<base::Json>& messages);
void read_cline_document(std::vector<CliTurn>& turns, const base::Json& document);

}  // namespace agent
