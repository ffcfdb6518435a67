/*
 * Reads a session's transcript and turns it into turns. A query is resolved to a file, the file's
 * text goes through the reader for its format, and the turns are taken from the result. Claude and
 * Codex lines add turns as they are read, Gemini records are gathered first and turned into turns
 * at the end, and Cline's file is one document. Antigravity queries leave this path at the start
 * for their own reader.
 */
#include "agent/cli_sessions/cli_transcript.h"

#include <system_error>

#include "agent/cli_sessions/antigravity_steps.h"
#include "agent/cli_sessions/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/path_facts.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<TranscriptFormat> transcript_format(std::string_view agent_id) {
    if (agent_id == "claude") return TranscriptFormat::Claude;
    if (agent_id == "codex") return TranscriptFormat::Codex;
    if (agent_id == "gemini") return TranscriptFormat::Gemini;
    if (agent_id == "cline") return TranscriptFormat::Cline;
    return std::nullopt;
}

// A workspace note is taken to end at the first blank line, so "(Workspace note from Quillmarch
// ...)", a blank line and "Fix it" give the turn "Fix it". A note with no blank line after it adds
// nothing.
void push_user_text(std::vector<CliTurn>& turns, std::optional<std::string_view> text) {
    if (!text) return;
    std::string_view body = base::trim_unicode_space(*text);
    if (starts_with(body, "(Workspace note from Quillmarch")) {
        std::size_t gap = body.find("\n\n");
        if (gap == std::string_view::npos) return;
        body = base::trim_unicode_space(body.substr(gap + 2));
    }
    // Checked after the note is gone, so text of these kinds is also left out when a note stood in
    // front of it.
    if (body.empty() || body.front() == '<' || starts_with(body, "# AGENTS.md") ||
        starts_with(body, "Here is a list of"))
        return;
    turns.push_back(CliTurn{CliTurnKind::User, std::string(body)});
}

void push_agent_text(std::vector<CliTurn>& turns, std::optional<std::string_view> text) {
    if (!text) return;
    std::string_view body = base::trim_unicode_space(*text);
    if (body.empty()) return;
    // Only the last turn is looked at: a user or tool turn in between makes the next agent text a
    // turn of its own.
    if (!turns.empty() && turns.back().kind == CliTurnKind::Agent) {
        turns.back().text += "\n\n";
        turns.back().text += body;
        return;
    }
    turns.push_back(CliTurn{CliTurnKind::Agent, std::string(body)});
}

// Except for Cline, each call adds to what the transcript already holds, so text can be fed in
// pieces. A piece must end at a line's end, because a line split over two calls would be parsed as
// two broken halves.
void read_transcript_text(CliTranscript& transcript, TranscriptFormat format, std::string_view text) {
    if (format == TranscriptFormat::Cline) {
        // Cleared before parsing, so a document that does not parse leaves no turns, not the
        // earlier ones.
        transcript.turns.clear();
        if (auto document = json_line(text)) read_cline_document(transcript.turns, *document);
        return;
    }
    for (std::string_view line : base::split_lines(text)) {
        auto value = json_line(line);
        if (!value) continue;
        switch (format) {
            case TranscriptFormat::Claude:
                read_claude_record(transcript.turns, *value);
                break;
            case TranscriptFormat::Codex:
                read_codex_record(transcript.turns, *value);
                break;
            case TranscriptFormat::Gemini:
                keep_gemini_record(transcript.messages, std::move(*value));
                break;
            // Not reached, since Cline returned above; it keeps the switch complete.
            case TranscriptFormat::Cline:
                break;
        }
    }
}

std::vector<CliTurn> transcript_turns(const CliTranscript& transcript, TranscriptFormat format) {
    // Gemini's turns are worked out anew from all kept records on each call; transcript.turns
    // stays empty for this format.
    if (format == TranscriptFormat::Gemini) return gemini_turns(transcript.messages);
    return transcript.turns;
}

std::optional<std::vector<CliTurn>> read_cli_conversation(const CliSessionQuery& query) {
    if (query.agent_id == "antigravity") return read_antigravity_steps(query);
    auto format = transcript_format(query.agent_id);
    if (!format) return std::nullopt;
    // A path in the query is used as given and spares the listing. Without one the session must be
    // among those listed for the folder.
    std::optional<fs::path> path = query.path;
    if (!path) {
        path = find_cli_session_path(query.agent_id, fs::path(query.folder), query.env_overrides, query.session_id);
        if (!path) return std::nullopt;
    }
    auto facts = platform::path_facts(*path);
    if (!facts || S_ISDIR(facts->st_mode)) return std::nullopt;
    auto bytes = cli_files::read_whole(*path);
    if (!bytes) return std::nullopt;
    CliTranscript transcript;
    read_transcript_text(transcript, *format, base::lossy_utf8(*bytes));
    return transcript_turns(transcript, *format);
}

// Reads the whole conversation to count it. Agent texts that were joined count as one turn, and an
// unreadable session gives none, not 0.
std::optional<std::size_t> count_cli_turns(const CliSessionQuery& query) {
    auto turns = read_cli_conversation(query);
    if (!turns) return std::nullopt;
    return turns->size();
}

std::optional<std::string> last_agent_line(const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if (it->first != "agent") continue;
        for (std::string_view line : base::split_lines(it->second)) {
            std::string_view trimmed = base::trim_unicode_space(line);
            if (!trimmed.empty()) return cli_files::first_chars(trimmed, 200);
        }
        // The last agent pair alone decides: if it is blank, the search does not go back to an
        // earlier one.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace agent
