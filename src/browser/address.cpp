#include "browser/address.h"

#include <fmt/format.h>

#include "base/text.h"

namespace browser {

std::string search_home_page() { return std::string(search_address) + "/"; }

bool is_ipv4_address(std::string_view host) {
    int parts = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t end = host.find('.', at);
        std::string_view part = host.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        ++parts;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return parts == 4;
}

std::string form_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::string normalize_address(std::string_view typed) {
    std::string_view text = base::trim_unicode_space(typed);
    if (text.find("://") != std::string_view::npos || text.starts_with("about:") || text.starts_with("data:"))
        return std::string(text);
    std::string_view host = text.substr(0, text.find_first_of(":/"));
    if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".test") || is_ipv4_address(host))
        return "http://" + std::string(text);
    if (text.starts_with(":")) return "http://localhost" + std::string(text);
    if (!base::has_unicode_space(text) && host.find('.') != std::string_view::npos && !host.starts_with('.') &&
        !host.ends_with('.'))
        return "https://" + std::string(text);
    return fmt::format("{}/search?q={}", search_address, form_encode(text));
}

bool is_web_address(std::string_view address) {
    if (base::ascii_iequals(address, "about:blank")) return true;
    std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view scheme = address.substr(0, colon);
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(scheme[0])) return false;
    for (char c : scheme) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    std::string lower = base::ascii_lower(scheme);
    return lower == "http" || lower == "https";
}

}  // namespace browser
