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

// Only blanks, or blanks and a comment.
bool blank_or_comment(std::string_view rest) {
    const std::size_t first = rest.find_first_not_of(" \t\r");
    return first == std::string_view::npos || rest[first] == '#';
}

}  // namespace

std::vector<EnvRow> parse_env_file(std::string_view text) {
    std::vector<EnvRow> rows;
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
                rows.emplace_back(EnvVar{std::string(key), std::string(text.substr(open + 1, close - open - 1))});
            } else {
                // Something after the closing quote makes it no quoted value:
                // all of it is shown as written.
                rows.emplace_back(EnvVar{std::string(key),
                                         std::string(base::trim_unicode_space(text.substr(open, close_end - open)))});
            }
            continue;
        }
        if (const std::size_t comment = value.find(" #"); comment != std::string_view::npos)
            value = base::trim_unicode_space_end(value.substr(0, comment));
        rows.emplace_back(EnvVar{std::string(key), std::string(value)});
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
