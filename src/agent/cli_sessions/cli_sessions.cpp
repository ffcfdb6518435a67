/*
 * Builds the session list for one agent id and holds the lookups and text rules the store readers
 * share. A listing puts its overrides on the thread, runs the reader chosen by id, sorts and cuts
 * the result, then clears the overrides. Variable lookups fall from those per-thread overrides to
 * a process-wide source, which is kept behind a mutex and can be replaced while other threads
 * read. The title functions strip the program's own notes from a prompt before picking a line.
 */
#include "agent/cli_sessions/cli_sessions.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>

#include "agent/cli_sessions/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "env/login_env.h"
#include "platform/environment.h"
#include "platform/folder_entries.h"
#include "platform/folders.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

// One list per thread, so listings running side by side do not see each other's overrides. A
// lookup made on another thread finds that thread's list instead.
thread_local EnvOverrides t_overrides;

// Guards the pointer below, not the callbacks: those run on a copy of the pointer after the lock
// is released.
std::mutex g_environment_mutex;
std::shared_ptr<const CliEnvironment> g_environment;

// Creates the default source on first use. The returned pointer keeps the source alive for the
// caller even if set_cli_environment swaps it meanwhile.
std::shared_ptr<const CliEnvironment> environment() {
    std::lock_guard lock(g_environment_mutex);
    if (!g_environment) g_environment = std::make_shared<const CliEnvironment>(default_cli_environment());
    return g_environment;
}

// Empties the thread's overrides however the listing ends.
struct OverridesScope {
    // The destructor clears and does not restore, so one scope opened inside another on the same
    // thread would leave the outer without its overrides.
    explicit OverridesScope(const EnvOverrides& overrides) { t_overrides = overrides; }
    ~OverridesScope() { t_overrides.clear(); }
    OverridesScope(const OverridesScope&) = delete;
    OverridesScope& operator=(const OverridesScope&) = delete;
};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Finds the start from the fully trimmed view, then takes the original text from there, so white
// space at the end stays: "  hi " gives "hi ".
std::string_view trim_start(std::string_view text) {
    std::string_view trimmed = base::trim_unicode_space(text);
    if (trimmed.empty()) return trimmed;
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Compares component by component, so a folder's entries stay together: "a/x" comes before
// "a-b/x", though as plain text "-" sorts before "/". A path that is the beginning of another
// comes first.
bool path_less(const fs::path& a, const fs::path& b) {
    auto ai = a.begin(), bi = b.begin();
    for (; ai != a.end() && bi != b.end(); ++ai, ++bi) {
        int c = ai->native().compare(bi->native());
        if (c != 0) return c < 0;
    }
    return ai == a.end() && bi != b.end();
}

}  // namespace

CliEnvironment default_cli_environment() {
    return CliEnvironment{
        .captured = [](std::string_view name) -> std::optional<std::string> {
            auto value = env::get_var(name);
            if (!value) return std::nullopt;
            return std::string(*value);
        },
        .process = [](std::string_view name) { return platform::env_var(name); },
        .profile = [] { return platform::home_dir(); },
    };
}

// The new source is built before the lock is taken, so the lock covers only the swap. Lookups
// already under way finish with the old source.
void set_cli_environment(CliEnvironment source) {
    auto next = std::make_shared<const CliEnvironment>(std::move(source));
    std::lock_guard lock(g_environment_mutex);
    g_environment = std::move(next);
}

std::optional<std::string> cli_own_env_var(std::string_view name) {
    auto source = environment();
    if (!source->process) return std::nullopt;
    auto value = source->process(name);
    if (!value || value->empty() || !base::is_valid_utf8(*value)) return std::nullopt;
    return value;
}

std::optional<std::string> cli_plain_env_var(std::string_view name) {
    auto source = environment();
    if (source->captured) {
        if (auto value = source->captured(name)) {
            // A captured value that is present but empty ends the search here; only an absent one
            // goes on to the process's own environment.
            if (value->empty()) return std::nullopt;
            return value;
        }
    }
    return cli_own_env_var(name);
}

