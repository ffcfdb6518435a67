/*
 * Holds the fixed table of utilities and answers questions about it: lookup by id, search by typed
 * text, the icon, and running one. A search goes from the typed text through one normalising step
 * to a substring test on each row, and gives back table indexes. A run goes from the id to its
 * row, checks the mode number against that row's list, then hands the request to the row's
 * function. The table is constant, and the one other shared state is a lowered copy of names and
 * groups built on first use.
 */
#include "utils/catalogue.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "utils/cert_qr.h"
#include "utils/codec.h"
#include "utils/color.h"
#include "utils/cron.h"
#include "utils/data/convert.h"
#include "utils/hash.h"
#include "utils/ip_network.h"
#include "utils/jwt.h"
#include "utils/markdown_hash.h"
#include "utils/number_bases.h"
#include "utils/regex.h"
#include "utils/secrets.h"
#include "utils/table/sqlite_answer.h"
#include "utils/text.h"
#include "utils/text_case.h"
#include "utils/unix_time.h"

namespace utils {

namespace {

using Words = std::string_view;

// The `_keys` lists are extra search words. They are compared as they stand with a lowered query,
// so a word written here with a capital could never be found by it.
constexpr Words json_keys[] = {"format", "pretty", "minify", "validate"};
// The `_modes` lists are the labels of a utility's modes, and a request names a mode by its
// position: for JSON, 0 is "Format" and 4 is "To CSV". The run function gets the request and not
// the label, so moving a label here changes which number it stands for.
constexpr Words json_modes[] = {"Format", "Minify", "To TOML", "To YAML", "To CSV"};
constexpr Words toml_keys[] = {"format", "validate", "cargo"};
constexpr Words toml_modes[] = {"To JSON", "Format", "To YAML"};
constexpr Words yaml_keys[] = {"format", "validate", "kubernetes", "compose", "workflow"};
// "From JSON" takes JSON where the other modes take YAML, which is why this row's input text in
// the table names both.
constexpr Words yaml_modes[] = {"To JSON", "Format", "From JSON", "To TOML"};
constexpr Words xml_keys[] = {"format", "pretty", "validate", "html", "svg"};
constexpr Words xml_modes[] = {"Format", "Minify"};
constexpr Words csv_keys[] = {"table", "spreadsheet", "tsv"};
constexpr Words csv_modes[] = {"To JSON", "To table", "From JSON"};
constexpr Words sqlite_keys[] = {"database", "db", "query", "sql", "browser"};
constexpr Words sqlite_modes[] = {"Query"};
constexpr Words base64_keys[] = {"encode", "decode", "b64"};
constexpr Words base64_modes[] = {"Encode", "Decode", "Encode (URL-safe)"};
constexpr Words url_keys[] = {"percent", "escape", "query", "encode", "decode"};
constexpr Words url_modes[] = {"Encode", "Decode", "Parse URL"};
constexpr Words hex_keys[] = {"bytes", "encode", "decode"};
constexpr Words hex_modes[] = {"Encode", "Decode"};
constexpr Words html_keys[] = {"escape", "unescape", "entities"};
constexpr Words html_modes[] = {"Escape", "Unescape"};
constexpr Words jwt_keys[] = {"token", "decode", "verify", "jose"};
constexpr Words jwt_modes[] = {"Decode"};
constexpr Words x509_keys[] = {"certificate", "pem", "tls", "ssl", "cert", "expiry", "chain"};
constexpr Words x509_modes[] = {"Describe"};
constexpr Words qr_keys[] = {"qrcode", "barcode", "phone", "link", "scan"};
constexpr Words qr_modes[] = {"For a dark screen", "For a light screen"};
constexpr Words hash_keys[] = {"md5", "sha1", "sha256", "sha512", "digest", "checksum", "sri"};
constexpr Words hash_modes[] = {"SHA-256", "SHA-512", "MD5", "SHA-1"};
constexpr Words hmac_keys[] = {"signature", "sha256", "webhook"};
constexpr Words hmac_modes[] = {"HMAC-SHA256 (hex)", "HMAC-SHA256 (Base64)"};
constexpr Words ids_keys[] = {"uuid", "ulid", "guid", "random", "id", "v7"};
constexpr Words ids_modes[] = {"UUID v4", "ULID", "UUID v7"};
constexpr Words secrets_keys[] = {"password", "random", "secret", "key", "token", "api", "generate"};
constexpr Words secrets_modes[] = {"Password", "Hex key", "Base64 key"};
constexpr Words time_keys[] = {"epoch", "timestamp", "date", "timezone", "iso"};
constexpr Words time_modes[] = {"Convert"};
constexpr Words cron_keys[] = {"schedule", "crontab", "next"};
constexpr Words cron_modes[] = {"Next runs"};
// A keyword may hold a space. The query is trimmed only at its ends and compared as one string, so
// "regular exp" finds this entry.
constexpr Words regex_keys[] = {"regular expression", "match", "test", "pattern", "replace"};
constexpr Words regex_modes[] = {"Matches", "Matches as JSON"};
constexpr Words diff_keys[] = {"compare", "difference", "patch"};
constexpr Words diff_modes[] = {"Unified diff"};
constexpr Words text_keys[] = {"case",   "camel",     "snake",      "kebab", "count", "words",  "characters",
                               "length", "invisible", "zero-width", "sort",  "lines", "unique", "dedupe"};
constexpr Words text_modes[] = {"Cases", "Count", "Sort lines"};
constexpr Words color_keys[] = {"hex", "rgb", "hsl", "oklch", "colour", "convert", "contrast", "wcag"};
constexpr Words color_modes[] = {"Convert"};
constexpr Words markdown_keys[] = {"md", "html", "convert", "gfm"};
constexpr Words markdown_modes[] = {"To HTML"};
constexpr Words numbers_keys[] = {"hex", "binary", "octal", "decimal", "radix", "bits", "convert", "unicode"};
constexpr Words numbers_modes[] = {"Convert"};
constexpr Words ip_keys[] = {"cidr", "subnet", "mask", "netmask", "ipv4", "ipv6", "range", "address"};
constexpr Words ip_modes[] = {"Describe"};

// A row holds the id, shown name, group, keywords, input description, modes, run function and, for
// utilities with a second input, its description, else nullopt. The order here is the order of
// search results and the meaning of every index given out. The array has exactly `utility_count`
// places: one row too many does not compile, while one too few leaves a blank row at the end, so
// the count must change along with the rows.
const std::array<UtilityEntry, utility_count> table = {{
    {"json", "JSON", "Data", json_keys, "JSON", json_modes, run_json, std::nullopt},
    {"toml", "TOML", "Data", toml_keys, "TOML", toml_modes, run_toml, std::nullopt},
    {"yaml", "YAML", "Data", yaml_keys, "YAML (JSON for From JSON)", yaml_modes, run_yaml, std::nullopt},
    {"xml", "XML", "Data", xml_keys, "XML", xml_modes, run_xml, std::nullopt},
    {"csv", "CSV", "Data", csv_keys, "CSV, first row the header (JSON for From JSON)", csv_modes, run_csv,
     std::nullopt},
    {"sqlite", "SQLite", "Data", sqlite_keys, "Path to a SQLite file", sqlite_modes, sqlite::run,
     "A query (read only); empty lists the tables"},
    {"base64", "Base64", "Encoding", base64_keys, "Text, or Base64 to decode", base64_modes, run_base64, std::nullopt},
    {"url", "URL encoding", "Encoding", url_keys, "Text, or a %-encoded string", url_modes, run_url, std::nullopt},
    {"hex", "Hex", "Encoding", hex_keys, "Text, or hex to decode", hex_modes, run_hex, std::nullopt},
    {"html", "HTML entities", "Encoding", html_keys, "Text, or HTML with entities", html_modes, run_html, std::nullopt},
    {"jwt", "JWT", "Encoding", jwt_keys, "A JSON Web Token", jwt_modes, run_jwt,
     "Secret to check an HS256 signature (optional)"},
    {"x509", "X.509 certificate", "Encoding", x509_keys, "PEM certificate or chain", x509_modes, run_x509,
     std::nullopt},
    {"qr", "QR code", "Encoding", qr_keys, "Text or link", qr_modes, run_qr, std::nullopt},
    {"hash", "Hash", "Crypto and ids", hash_keys, "Text to hash", hash_modes, run_hash, std::nullopt},
    {"hmac", "HMAC", "Crypto and ids", hmac_keys, "Message", hmac_modes, run_hmac, "Key"},
    {"ids", "UUID and ULID", "Crypto and ids", ids_keys, "How many (default 5)", ids_modes, run_ids, std::nullopt},
    {"secrets", "Passwords and keys", "Crypto and ids", secrets_keys,
     "Length: characters for a password (default 24), bytes for a key (default 32)", secrets_modes, run_secrets,
     std::nullopt},
    {"time", "Unix time", "Time", time_keys,
     "A Unix time (seconds or milliseconds), a date (2026-10-24T09:00), or empty for now", time_modes, run_unix_time,
     "Time zone, e.g. Europe/Berlin (optional)"},
    {"cron", "Cron", "Time", cron_keys,
     "A cron line: minute hour day month weekday (e.g. */15 9-17 * * 1-5), or @daily", cron_modes, run_cron,
     std::nullopt},
    {"regex", "Regex", "Text", regex_keys, "Pattern", regex_modes, run_regex, "Text to search"},
    {"diff", "Text diff", "Text", diff_keys, "Before", diff_modes, run_diff, "After"},
    {"text", "Text tools", "Text", text_keys, "Text", text_modes, run_text_tools, std::nullopt},
    {"color", "Color", "Text", color_keys,
     "A color: #3b82f6, rgb(59 130 246), hsl(217 91% 60%), a CSS name or 0xFF3B82F6", color_modes, run_color,
     std::nullopt},
    {"markdown", "Markdown", "Text", markdown_keys, "Markdown", markdown_modes, run_markdown, std::nullopt},
    {"numbers", "Number bases", "Numbers and networks", numbers_keys, "A number: 255, 0xff, 0o377, 0b11111111 or -12",
     numbers_modes, run_number_bases, std::nullopt},
    {"ip", "IP network", "Numbers and networks", ip_keys, "A network (10.0.0.0/24, fd00::/8) or an address", ip_modes,
     run_ip, "An address, to check whether it is in the network (optional)"},
}};

// The lower-cased names and groups, made once: the search runs on every
// keystroke and redraw.
struct LoweredRow {
    // Keywords and ids have no lowered copy because they are written in lower case already.
    std::string name;
    std::string group;
};
// Entry i belongs to row i of the table.
const std::array<LoweredRow, utility_count>& lowered() {
    // Built on the first call, and only once even when threads race for it. It reads the table, so
    // that call must come after the table is initialised.
    static const std::array<LoweredRow, utility_count> rows = [] {
        std::array<LoweredRow, utility_count> out;
        for (std::size_t i = 0; i < utility_count; ++i)
            out[i] = {lower_text(table[i].name), lower_text(table[i].group)};
        return out;
    }();
    return rows;
}

struct IdIcon {
    std::string_view id;
    std::string_view icon;
};
// Matched to the table by id and not by position, so the order is free. A new utility needs its
// own line here, or it gets the fallback icon.
constexpr IdIcon icons[] = {
    {"json", "icons/braces.svg"},
    {"toml", "icons/file-cog.svg"},
    {"yaml", "icons/file-code.svg"},
    {"xml", "icons/code-xml.svg"},
    {"csv", "icons/file-spreadsheet.svg"},
    {"sqlite", "icons/database.svg"},
    {"base64", "icons/binary.svg"},
    {"url", "icons/link.svg"},
    {"hex", "icons/cpu.svg"},
    {"html", "icons/code.svg"},
    {"jwt", "icons/key-round.svg"},
    {"x509", "icons/shield-check.svg"},
    {"qr", "icons/qr-code.svg"},
    {"hash", "icons/fingerprint-pattern.svg"},
    {"hmac", "icons/signature.svg"},
    {"ids", "icons/id-card.svg"},
    {"secrets", "icons/dices.svg"},
    {"time", "icons/clock.svg"},
    {"cron", "icons/calendar-clock.svg"},
    {"regex", "icons/regex.svg"},
    {"diff", "icons/git-compare.svg"},
    {"text", "icons/case-sensitive.svg"},
    {"color", "icons/palette.svg"},
    {"markdown", "icons/file-text.svg"},
    {"numbers", "icons/calculator.svg"},
    {"ip", "icons/network.svg"},
};

}  // namespace

std::span<const UtilityEntry, utility_count> utilities() { return table; }

// The match is exact and case-sensitive: "json" is found, "JSON" is not. The pointer goes into the
// static table, so it stays valid and must not be freed.
const UtilityEntry* utility_by_id(std::string_view id) {
    // These bounds are the shortest and longest ids in the table, "qr" and "ip" with 2 characters
    // and "markdown" with 8. An id outside them would still show up in searches but could not be
    // looked up or run, so widen them when adding one.
    if (id.size() < 2 || id.size() > 8) return nullptr;
    for (const UtilityEntry& row : table)
        if (row.id.size() == id.size() && row.id == id) return &row;
    return nullptr;
}

std::optional<std::size_t> utility_index(std::string_view id) {
    const UtilityEntry* row = utility_by_id(id);
    if (!row) return std::nullopt;
    // The subtraction holds because the lookup returns a pointer into this same array; "toml", the
    // second row, gives 1.
    return static_cast<std::size_t>(row - table.data());
}

std::string_view utility_icon(std::string_view id) {
    for (const IdIcon& entry : icons)
        if (entry.id == id) return entry.icon;
    // An unknown id gets a general icon instead of an error, so callers need no check.
    return "icons/wrench.svg";
}

// Lowers with the same function as the stored names, so both sides fold alike. "  JSON " becomes
// "json", and text of spaces alone becomes empty, which matches every row.
std::string utility_query(std::string_view text) { return lower_text(base::trim_unicode_space(text)); }

// Expects a query that went through `utility_query`; a capital or an outer space left in it would
// make matches fail.
bool utility_matches(const UtilityEntry& row, std::string_view query) {
    if (query.empty()) return true;
    // The table's own rows use the texts lowered once; a copy lowers its own.
    const bool listed = &row >= table.data() && &row < table.data() + table.size();
    // Declared outside the branch because `low` below may refer to it and must not outlive it.
    LoweredRow own;
    if (!listed) own = {lower_text(row.name), lower_text(row.group)};
    const LoweredRow& low = listed ? lowered()[static_cast<std::size_t>(&row - table.data())] : own;
    // The whole query must occur inside one single text, so "json yaml" finds nothing. Groups
    // count too: "crypto" brings up hash, hmac, ids and secrets.
    if (low.name.find(query) != std::string::npos || low.group.find(query) != std::string::npos ||
        row.id.find(query) != std::string_view::npos)
        return true;
    // Mode labels are not searched. "minify" finds JSON through its keyword but not XML, which has
    // a mode of that name and no such keyword.
    return std::ranges::any_of(row.keywords,
                               [&](std::string_view word) { return word.find(query) != std::string_view::npos; });
}

// Gives table indexes in table order, without ranking; empty text gives all of them.
std::vector<std::size_t> matching_utilities(std::string_view text) {
    // Normalised once here and not for each row.
    const std::string query = utility_query(text);
    std::vector<std::size_t> out;
    out.reserve(4);
    for (std::size_t i = 0; i < utility_count; ++i)
        if (utility_matches(table[i], query)) out.push_back(i);
    return out;
}

// Fails before anything runs when the id or the mode is unknown; otherwise the result, good or
// bad, is the utility's own.
base::Result<std::string> run_utility(std::string_view id, const UtilityRequest& request) {
    const UtilityEntry* row = utility_by_id(id);
    if (!row) {
        // The message lists every valid id, so the caller can correct the name from the error
        // alone.
        std::string ids;
        for (const UtilityEntry& entry : table) {
            if (!ids.empty()) ids += ", ";
            ids += entry.id;
        }
        return base::fail(fmt::format("no utility named `{}`; there are: {}", id, ids));
    }
    // Keeps the mode within the row's list before the run function sees it. JSON has 5 modes, so 4
    // is the last one accepted and 5 fails with "JSON has 5 modes".
    if (request.mode >= row->modes.size())
        return base::fail(fmt::format("{} has {} modes", row->name, row->modes.size()));
    return row->run(request);
}

}  // namespace utils
