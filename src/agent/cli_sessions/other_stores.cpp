/*
 * Lists the command-line sessions that belong to one project folder, from three stores: chat
 * files, an SQLite table, and a directory per session with a JSON description. An entry that
 * cannot be read, has no usable title or belongs to another folder is dropped on its own, and a
 * store that cannot be opened gives an empty list. gemini_sessions finds the chat directory
 * through projects.json and passes its files to read_gemini_session. antigravity_sessions copies
 * the rows out first, so antigravity_session_rows can filter them without a database.
 * cline_sessions does its matching in a single loop.
 */
#include <sqlite3.h>

#include <memory>
#include <system_error>

#include "agent/cli_sessions/cline_paths.h"
#include "agent/cli_sessions/files.h"
#include "agent/cli_sessions/session_stores.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/path_facts.h"
#include "store/paths.h"
#include "store/sqlite.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

// Only this much of a chat file is read from its start (256 KiB), so the session id and the first
// usable prompt must lie within it.
constexpr std::uint64_t gemini_window = 262144;
// Counts the entries looked at, not those accepted, which bounds the work when few of them match
// the folder.
constexpr std::size_t cline_entry_limit = 2000;

// Null stands for a value that is not an object, a missing member and a member that is not a
// string. The pointer refers into value, so it must not outlive it.
const std::string* string_member(const base::Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const base::Json* found = base::json_member(value, key);
    return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

fs::path gemini_home() {
    if (auto value = cli_env_var("GEMINI_CLI_HOME")) return fs::path(*value);
    return cli_profile_folder();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Both sides of the folder comparison pass through here, so a root "/" becomes empty on both and
// still matches.
std::string strip_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// A "file://" URI as the folder it names, in the form the folder is compared in.
std::optional<std::string> uri_folder(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    uri.remove_prefix(scheme.size());
    std::string decoded;
    decoded.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // "%20" becomes 2 * 16 + 0 = 32, a space. A "%" without two hex digits after it is kept as
        // it stands.
        if (uri[i] == '%' && i + 2 < uri.size()) {
            int high = hex_value(uri[i + 1]), low = hex_value(uri[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += uri[i];
    }
    // Checked after decoding, because escapes can produce bytes that the URI text itself did not
    // contain.
    if (!base::is_valid_utf8(decoded)) return std::nullopt;
    // "/c:/Users/me" names the folder "c:/Users/me".
    if (decoded.size() > 2 && decoded[0] == '/' && decoded[2] == ':') decoded.erase(0, 1);
    return strip_trailing_slashes(std::move(decoded));
}

bool is_file(const fs::path& path) {
    auto facts = platform::path_facts(path);
    return facts && S_ISREG(facts->st_mode);
}

}  // namespace

// Content may be one string or an array of parts with "text" members. A user message that yields
// no title does not end the search; the next one is tried.
std::optional<std::string> gemini_message_title(const std::vector<base::Json>& messages) {
    for (const auto& message : messages) {
        const std::string* type = string_member(message, "type");
        if (!type || *type != "user") continue;
        const base::Json* content = base::json_member(message, "content");
        if (!content) continue;
        if (content->is_string()) {
            if (auto title = prompt_title(content->get_ref<const std::string&>())) return title;
            continue;
        }
        if (!content->is_array()) continue;
        for (const auto& part : *content) {
            const std::string* text = string_member(part, "text");
            if (!text) continue;
            if (auto title = prompt_title(*text)) return title;
        }
    }
    return std::nullopt;
}

std::optional<CliSession> read_gemini_session(const fs::path& entry) {
    const std::string name = entry.filename().native();
    auto extension = cli_files::extension_of(name);
    if (!extension || (*extension != "jsonl" && *extension != "json")) return std::nullopt;
    // The window may end inside a multi-byte sequence, so the bytes go through lossy_utf8 before
    // parsing.
    auto bytes = cli_files::read_range(entry, 0, gemini_window);
    if (!bytes) return std::nullopt;
    std::vector<base::Json> values = json_lines(base::lossy_utf8(*bytes));
    std::optional<std::string> id;
    std::vector<base::Json> messages;
    for (auto& value : values) {
        if (!id)
            if (const std::string* session = string_member(value, "sessionId")) id = *session;
        // Messages come in three shapes: a list under "$set", a list directly in the value, or the
        // value itself as one message. Values of the last kind that are no messages do no harm,
        // since gemini_message_title passes over whatever lacks the type "user". The id is copied
        // out above because the value may be moved from below.
        const base::Json* set = value.is_object() ? base::json_object(value, "$set") : nullptr;
        const base::Json* list = set ? base::json_array(*set, "messages") : nullptr;
        if (!list && value.is_object()) list = base::json_array(value, "messages");
        if (list)
            messages.insert(messages.end(), list->begin(), list->end());
        else
            messages.push_back(std::move(value));
    }
    if (!id) return std::nullopt;
    auto title = gemini_message_title(messages);
    if (!title) return std::nullopt;
    auto time = modified_ms(entry);
    if (!time) return std::nullopt;
    return CliSession{std::move(*id), std::move(*title), entry, *time};
}

std::vector<CliSession> gemini_sessions(const fs::path& folder) {
    fs::path gemini = gemini_home() / ".gemini";
    std::vector<CliSession> sessions;
    auto text = cli_files::read_whole(gemini / "projects.json");
    if (!text) return sessions;
    auto root = base::parse_json(base::lossy_utf8(*text));
    if (!root || !root->is_object()) return sessions;
    const base::Json* projects = base::json_object(*root, "projects");
    if (!projects) return sessions;
    const std::string* name = string_member(*projects, cli_files::path_text(folder));
    // The name is read from a file and joined into a path, so one with a separator or a leading
    // dot, such as "..", gives no sessions.
    if (!name || name->find('/') != std::string::npos || name->find('\\') != std::string::npos ||
        (!name->empty() && name->front() == '.'))
        return sessions;
    for (const auto& entry : list_dir_newest_first(gemini / "tmp" / *name / "chats"))
        if (auto session = read_gemini_session(entry)) sessions.push_back(std::move(*session));
    return sessions;
}

std::vector<CliSession> antigravity_session_rows(const std::vector<AntigravityRow>& rows,
                                                 std::string_view normalized_folder) {
    std::vector<CliSession> sessions;
    for (const auto& row : rows) {
        // text_column gives nullopt for a column that is not valid text, so one such column drops
        // the whole row.
        if (!row.conversation_id || !row.title || !row.workspace_uris || !row.last_modified_time) continue;
        auto uris = base::parse_json(*row.workspace_uris);
        if (!uris || !uris->is_array()) continue;
        // get_ref below needs strings, so the whole list is checked first; a single element of
        // another type drops the row.
        bool strings = true;
        for (const auto& uri : *uris) strings = strings && uri.is_string();
        if (!strings) continue;
        bool belongs = false;
        for (const auto& uri : *uris) {
            auto named = uri_folder(uri.get_ref<const std::string&>());
            if (named && *named == normalized_folder) {
                belongs = true;
                break;
            }
        }
        if (!belongs) continue;
        auto title = line_title(*row.title);
        if (!title) continue;
        std::string time(base::trim_unicode_space(*row.last_modified_time));
        // Puts the "T" between date and time for parse_instant_ms. The trim must come first, or a
        // leading blank would be replaced instead.
        if (auto blank = time.find(' '); blank != std::string::npos) time[blank] = 'T';
        auto ms = cli_files::parse_instant_ms(time);
        if (!ms) continue;
        // The rows share one database, so a session has no file of its own and its path stays
        // empty.
        sessions.push_back(CliSession{*row.conversation_id, std::move(*title), std::nullopt, *ms});
    }
    return sessions;
}

std::vector<CliSession> antigravity_sessions(const fs::path& folder) {
    fs::path database = gemini_home() / ".gemini/antigravity-cli/conversation_summaries.db";
    // The agent's own store, read as the very regular file found at the name.
    auto file = platform::NamedFile::open(database, platform::NamedFile::Links::Refused);
    if (!file) return {};
    auto connection = store::Connection::open_held(*file);
    if (!connection) return {};
    sqlite3_stmt* raw = nullptr;
    // The limit counts rows of all folders, since the folder is matched only after the query.
    constexpr std::string_view query =
        "SELECT conversation_id, title, workspace_uris, last_modified_time FROM conversation_summaries "
        "WHERE parent_conversation_id = '' ORDER BY last_modified_time DESC LIMIT 500";
    if (sqlite3_prepare_v2(connection->raw(), query.data(), static_cast<int>(query.size()), &raw, nullptr) != SQLITE_OK)
        return {};
    // Declared after the connection, so it is destroyed first and the statement is finalized
    // before the connection goes. raw stays in use as a plain alias.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
    auto text_column = [&](int index) -> std::optional<std::string> {
        // The type must be asked before sqlite3_column_text, which may convert the value.
        if (sqlite3_column_type(raw, index) != SQLITE_TEXT) return std::nullopt;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(raw, index));
        // The length is asked after the text, so it is that of the UTF-8 form. The copy is needed
        // because SQLite's buffer does not survive the next step.
        std::string text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, index)));
        if (!base::is_valid_utf8(text)) return std::nullopt;
        return text;
    };
    std::vector<AntigravityRow> rows;
    // Any result but a row ends the loop, an error included, and the rows read so far are kept.
    while (sqlite3_step(raw) == SQLITE_ROW)
        rows.push_back(AntigravityRow{text_column(0), text_column(1), text_column(2), text_column(3)});

    std::string normalized = cli_files::path_text(folder);
    // URIs separate with "/", so the folder must do the same before the two are compared.
    for (char& c : normalized)
        if (c == '\\') c = '/';
    return antigravity_session_rows(rows, strip_trailing_slashes(std::move(normalized)));
}