std::optional<std::string> cli_env_var(std::string_view name) {
    // The first pair with the name decides and later duplicates are ignored. An empty value hides
    // the variable even when the environment below sets it.
    for (const auto& [key, value] : t_overrides) {
        if (key != name) continue;
        if (value.empty()) return std::nullopt;
        return value;
    }
    return cli_plain_env_var(name);
}

fs::path cli_profile_folder() {
    auto source = environment();
    if (!source->profile) return {};
    return source->profile().value_or(fs::path());
}

std::vector<CliSession> list_cli_sessions(std::string_view agent_id, const fs::path& folder,
                                          const EnvOverrides& overrides) {
    // Must stay in scope until the reader returns, since lookups through cli_env_var during the
    // read depend on it.
    OverridesScope scope(overrides);
    return read_cli_sessions(agent_id, folder);
}

// An id that matches no branch leaves the list empty, which looks the same to the caller as a
// store without sessions.
std::vector<CliSession> read_cli_sessions(std::string_view agent_id, const fs::path& folder) {
    std::vector<CliSession> sessions;
    if (agent_id == "claude")
        sessions = claude_sessions(folder);
    else if (agent_id == "codex")
        sessions = codex_sessions(folder);
    else if (agent_id == "gemini")
        sessions = gemini_sessions(folder);
    else if (agent_id == "antigravity")
        sessions = antigravity_sessions(folder);
    else if (agent_id == "cline")
        sessions = cline_sessions(folder);
    // Sorting comes before the cut so that the oldest sessions are the ones dropped. Being stable,
    // it leaves sessions with equal times in their reader's order.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const CliSession& a, const CliSession& b) { return a.modified_ms > b.modified_ms; });
    if (sessions.size() > max_cli_sessions) sessions.resize(max_cli_sessions);
    return sessions;
}

// Searches the finished listing, so a session that falls outside the newest 50 is not found. A
// match may still give none, when its store has no transcript file.
std::optional<fs::path> find_cli_session_path(std::string_view agent_id, const fs::path& folder,
                                              const EnvOverrides& overrides, std::string_view session_id) {
    for (auto& session : list_cli_sessions(agent_id, folder, overrides))
        if (session.id == session_id) return session.path;
    return std::nullopt;
}

