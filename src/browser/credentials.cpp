#include "browser/credentials.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/hex.h"
#include "base/text.h"
#include "base/utf8.h"

namespace browser {

namespace {

bool contains_any(std::string_view lower, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return lower.find(word) != std::string_view::npos; });
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool has_any_space(std::string_view text) {
    return text.find_first_of("\t\n\v\f\r ") != std::string_view::npos || base::has_unicode_space(text);
}

}  // namespace

bool is_secret_name(std::string_view name) {
    return contains_any(base::ascii_lower(name), {"pass", "pwd", "secret", "token", "otp", "cvv", "cvc", "apikey",
                                                  "api_key", "api-key", "credential"});
}

bool is_secret_header(std::string_view name) {
    static constexpr std::array<std::string_view, 8> exact = {
        "cookie",    "set-cookie",   "authorization", "proxy-authorization",
        "x-api-key", "x-auth-token", "x-csrf-token",  "x-xsrf-token"};
    std::string lower = base::ascii_lower(name);
    if (std::find(exact.begin(), exact.end(), lower) != exact.end()) return true;
    return contains_any(lower, {"token", "secret", "api-key", "apikey", "password", "session"});
}

bool hide_json_secrets(base::Json& value) {
    bool masked = false;
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (is_secret_name(key) && !member.is_null()) {
                member = std::string(secret_mask);
                masked = true;
            } else {
                masked = hide_json_secrets(member) || masked;
            }
        }
    } else if (value.is_array()) {
        for (base::Json& element : value) masked = hide_json_secrets(element) || masked;
    }
    return masked;
}

std::string hide_credentials(std::string_view text) {
    std::string_view start = base::trim_unicode_space_start(text);
    if (start.starts_with('{') || start.starts_with('[')) {
        if (base::Result<base::Json> value = base::parse_json(text)) {
            if (hide_json_secrets(*value)) return base::to_json_text(*value);
            return std::string(text);
        }
    }
    if (text.find('=') != std::string_view::npos && !has_any_space(text)) {
        std::string out;
        std::size_t at = 0;
        while (true) {
            std::size_t end = text.find('&', at);
            std::string_view piece = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            std::size_t equals = piece.find('=');
            if (equals != std::string_view::npos && is_secret_name(piece.substr(0, equals))) {
                out += piece.substr(0, equals);
                out += '=';
                out += secret_mask;
            } else {
                out += piece;
            }
            if (end == std::string_view::npos) break;
            out += '&';
            at = end + 1;
        }
        return out;
    }
    if (contains_any(base::ascii_lower(text), {"password", "passwd", "secret", "token"}))
        return std::string(withheld_text);
    return std::string(text);
}

std::pair<std::string, std::string> shown_header(std::string name, const base::Json& value) {
    if (is_secret_header(name)) return {std::move(name), std::string(secret_mask)};
    if (value.is_string()) return {std::move(name), value.get<std::string>()};
    return {std::move(name), base::to_json_text(value)};
}

HeaderList shown_headers(const base::Json* headers) {
    HeaderList list;
    if (!headers || !headers->is_object()) return list;
    for (const auto& [name, value] : headers->items()) list.push_back(shown_header(name, value));
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return base::ascii_lower(a.first) < base::ascii_lower(b.first);
    });
    return list;
}

namespace {

// The secret of an address's user part: the password after a name
// ("ann:secret@"), or the whole part when it has no colon, as an access
// token goes ("ghp_x@"), which names no one.
struct SecretSpan {
    // Where the secret starts and where its "@" is.
    std::size_t begin = 0;
    std::size_t at = 0;
    // Where what is taken out for the kept address starts and ends: the
    // colon on, or the whole part with its "@".
    std::size_t drop_begin = 0;
    std::size_t drop_end = 0;
};

// The secret of the address starting at `start` (just after its "://"),
// within the authority that ends at the first of `ends`.
std::optional<SecretSpan> secret_span(std::string_view text, std::size_t start, std::string_view ends) {
    const std::size_t end = std::min(text.find_first_of(ends, start), text.size());
    const std::string_view authority = text.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    const std::size_t colon = authority.find(':');
    if (colon == std::string_view::npos || colon > at)
        return SecretSpan{.begin = start, .at = start + at, .drop_begin = start, .drop_end = start + at + 1};
    return SecretSpan{
        .begin = start + colon + 1, .at = start + at, .drop_begin = start + colon, .drop_end = start + at};
}

// A name of a query or form part with its %XX escapes read, so that an
// escaped letter does not hide a secret name.
std::string unescaped_name(std::string_view name) {
    const auto hex = base::hex_digit_value;
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && hex(name[i + 1]) >= 0 && hex(name[i + 2]) >= 0) {
            out += static_cast<char>(hex(name[i + 1]) * 16 + hex(name[i + 2]));
            i += 2;
        } else {
            out += name[i] == '+' ? ' ' : name[i];
        }
    }
    return out;
}

// The address with the values of its query's secret-named parts masked, as a
// sent form's are: a form sent with GET puts its password there.
std::string hide_query_secrets(std::string_view address) {
    const std::size_t query = address.find('?');
    if (query == std::string_view::npos) return std::string(address);
    const std::size_t end = std::min(address.find('#', query), address.size());
    std::string shown(address.substr(0, query + 1));
    for (std::size_t at = query + 1;;) {
        const std::size_t next = std::min(address.find('&', at), end);
        const std::string_view piece = address.substr(at, next - at);
        const std::size_t equals = piece.find('=');
        if (equals != std::string_view::npos && is_secret_name(unescaped_name(piece.substr(0, equals)))) {
            shown += piece.substr(0, equals + 1);
            shown += secret_mask;
        } else {
            shown += piece;
        }
        if (next >= end) break;
        shown += '&';
        at = next + 1;
    }
    shown += address.substr(end);
    return shown;
}

std::string hide_user_part(std::string_view url, std::size_t scheme) {
    const auto span = secret_span(url, scheme + 3, "/?#");
    if (!span) return std::string(url);
    std::string shown(url.substr(0, span->begin));
    shown += secret_mask;
    shown += url.substr(span->at);
    return shown;
}

}  // namespace

std::string shown_url(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    return hide_query_secrets(hide_user_part(url, scheme));
}

std::string without_password(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto span = secret_span(url, scheme + 3, "/?#");
    if (!span) return std::string(url);
    return std::string(url.substr(0, span->drop_begin)) + std::string(url.substr(span->drop_end));
}

std::string hide_address_passwords(std::string_view text) {
    // In a free text an address also ends where a space or a quote does.
    constexpr std::string_view address_ends = " \t\r\n\"'<>()[]{}`";
    std::string shown;
    std::size_t copied = 0;
    for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
         scheme = text.find("://", scheme + 3)) {
        if (scheme < copied) continue;
        std::size_t start = scheme;
        while (start > copied && is_scheme_char(text[start - 1])) --start;
        const std::size_t end = std::min(text.find_first_of(address_ends, scheme + 3), text.size());
        const std::string_view address = text.substr(start, end - start);
        shown.append(text.substr(copied, start - copied));
        shown += shown_url(address);
        copied = end;
    }
    shown.append(text.substr(copied));
    return shown;
}

std::string_view cut_at_boundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && base::is_utf8_continuation(text, end)) --end;
    return text.substr(0, end);
}

std::string shown_post_data(std::string_view text) {
    std::string shown = hide_credentials(text);
    if (shown.size() <= post_data_limit) return shown;
    std::string cut(cut_at_boundary(shown, post_data_limit));
    cut += "\u2026";
    return cut;
}

}  // namespace browser
