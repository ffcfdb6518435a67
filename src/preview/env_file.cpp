#include "preview/env_file.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace preview {

namespace {

// Where the value opened by the quote at `open` closes: at the first quote
// of its kind without a backslash before it, line ends included, else at
// the last one with a backslash before it, as the usual reader of these files
// takes it.
std::size_t closing_quote(std::string_view text, std::size_t open) {
    const char quote = text[open];
    std::size_t escaped = std::string_view::npos;
    for (std::size_t at = text.find(quote, open + 1); at != std::string_view::npos; at = text.find(quote, at + 1)) {
        if (text[at - 1] != '\\') return at;
        escaped = at;
    }
    return escaped;
}

// What shells and the usual reader take for a variable's name.
bool is_variable_name(std::string_view key) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (key.empty() || !letter(key.front())) return false;
    return std::ranges::all_of(key,
                               [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

// Where an unquoted value's comment starts: a "#" after white space.
std::size_t comment_start(std::string_view value) {
    for (std::size_t at = value.find('#'); at != std::string_view::npos; at = value.find('#', at + 1))
        if (at > 0 && (value[at - 1] == ' ' || value[at - 1] == '\t' || value[at - 1] == '\f' || value[at - 1] == '\v'))
            return at - 1;
    return std::string_view::npos;
}

// Only blanks, or blanks and a comment.
bool blank_or_comment(std::string_view rest) {
    const std::size_t first = rest.find_first_not_of(" \t\r");
    return first == std::string_view::npos || rest[first] == '#';
}

}  // namespace

std::vector<EnvRow> parse_env_file(std::string_view text) {
    std::vector<EnvRow> rows;
    // Once a quote has gone wrong, the lines below may be a value's own (a
    // key's base64 lines read as names): their names are hidden like values.
    bool quoting_broken = false;
    const auto add = [&](std::string_view key, std::string value) {
        rows.emplace_back(EnvVar{
            .key = std::string(key), .value = std::move(value), .hide_name = quoting_broken || !is_variable_name(key)});
    };
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t feed = text.find('\n', at);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = base::trim_unicode_space(text.substr(at, end - at));
        at = end + 1;
        if (line.empty()) continue;
        if (line.starts_with('#')) {
            rows.emplace_back(EnvComment{std::string(base::trim_unicode_space(line.substr(1)))});
            continue;
        }
        if (line.size() >= 7 && line.starts_with("export ")) line.remove_prefix(7);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = base::trim_unicode_space(line.substr(0, equals));
        std::string_view value = base::trim_unicode_space(line.substr(equals + 1));
        const bool quoted = !value.empty() && (value.front() == '"' || value.front() == '\'');
        const std::size_t open = quoted ? static_cast<std::size_t>(value.data() - text.data()) : 0;
        const std::size_t close = quoted ? closing_quote(text, open) : std::string_view::npos;
        if (close != std::string_view::npos) {
            // A quoted value may hold line ends: its lines are its own, never
            // variables or comments of the file.
            const std::size_t close_feed = text.find('\n', close);
            const std::size_t close_end = close_feed == std::string_view::npos ? text.size() : close_feed;
            at = close_end + 1;
            if (blank_or_comment(text.substr(close + 1, close_end - close - 1))) {
                add(key, std::string(text.substr(open + 1, close - open - 1)));
            } else {
                // Something after the closing quote makes it no quoted value:
                // all of it is shown as written.
                add(key, std::string(base::trim_unicode_space(text.substr(open, close_end - open))));
                quoting_broken = true;
            }
            continue;
        }
        if (const std::size_t comment = comment_start(value); comment != std::string_view::npos)
            value = base::trim_unicode_space_end(value.substr(0, comment));
        add(key, std::string(value));
        if (quoted) quoting_broken = true;
    }
    return rows;
}

std::string masked_env_value(std::string_view value) {
    const std::size_t count = std::clamp<std::size_t>(base::utf8_char_count(value), 6, 16);
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) out.append("\u2022");
    return out;
}

}  // namespace preview
