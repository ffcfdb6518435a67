/*
 * Lists the earlier Claude and Codex sessions that belong to a folder, each with an id, a title,
 * its file and its time. Claude's files are found through a project folder named after the path,
 * while Codex's are sorted by date, so their first line must tell which folder they belong to.
 * Both read bounded windows of a file, parse the lines as JSON and search them for a title in a
 * fixed order of preference. A file that can't be read or yields no title is left out, and the
 * others are still listed.
 */
#include <algorithm>
#include <system_error>

#include "agent/cli_sessions/files.h"
#include "agent/cli_sessions/session_stores.h"
#include "base/utf8.h"
#include "platform/folder_entries.h"
#include "store/paths.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

// Claude files are read up to 64 KiB at either end. Codex files are read from the front, 1 MiB for
// the first line and 1 MiB for what follows it.
constexpr std::uint64_t claude_window = 65536;
constexpr std::uint64_t codex_window = 1048576;
constexpr std::size_t codex_file_limit = 300;

fs::path env_folder(std::string_view name, const fs::path& fallback) {
    if (auto value = cli_env_var(name)) return fs::path(*value);
    return fallback;
}

bool has_extension(const fs::path& path, std::string_view wanted) {
    const std::string name = path.filename().native();
    auto extension = cli_files::extension_of(name);
    return extension && *extension == wanted;
}

// Gives null for a value that is not an object, so lookups on data of unknown shape need no test
// beforehand.
const base::Json* member(const base::Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    return base::json_member(value, key);
}

// The pointer leads into the JSON value and is valid only while that value lives unchanged.
const std::string* string_member(const base::Json& value, std::string_view key) {
    const base::Json* found = member(value, key);
    return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// The content of a message is either a plain string or an array of parts, and both are handled.
// Parts of other types, such as images, are passed over.
std::optional<std::string> claude_user_title(const base::Json& entry) {
    const base::Json* message = member(entry, "message");
    const base::Json* content = message ? member(*message, "content") : nullptr;
    if (!content) return std::nullopt;
    // A prompt typed in a terminal chat may start with the program's notes.
    if (content->is_string()) return prompt_title(content->get_ref<const std::string&>());
    if (!content->is_array()) return std::nullopt;
    for (const auto& part : *content) {
        const std::string* type = string_member(part, "type");
        if (!type || *type != "text") continue;
        const std::string* text = string_member(part, "text");
        // A text part without a string in it ends the search for this entry, unlike a part that
        // merely yields no title.
        if (!text) return std::nullopt;
        // A block of the program's note alone leaves the title to the next.
        if (auto title = prompt_title(*text)) return title;
    }
    return std::nullopt;
}

}  // namespace

// ASCII letters and digits stay and every other character becomes one dash: "/home/me/my.app"
// gives "-home-me-my-app". The result must match the folder name on disk exactly, or no sessions
// are found.
std::string claude_project_name(const fs::path& folder) {
    std::string text = cli_files::path_text(folder);
    std::string name;
    name.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char c = text[at];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name += c;
            ++at;
            continue;
        }
        name += '-';
        // A character of several bytes gets a single dash, so "é" gives one and not two. A length
        // of 0 marks a broken sequence; stepping one byte then keeps the loop moving.
        std::size_t len = base::utf8_sequence_length(text, at);
        at += len == 0 ? 1 : len;
    }
    return name;
}

// Gives the .jsonl files with their modification times in milliseconds, newest first. A folder
// that can't be listed gives an empty list, and a file whose facts or time can't be had is
// skipped.
std::vector<std::pair<fs::path, std::int64_t>> claude_session_files(const fs::path& project) {
    std::vector<std::pair<fs::path, std::int64_t>> files;
    auto entries = platform::folder_entries(project, platform::Links::Refused);
    if (!entries) return files;
    for (const platform::FolderEntry& entry : *entries) {
        fs::path path = project / entry.name;
        if (!has_extension(path, "jsonl")) continue;
        auto facts = platform::path_facts(path);
        if (!facts) continue;
        auto ms = to_unix_ms(platform::modified_time(*facts));
        if (!ms) continue;
        files.emplace_back(std::move(path), *ms);
    }
    // Stable, so files with equal times keep the order of the folder listing.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return files;
}

