/*
 * Holds the fixed table of utilities and looks them up by id. The table is the one source for the
 * listing, the lookup and the checks and messages of run_utility, so a new row shows up in all of
 * them. A request is checked for its id first and its mode second, and the first failed check
 * decides the error. Path text typed or pasted by a user is trimmed separately, without the table.
 */
#include "app/pending_utils.h"

#include <fmt/format.h>

namespace app::pending {

namespace {

// Built on the first call and kept to the end of the process, never changed: the spans and row
// pointers handed out stay valid, and the string views in the rows point at literals.
const std::vector<UtilityEntry>& catalogue() {
    // Columns follow UtilityEntry: id, title, input label, modes, second label, with nullopt where
    // there is no label for a second input. A mode's position is the number run_utility takes, so
    // for "json" 0 is Format and 2 is To TOML; reordering a list changes what a caller's number
    // means.
    static const std::vector<UtilityEntry> rows = {
        {"json", "JSON", "JSON", {"Format", "Minify", "To TOML", "To YAML", "To CSV"}, std::nullopt},
        {"toml", "TOML", "TOML", {"To JSON", "Format", "To YAML"}, std::nullopt},
        {"yaml", "YAML", "YAML (JSON for From JSON)", {"To JSON", "Format", "From JSON", "To TOML"}, std::nullopt},
        {"xml", "XML", "XML", {"Format", "Minify"}, std::nullopt},
        {"csv",
         "CSV",
         "CSV, first row the header (JSON for From JSON)",
         {"To JSON", "To table", "From JSON"},
         std::nullopt},
        {"sqlite", "SQLite", "Path to a SQLite file", {"Query"}, "A query (read only); empty lists the tables"},
        {"base64", "Base64", "Text, or Base64 to decode", {"Encode", "Decode", "Encode (URL-safe)"}, std::nullopt},
        {"url", "URL encoding", "Text, or a %-encoded string", {"Encode", "Decode", "Parse URL"}, std::nullopt},
        {"hex", "Hex", "Text, or hex to decode", {"Encode", "Decode"}, std::nullopt},
        {"html", "HTML entities", "Text, or HTML with entities", {"Escape", "Unescape"}, std::nullopt},
        {"jwt", "JWT", "A JSON Web Token", {"Decode"}, "Secret to check an HS256 signature (optional)"},
        {"x509", "X.509 certificate", "PEM certificate or chain", {"Describe"}, std::nullopt},
        {"qr", "QR code", "Text or link", {"For a dark screen", "For a light screen"}, std::nullopt},
        {"hash", "Hash", "Text to hash", {"SHA-256", "SHA-512", "MD5", "SHA-1"}, std::nullopt},
        {"hmac", "HMAC", "Message", {"HMAC-SHA256 (hex)", "HMAC-SHA256 (Base64)"}, "Key"},
        {"ids", "UUID and ULID", "How many (default 5)", {"UUID v4", "ULID", "UUID v7"}, std::nullopt},
        {"secrets",
         "Passwords and keys",
         "Length: characters for a password (default 24), bytes for a key (default 32)",
         {"Password", "Hex key", "Base64 key"},
         std::nullopt},
        {"time",
         "Unix time",
         "A Unix time (seconds or milliseconds), a date (2026-10-24T09:00), or empty for now",
         {"Convert"},
         "Time zone, e.g. Europe/Berlin (optional)"},
        {"cron",
         "Cron",
         "A cron line: minute hour day month weekday (e.g. */15 9-17 * * 1-5), or @daily",
         {"Next runs"},
         std::nullopt},
        {"regex", "Regex", "Pattern", {"Matches", "Matches as JSON"}, "Text to search"},
        {"diff", "Text diff", "Before", {"Unified diff"}, "After"},
        {"text", "Text tools", "Text", {"Cases", "Count", "Sort lines"}, std::nullopt},
        {"color",
         "Color",
         "A color: #3b82f6, rgb(59 130 246), hsl(217 91% 60%), a CSS name or 0xFF3B82F6",
         {"Convert"},
         std::nullopt},
        {"markdown", "Markdown", "Markdown", {"To HTML"}, std::nullopt},
        {"numbers", "Number bases", "A number: 255, 0xff, 0o377, 0b11111111 or -12", {"Convert"}, std::nullopt},
        {"ip",
         "IP network",
         "A network (10.0.0.0/24, fd00::/8) or an address",
         {"Describe"},
         "An address, to check whether it is in the network (optional)"},
    };
    return rows;
}

}  // namespace

std::span<const UtilityEntry> utility_catalogue() { return catalogue(); }

// The match is exact and case-sensitive: "json" is found, "JSON" gives null. The answer points
// into the static table, so callers must not free it.
const UtilityEntry* utility_by_id(std::string_view id) {
    for (const auto& row : catalogue())
        if (row.id == id) return &row;
    return nullptr;
}

base::Result<std::string> run_utility(std::string_view id, std::size_t mode, const std::string&, const std::string&) {
    const UtilityEntry* row = utility_by_id(id);
    if (!row) {
        std::string ids;
        // The message lists the ids in table order, starting "json, toml, yaml", so the caller can
        // correct the name from the error alone.
        for (const auto& entry : catalogue()) {
            if (!ids.empty()) ids += ", ";
            ids += entry.id;
        }
        return base::fail(fmt::format("no utility named `{}`; there are: {}", id, ids));
    }
    // Modes count from zero: "xml" has two, so 0 and 1 pass while 2 fails with "XML has 2 modes".
    // The index is unsigned, so there is no lower bound to test.
    if (mode >= row->modes.size()) return base::fail(fmt::format("{} has {} modes", row->title, row->modes.size()));
    return base::fail(fmt::format("The {} utility is not available in this build yet.", row->title));
}

base::Result<std::string> run_sqlite_query(const std::string&, const std::string&) {
    return base::fail("The SQLite utility is not available in this build yet.");
}

// White space goes first because it may stand outside the quotes: a quoted path with a newline
// after it would otherwise keep its closing quote. Blanks inside the quotes stay. Quotes need not
// pair up, and text made of nothing but blanks, or nothing but quotes, ends empty.
std::string path_from_text(std::string_view text) {
    // Direct comparison does not depend on the locale and accepts negative char values, such as
    // bytes of UTF-8 text, for which std::isspace is undefined.
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace app::pending
