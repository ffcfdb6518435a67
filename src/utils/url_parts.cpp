/*
 * Serves tools that show a URL's parts, raw bytes or HTML character references. parse_url_parts
 * relies on url::parse and reshapes its result, while hex_dump and html_entity_pattern stand alone
 * and share no state with it.
 */
#include "utils/url_parts.h"

#include <fmt/format.h>

#include "base/text.h"
#include "utils/url/url.h"

namespace utils {

base::Result<UrlParts> parse_url_parts(std::string_view text) {
    auto parsed = url::parse(base::trim_unicode_space(text));
    if (!parsed) return base::fail(base::Error("Not a full URL (with https://…)").with_cause(parsed.error()));
    UrlParts parts;
    parts.scheme = parsed->scheme;
    parts.path = parsed->path();
    // Query pairs come out decoded, while path, user name and fragment keep their escapes. An
    // absent query and an empty one both give no pairs.
    if (parsed->query) parts.query = url::form_pairs(*parsed->query);
    if (!parsed->username.empty()) parts.username = parsed->username;
    parts.host = parsed->host;
    parts.fragment = parsed->fragment;
    parts.port = parsed->port;
    return parts;
}

std::string hex_dump(std::string_view bytes, std::size_t limit) {
    const std::size_t n = std::min(bytes.size(), limit);
    std::string out;
    for (std::size_t line = 0; line * 16 < n; ++line) {
        if (!out.empty()) out += '\n';
        const std::string_view chunk = bytes.substr(line * 16, std::min<std::size_t>(16, n - line * 16));
        std::string hex;
        std::string ascii;
        for (char c : chunk) {
            const auto byte = static_cast<unsigned char>(c);
            if (!hex.empty()) hex += ' ';
            hex += fmt::format("{:02x}", byte);
            ascii += byte >= 0x20 && byte <= 0x7e ? c : '.';
        }
        // 47 columns hold sixteen two-digit bytes and fifteen spaces, so a short last line still
        // aligns its ASCII column.
        out += fmt::format("{:08x}  {:<47}  {}", line * 16, hex, ascii);
    }
    if (bytes.size() > limit) {
        if (!out.empty()) out += '\n';
        out += fmt::format("… {} more bytes", bytes.size() - limit);
    }
    return out;
}

const std::regex& html_entity_pattern() {
    // Group 1 is the text between "&" and ";", such as "#x41" for "&#x41;".
    static const std::regex pattern("&(#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);", std::regex::ECMAScript);
    return pattern;
}

}  // namespace utils