// Goes from the last entry back, so the most recent title wins. An entry whose text yields no
// title does not end the search; an older one may still serve.
std::optional<std::string> claude_typed_title(const std::vector<base::Json>& entries, std::string_view type,
                                              std::string_view member_name, TitleReading reading) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::string* kind = string_member(*it, "type");
        if (!kind || *kind != type) continue;
        const std::string* text = string_member(*it, member_name);
        if (!text) continue;
        if (auto title = reading == TitleReading::Prompt ? prompt_title(*text) : line_title(*text)) return title;
    }
    return std::nullopt;
}

// The session id is the file name without its extension. The time comes from the caller and is not
// read again, so it agrees with the sort order.
std::optional<CliSession> read_claude_session(const std::pair<fs::path, std::int64_t>& file) {
    const auto& [path, time] = file;
    std::string id = cli_files::path_text(path.stem());
    auto facts = platform::path_facts(path);
    if (!facts) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(facts->st_size);
    auto head = cli_files::read_range(path, 0, std::min(size, claude_window));
    if (!head) return std::nullopt;
    std::string tail;
    if (size > claude_window) {
        // The later of the two starts is taken so that the tail does not repeat the head. With
        // 100,000 bytes, 34,464 would overlap and the tail starts at 65,536; with 200,000 it
        // starts at 134,464 and the middle is not read.
        auto rest = cli_files::read_range(path, std::max(size - claude_window, claude_window), UINT64_MAX);
        if (!rest) return std::nullopt;
        tail = std::move(*rest);
    }
    // A window can cut through a character, so the conversion has to put up with broken UTF-8. The
    // line feed keeps the cut last line of the head from joining the cut first line of the tail.
    std::string text = base::lossy_utf8(*head);
    text += '\n';
    text += base::lossy_utf8(tail);
    std::vector<base::Json> entries = json_lines(text);

    // The order of these steps is the preference: "ai-title", "custom-title", the last prompt, and
    // then the user's messages.
    std::optional<std::string> title = claude_typed_title(entries, "ai-title", "aiTitle", TitleReading::Title);
    if (!title) title = claude_typed_title(entries, "custom-title", "customTitle", TitleReading::Title);
    if (!title) title = claude_typed_title(entries, "last-prompt", "lastPrompt", TitleReading::Prompt);
    if (!title) {
        // Runs forward, unlike the searches above, so the earliest user message that yields a
        // title names the session.
        for (const auto& entry : entries) {
            const std::string* kind = string_member(entry, "type");
            if (!kind || *kind != "user") continue;
            if ((title = claude_user_title(entry))) break;
        }
    }
    if (!title) return std::nullopt;
    return CliSession{std::move(id), std::move(*title), path, time};
}

std::vector<CliSession> claude_sessions(const fs::path& folder) {
    fs::path config = env_folder("CLAUDE_CONFIG_DIR", cli_profile_folder() / ".claude");
    fs::path project = config / "projects" / claude_project_name(folder);
    std::vector<CliSession> sessions;
    auto files = claude_session_files(project);
    // The cut comes before the files are read, which bounds the work. Files without a title still
    // use up their places, so fewer sessions may come back.
    if (files.size() > max_cli_sessions) files.resize(max_cli_sessions);
    for (const auto& file : files)
        if (auto session = read_claude_session(file)) sessions.push_back(std::move(*session));
    return sessions;
}

// Takes the first user_message payload that yields a title. The type of the outer entry plays no
// part.
std::optional<std::string> codex_user_message_title(const std::vector<base::Json>& entries) {
    for (const auto& entry : entries) {
        const base::Json* payload = member(entry, "payload");
        if (!payload) continue;
        const std::string* type = string_member(*payload, "type");
        const std::string* message = string_member(*payload, "message");
        if (!type || *type != "user_message" || !message) continue;
        if (auto title = prompt_title(*message)) return title;
    }
    return std::nullopt;
}

