/*
 * Cuts URLs and Link headers apart as plain text, without a full URL parser, and encodes text for
 * a query. The functions keep no state and return copies, so a result does not depend on the life
 * of its argument.
 */
#include "github/urls.h"

#include <fmt/format.h>

#include "base/text.h"

namespace github {

std::string url_host(std::string_view url) {
    std::string_view rest = url;
    // With "https" the separator is found at 5, so 8 characters go.
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    return std::string(rest.substr(0, rest.find('/')));
}

std::optional<std::string> resolve_location(std::string_view current, std::string_view location) {
    if (location.empty()) return std::nullopt;
    if (location.starts_with("https://") || location.starts_with("http://")) return std::string(location);
    // Two leading slashes would name another host, so that form falls through to none.
    if (location.starts_with('/') && !location.starts_with("//")) {
        const auto scheme = current.find("://");
        if (scheme == std::string_view::npos) return std::nullopt;
        return fmt::format("{}://{}{}", current.substr(0, scheme), url_host(current), location);
    }
    return std::nullopt;
}

std::optional<std::string> next_page_url(std::string_view link) {
    std::size_t start = 0;
    // The bound includes the size, so a comma at the very end leads to one last empty entry and
    // then to the end.
    while (start <= link.size()) {
        const std::size_t comma = link.find(',', start);
        const std::string_view entry =
            link.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (const auto semicolon = entry.find(';'); semicolon != std::string_view::npos) {
            // The parameter must be written exactly so, with the quotes.
            if (entry.substr(semicolon + 1).find("rel=\"next\"") != std::string_view::npos) {
                std::string_view url = base::trim_unicode_space(entry.substr(0, semicolon));
                while (url.starts_with('<')) url.remove_prefix(1);
                while (url.ends_with('>')) url.remove_suffix(1);
                return std::string(url);
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return std::nullopt;
}

std::string form_encode(std::string_view text) {
    std::string out;
    // Room for the worst case, three characters for a byte.
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // A plain char may be negative; the cast makes a byte such as 0xC3 print as C3.
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (kept) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

}  // namespace github
