#pragma once

// The pieces of the store readers that have rules of their own.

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

// Claude Code's folder name for a project: every character but an ASCII
// letter or digit becomes "-" ("/home/me/my-app" is "-home-me-my-app").
std::string claude_project_name(const std::filesystem::path& folder);
// The session files of a Claude project folder with their times, newest first.
std::vector<std::pair<std::filesystem::path, std::int64_t>> claude_session_files(const std::filesystem::path& project);
std::optional<CliSession> read_claude_session(const std::pair<std::filesystem::path, std::int64_t>& file);
// How a stored text becomes a title: a title's first line, or a prompt's
// with the program's notes in front of it skipped.
enum class TitleReading : std::uint8_t { Title, Prompt };
// The latest entry of the type whose member gives a title.
std::optional<std::string> claude_typed_title(const std::vector<base::Json>& entries, std::string_view type,
                                              std::string_view member, TitleReading reading);

std::optional<CliSession> read_codex_session(const std::filesystem::path& file, const std::filesystem::path& folder);
// The lines after a Codex file's first: a user-message event's prompt title.
std::optional<std::string> codex_user_message_title(const std::vector<base::Json>& entries);
// The title found before, else a user response item's prompt title.
std::optional<std::string> codex_response_item_title(std::optional<std::string> found,
                                                     const std::vector<base::Json>& entries);

std::optional<CliSession> read_gemini_session(const std::filesystem::path& entry);
std::optional<std::string> gemini_message_title(const std::vector<base::Json>& messages);

// One row of Antigravity's summary database, each column as text when it is text.
struct AntigravityRow {
    std::optional<std::string> conversation_id;
    std::optional<std::string> title;
    std::optional<std::string> workspace_uris;
    std::optional<std::string> last_modified_time;
};
// The sessions of the rows that belong to the folder (made "/"-separated and
// without trailing "/"), in row order.
std::vector<CliSession> antigravity_session_rows(const std::vector<AntigravityRow>& rows,
                                                 std::string_view normalized_folder);

}  // namespace agent