std::vector<CliSession> cline_sessions(const fs::path& folder) {
    const fs::path root = cline_paths(cli_profile_folder(), cli_plain_env_var).sessions;
    std::vector<CliSession> sessions;
    std::size_t looked = 0;
    for (const auto& entry : list_dir_newest_first(root)) {
        if (looked++ >= cline_entry_limit || sessions.size() >= max_cli_sessions) break;
        const std::string name = entry.filename().native();
        if (!base::is_valid_utf8(name)) continue;
        // A session directory "abc" describes itself in "abc/abc.json"; the directory name is also
        // the session id.
        fs::path description = entry / (name + ".json");
        auto text = cli_files::read_whole(description);
        if (!text || !base::is_valid_utf8(*text)) continue;
        auto value = base::parse_json(*text);
        if (!value || !value->is_object()) continue;
        const std::string* cwd = string_member(*value, "cwd");
        if (!cwd || !store::same_path(fs::path(*cwd), folder)) continue;
        // Only an explicit false drops the session; without the member it stays.
        if (auto interactive = base::json_bool(*value, "interactive"); interactive && !*interactive) continue;
        std::optional<std::string> title;
        if (const std::string* prompt = string_member(*value, "prompt")) title = prompt_title(*prompt);
        // The metadata title is tried only when the prompt is missing or yields no title.
        if (!title)
            if (const base::Json* metadata = base::json_object(*value, "metadata"))
                if (const std::string* meta_title = string_member(*metadata, "title"))
                    title = prompt_title(*meta_title);
        if (!title) continue;
        fs::path messages = entry / (name + ".messages.json");
        // The time is that of the messages file, else that of the description, else 0.
        std::int64_t time = modified_ms(messages).value_or(modified_ms(description).value_or(0));
        std::optional<fs::path> path;
        // Without a regular messages file the session is still listed, only with no path.
        if (is_file(messages)) path = messages;
        sessions.push_back(CliSession{name, std::move(*title), std::move(path), time});
    }
    return sessions;
}

}  // namespace agent