// A title already found passes straight through; the search for user messages among the response
// items is the fallback for when there is none.
std::optional<std::string> codex_response_item_title(std::optional<std::string> found,
                                                     const std::vector<base::Json>& entries) {
    if (found) return found;
    for (const auto& entry : entries) {
        const std::string* type = string_member(entry, "type");
        const base::Json* payload = member(entry, "payload");
        if (!type || *type != "response_item" || !payload) continue;
        const std::string* role = string_member(*payload, "role");
        const base::Json* content = member(*payload, "content");
        if (!role || *role != "user" || !content || !content->is_array()) continue;
        for (const auto& part : *content) {
            const std::string* text = string_member(part, "text");
            if (!text) continue;
            if (auto title = prompt_title(*text)) return title;
        }
    }
    return std::nullopt;
}

// The first line decides whether the file belongs to the folder, so files of other folders are
// dropped before the rest is read.
std::optional<CliSession> read_codex_session(const fs::path& file, const fs::path& folder) {
    auto head = cli_files::read_range(file, 0, codex_window);
    if (!head) return std::nullopt;
    std::size_t line_end = head->find('\n');
    std::string_view first = *head;
    // The line feed is kept in the view, so first.size() is also the offset where the second line
    // starts. The view points into head, which must outlive its use below.
    if (line_end != std::string::npos) first = first.substr(0, line_end + 1);
    // The first line must be valid UTF-8, as its cwd and id are taken as they are. The later lines
    // are used for a title, where replaced characters do little harm.
    if (!base::is_valid_utf8(first)) return std::nullopt;
    auto meta = json_line(first);
    if (!meta) return std::nullopt;
    const std::string* type = string_member(*meta, "type");
    const base::Json* payload = member(*meta, "payload");
    if (!type || *type != "session_meta" || !payload) return std::nullopt;
    const std::string* cwd = string_member(*payload, "cwd");
    const std::string* id = string_member(*payload, "id");
    if (!cwd || !id || !store::same_path(fs::path(*cwd), folder)) return std::nullopt;

    // Starts right after the first line, at byte 900 if that line took 900 bytes. The window may
    // end inside a character, hence the lossy conversion.
    auto rest = cli_files::read_range(file, first.size(), codex_window);
    if (!rest) return std::nullopt;
    std::vector<base::Json> entries = json_lines(base::lossy_utf8(*rest));
    std::optional<std::string> title = codex_response_item_title(codex_user_message_title(entries), entries);
    if (!title) return std::nullopt;
    auto time = modified_ms(file);
    if (!time) return std::nullopt;
    return CliSession{*id, std::move(*title), file, *time};
}

// Years, months and days are walked newest first, so the limit leaves out the oldest files.
std::vector<CliSession> codex_sessions(const fs::path& folder) {
    fs::path home = env_folder("CODEX_HOME", cli_profile_folder() / ".codex");
    std::vector<fs::path> files;
    // Whole days are taken, so the count may pass the limit.
    auto walk = [&] {
        for (const auto& year : list_dir_newest_first(home / "sessions")) {
            for (const auto& month : list_dir_newest_first(year)) {
                for (const auto& day : list_dir_newest_first(month)) {
                    for (auto& entry : list_dir_newest_first(day))
                        if (has_extension(entry, "jsonl")) files.push_back(std::move(entry));
                    // Tested after a day is complete: with 290 files so far and 40 in the next
                    // day, the walk stops at 330. The return leaves all three loops at once, which
                    // is why the walk is a lambda.
                    if (files.size() >= codex_file_limit) return;
                }
            }
        }
    };
    walk();
    // The limit counted files of every folder, so the sessions that match this one may be few or
    // none.
    std::vector<CliSession> sessions;
    for (const auto& file : files)
        if (auto session = read_codex_session(file, folder)) sessions.push_back(std::move(*session));
    return sessions;
}

}  // namespace agent