std::optional<base::Json> json_line(std::string_view line) {
    auto value = base::parse_json(line, {.max_depth = 127});
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::vector<base::Json> json_lines(std::string_view text) {
    std::vector<base::Json> values;
    for (std::string_view line : base::split_lines(text)) {
        if (line.empty()) continue;
        // A line that does not parse is dropped and the reading goes on with the next one.
        if (auto value = json_line(line)) values.push_back(std::move(*value));
    }
    return values;
}

std::optional<std::string> line_title(std::string_view text) {
    for (std::string_view line : base::split_lines(text)) {
        std::string_view trimmed = base::trim_unicode_space(line);
        // Only the line is skipped, not the text: "<tag>" followed by "  Fix the build" gives "Fix
        // the build".
        if (trimmed.empty() || trimmed.front() == '<') continue;
        return cli_files::first_chars(trimmed, 120);
    }
    return std::nullopt;
}

namespace {

// The notes the program puts in front of a prompt, as it words them. Titles
// come as sent or with every run of white space made one space, so a note's
// end is found by its words alone: the sentence that closes it, or for the
// recap the "---" rule after its history.
struct Note {
    std::string_view opening;
    // The words that end it; the recap has none.
    std::vector<std::string_view> closings;
};
const Note notes[] = {
    {"(Workspace note from Quillmarch",
     {"through the Quillmarch tools.)", "names a file in the folder of that name.)"}},
    {"(Note from Quillmarch", {"Changes are made from a workspace.)", "read them again before relying on them.)"}},
    {"Context: this continues an earlier conversation in", {}},
    {"Context: you are taking over work", {"Then continue with the user's message below."}},
    {"Context: this chat was compacted", {"Then continue with the user's message below."}},
    {"Context: the user steps aside from the chat", {"unless the user asks."}},
};

bool is_blank_char(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Past the parenthesis that opens `text` and the one that closes it.
std::optional<std::size_t> after_parenthesis(std::string_view text) {
    // Counts nesting so that inner pairs do not end the note: "(a (b) c) d" gives 9, the position
    // after the outer parenthesis.
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && depth > 0 && --depth == 0) return i + 1;
    }
    return std::nullopt;
}

// Past the rule alone on its line, or once collapsed the first "---" that
// stands apart from the words around it.
std::optional<std::size_t> after_rule(std::string_view text) {
    // Tried over the whole text first, so that while line breaks survive, a "---" inside a
    // sentence of the history does not end the note early.
    if (std::size_t line = text.find("\n---\n"); line != std::string_view::npos) return line + 5;
    // In "a--- b --- c" the first run touches a word and is passed over, and the second gives 10.
    // A run of four dashes never counts, as each "---" in it has a dash beside it.
    for (std::size_t at = text.find("---"); at != std::string_view::npos; at = text.find("---", at + 1)) {
        const bool apart_before = at == 0 || is_blank_char(text[at - 1]);
        const bool apart_after = at + 3 == text.size() || is_blank_char(text[at + 3]);
        if (apart_before && apart_after) return at + 3;
    }
    return std::nullopt;
}

// Past the program's note that opens `text`: 0 when none opens it, none
// when the note does not end in it (a title cut short).
std::optional<std::size_t> note_length(std::string_view text) {
    for (const Note& note : notes) {
        if (!starts_with(text, note.opening)) continue;
        if (note.closings.empty()) return after_rule(text);
        std::optional<std::size_t> end;
        // The closing that ends earliest wins, so the same words appearing later, in a second note
        // or in the prompt itself, do not swallow what lies between.
        for (std::string_view closing : note.closings)
            if (std::size_t at = text.find(closing);
                at != std::string_view::npos && (!end || at + closing.size() < *end))
                end = at + closing.size();
        // A note worded otherwise, as an older version did, still closes its parenthesis.
        if (!end && note.opening.starts_with('(')) end = after_parenthesis(text);
        return end;
    }
    return 0;
}

}  // namespace

// Strips notes one after another until none opens the text. Each pass removes at least a note's
// closing words or rule, so the loop ends. A note without an end gives no title, rather than a
// piece of the note.
std::optional<std::string> prompt_title(std::string_view text) {
    text = trim_start(text);
    for (;;) {
        std::optional<std::size_t> note = note_length(text);
        if (!note) return std::nullopt;
        if (*note == 0) break;
        text = trim_start(text.substr(*note));
    }
    // Judges the start of what the user sent, after the notes. Here a leading "<" rejects the
    // whole prompt, whereas line_title would skip that line and take a later one.
    if (text.empty() || text.front() == '<' || starts_with(text, "# AGENTS.md") ||
        starts_with(text, "Here is a list of"))
        return std::nullopt;
    return line_title(text);
}

std::vector<fs::path> list_dir_newest_first(const fs::path& folder) {
    std::vector<fs::path> paths;
    auto entries = platform::folder_entries(folder, platform::Links::Refused);
    if (!entries) return paths;
    for (const platform::FolderEntry& entry : *entries) paths.push_back(folder / entry.name);
    // The order comes from names alone, not from file times: "2024-05-02" ends up ahead of
    // "2024-05-01" once reversed.
    std::sort(paths.begin(), paths.end(), path_less);
    std::reverse(paths.begin(), paths.end());
    return paths;
}

std::optional<std::int64_t> to_unix_ms(fs::file_time_type time) {
    // The file clock may count from another epoch, so the time is converted to the system clock
    // before it is read as time since 1970.
    auto system = std::chrono::file_clock::to_sys(time);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
    // A time before 1970 does not count; truncation toward zero keeps
    // 1969-12-31T23:59:59.9995 at 0, which is before 1970 all the same.
    if (system.time_since_epoch().count() < 0) return std::nullopt;
    return ms;
}

std::optional<std::int64_t> modified_ms(const fs::path& path) {
    auto facts = platform::path_facts(path);
    if (!facts) return std::nullopt;
    return to_unix_ms(platform::modified_time(*facts));
}

}  // namespace agent
