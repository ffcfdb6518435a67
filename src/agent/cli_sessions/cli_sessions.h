#pragma once

// The sessions that the agent command-line programs keep in their own stores,
// listed per workspace folder, and the rules every store reader shares. The
// stores are only ever read; whatever cannot be found, read or parsed is left
// out without a message, so a listing is at worst empty. Listings block on
// files and databases and run on background threads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace agent {

struct CliSession {
    std::string id;
    // 1 to 120 characters.
    std::string title;
    // None where the store keeps no transcript file (Antigravity).
    std::optional<std::filesystem::path> path;
    std::int64_t modified_ms = 0;
    friend bool operator==(const CliSession&, const CliSession&) = default;
};

// (name, value) pairs that stand in front of the environment while a listing
// runs; an empty value makes the variable count as unset.
using EnvOverrides = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t max_cli_sessions = 50;

// Replaces the calling thread's overrides for the time of the listing.
std::vector<CliSession> list_cli_sessions(std::string_view agent_id, const std::filesystem::path& folder,
                                          const EnvOverrides& overrides);
// The store reader of the agent id exactly as written ("claude", "codex",
// "gemini", "antigravity", "cline"), newest first, at most 50; with the
// thread's overrides as they stand.
std::vector<CliSession> read_cli_sessions(std::string_view agent_id, const std::filesystem::path& folder);
// The file of the listed session whose id equals `session_id` byte for byte.
std::optional<std::filesystem::path> find_cli_session_path(std::string_view agent_id,
                                                           const std::filesystem::path& folder,
                                                           const EnvOverrides& overrides, std::string_view session_id);

// Where the readers get the environment and the user's profile folder. The
// program uses the login-shell environment and $HOME; tests put in their own.
struct CliEnvironment {
    // The environment given to child processes: the value, or none when absent.
    std::function<std::optional<std::string>(std::string_view)> captured;
    // This process's own environment.
    std::function<std::optional<std::string>(std::string_view)> process;
    std::function<std::optional<std::filesystem::path>()> profile;
};
CliEnvironment default_cli_environment();
// Installs the source every later lookup uses, on any thread.
void set_cli_environment(CliEnvironment environment);

// The thread's overrides, then the captured environment, then the process's
// own; an empty value (or invalid UTF-8 in the process's) is unset.
std::optional<std::string> cli_env_var(std::string_view name);
// The captured environment, then the process's own, without the overrides.
std::optional<std::string> cli_plain_env_var(std::string_view name);
// The process's own environment alone.
std::optional<std::string> cli_own_env_var(std::string_view name);
// The user's home folder; the empty path when it cannot be had, which makes
// the stores' paths relative.
std::filesystem::path cli_profile_folder();

// Each line of the text that reads as one JSON value, in order.
std::vector<base::Json> json_lines(std::string_view text);
// One line read as one JSON value (white space around it allowed).
std::optional<base::Json> json_line(std::string_view line);

// The first line that is not blank and does not begin with "<", trimmed and
// cut to 120 characters.
std::optional<std::string> line_title(std::string_view text);
// A user prompt's title, the program's own notes in front of it skipped.
std::optional<std::string> prompt_title(std::string_view text);

// The folder's entries as paths, in descending path order, so that folders
// and files named by dates and times come newest first.
std::vector<std::filesystem::path> list_dir_newest_first(const std::filesystem::path& folder);
// The file's last-write time in milliseconds since 1970; none before 1970.
std::optional<std::int64_t> modified_ms(const std::filesystem::path& path);
std::optional<std::int64_t> to_unix_ms(std::filesystem::file_time_type time);

// The store readers, each in its store's own order.
std::vector<CliSession> claude_sessions(const std::filesystem::path& folder);
std::vector<CliSession> codex_sessions(const std::filesystem::path& folder);
std::vector<CliSession> gemini_sessions(const std::filesystem::path& folder);
std::vector<CliSession> antigravity_sessions(const std::filesystem::path& folder);
std::vector<CliSession> cline_sessions(const std::filesystem::path& folder);

}  // namespace agent
