/*
 * Turns one stored conversation into a list of user and agent turns. The session id is checked and
 * joined to the home folder to name a database, its steps are read in idx order, and the text of
 * two step types is dug out of their protobuf payloads through two nested field lookups. Failing
 * to reach the steps gives no result, while a step that can't be read is left out and the rest go
 * on. Payload views point into memory SQLite owns, so their text is copied before the next row.
 */
#include "agent/cli_sessions/antigravity_steps.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include <memory>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "store/sqlite.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

// A base-128 varint of at most 10 bytes.
bool read_varint(std::string_view data, std::size_t& at, std::uint64_t& value) {
    value = 0;
    // Each byte adds 7 bits, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300. Ten bytes keep the
    // shift at 63 or less, within the 64-bit value.
    for (int i = 0; i < 10; ++i) {
        if (at >= data.size()) return false;
        // The cast comes first because char may be signed, and a byte above 127 would then spread
        // its sign into the higher bits.
        auto byte = static_cast<std::uint8_t>(data[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// The id becomes part of a file name, so ASCII letters, digits, "-" and "_" are the whole set.
// Slashes and dots are refused, which keeps the path inside the conversations folder.
bool valid_session_id(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<fs::path> antigravity_home(const EnvOverrides& overrides) {
    auto override = std::find_if(overrides.begin(), overrides.end(),
                                 [](const auto& pair) { return pair.first == "GEMINI_CLI_HOME"; });
    // An override that is present settles the matter, even when empty: the environment is then not
    // asked, and the profile folder is used.
    if (override != overrides.end()) {
        if (!override->second.empty()) return fs::path(override->second);
    } else if (auto value = cli_plain_env_var("GEMINI_CLI_HOME")) {
        return fs::path(*value);
    }
    fs::path profile = cli_profile_folder();
    // An empty path joined with the rest would be relative to the current folder, so there is no
    // home in this case.
    if (profile.empty()) return std::nullopt;
    return profile;
}

}  // namespace

// Walks the fields from the start and skips over the ones that don't match. A field with the right
// number but another wire type is skipped as well. A missing field and a malformed message both
// give nullopt, so callers can't tell them apart.
std::optional<std::string_view> proto_find_field(std::string_view message, std::uint64_t number) {
    std::size_t at = 0;
    while (at < message.size()) {
        std::uint64_t key = 0;
        if (!read_varint(message, at, key)) return std::nullopt;
        // The low three bits are the wire type and the rest the field number: the bytes 0x9A 0x01
        // make 154, which is type 2 of field 19.
        std::uint64_t wire = key & 7;
        std::uint64_t field = key >> 3;
        switch (wire) {
            case 0: {
                std::uint64_t skipped = 0;
                if (!read_varint(message, at, skipped)) return std::nullopt;
                break;
            }
            case 1:
                if (message.size() - at < 8) return std::nullopt;
                at += 8;
                break;
            case 5:
                if (message.size() - at < 4) return std::nullopt;
                at += 4;
                break;
            case 2: {
                std::uint64_t length = 0;
                if (!read_varint(message, at, length)) return std::nullopt;
                // The length is compared with what is left, as adding a huge length to the
                // position could wrap around. The check also comes before the narrowing to size_t.
                if (length > message.size() - at) return std::nullopt;
                if (field == number) return message.substr(at, static_cast<std::size_t>(length));
                at += static_cast<std::size_t>(length);
                break;
            }
            // Groups and unknown wire types have no length to skip by, so the walk can't go on
            // past them.
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> proto_nested_text(std::string_view message, std::uint64_t outer, std::uint64_t inner) {
    auto outer_field = proto_find_field(message, outer);
    if (!outer_field) return std::nullopt;
    auto inner_field = proto_find_field(*outer_field, inner);
    if (!inner_field || !base::is_valid_utf8(*inner_field)) return std::nullopt;
    std::string_view text = base::trim_unicode_space(*inner_field);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// No value means the conversation could not be read; an empty list means it was read and held no
// text.
std::optional<std::vector<CliTurn>> read_antigravity_steps(const CliSessionQuery& query) {
    if (!valid_session_id(query.session_id)) return std::nullopt;
    auto home = antigravity_home(query.env_overrides);
    if (!home) return std::nullopt;
    fs::path database = *home / ".gemini/antigravity-cli/conversations" / (query.session_id + ".db");
    // Only a regular file is read, and SQLite reads the one found so.
    auto file = platform::NamedFile::open(database);
    if (!file) return std::nullopt;
    // Opening waits up to 5 seconds while the agent itself holds a lock.
    auto connection = store::Connection::open_held(*file);
    if (!connection) return std::nullopt;
    constexpr std::string_view sql = "SELECT step_type, step_payload FROM steps ORDER BY idx";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection->raw(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        return std::nullopt;
    // Finalizes the statement on every way out. It is declared after the connection, so it is
    // destroyed first, while the connection is still open.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
    std::vector<CliTurn> turns;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        // SQLite columns can hold a value of another type than declared, so the stored type is
        // checked before the value is used.
        if (sqlite3_column_type(raw, 0) != SQLITE_INTEGER) continue;
        int payload_type = sqlite3_column_type(raw, 1);
        if (payload_type != SQLITE_BLOB && payload_type != SQLITE_NULL) continue;
        std::string_view payload;
        if (payload_type == SQLITE_BLOB) {
            const void* bytes = sqlite3_column_blob(raw, 1);
            // SQLite gives a null pointer for an empty blob, which becomes an empty view here. The
            // view is valid until the next sqlite3_step.
            payload = std::string_view(static_cast<const char*>(bytes),
                                       bytes ? static_cast<std::size_t>(sqlite3_column_bytes(raw, 1)) : 0);
        }
        std::int64_t step = sqlite3_column_int64(raw, 0);
        // Type 14 is a user step with its text at field 19, inner field 2; type 15 is an agent
        // step with its text at field 20, inner field 1. Other types add no turn.
        if (step == 14) {
            if (auto text = proto_nested_text(payload, 19, 2)) turns.push_back({CliTurnKind::User, std::move(*text)});
        } else if (step == 15) {
            if (auto text = proto_nested_text(payload, 20, 1)) turns.push_back({CliTurnKind::Agent, std::move(*text)});
        }
    }
    return turns;
}

}  // namespace agent
