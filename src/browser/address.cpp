#include "browser/address.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <QChar>
#include <QList>
#include <QString>

#include "base/hex.h"
#include "base/shown_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/folders.h"

namespace browser {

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

namespace {

// A local path as a file: address, escaped where an address would read the
// character otherwise.
std::string file_address_of_path(std::string_view path) {
    std::string address = "file://";
    for (const unsigned char c : path) {
        if (c <= 0x20 || c == 0x7f || c == '%' || c == '#' || c == '?')
            address += fmt::format("%{:02X}", c);
        else
            address += static_cast<char>(c);
    }
    return address;
}

// `file:/x`, `file:\\x` and `file:////x` as the URL standard reads them:
// backslashes are slashes, and one slash or more than two start the path.
std::string file_address(std::string_view text) {
    std::string_view rest = text.substr(std::string_view("file:").size());
    const std::size_t end = rest.find_first_of("?#");
    std::string path(rest.substr(0, end));
    std::ranges::replace(path, '\\', '/');
    const std::string tail(end == std::string_view::npos ? std::string_view() : rest.substr(end));
    const std::size_t slashes =
        path.find_first_not_of('/') == std::string::npos ? path.size() : path.find_first_not_of('/');
    if (slashes == 2) return "file:" + path + tail;
    return "file:///" + path.substr(slashes) + tail;
}

}  // namespace

namespace {

// Every escape decoded: what the text reads as once a browser or a shell
// has undone them.
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const int high = at + 2 < text.size() && text[at] == '%' ? base::hex_digit_value(text[at + 1]) : -1;
        const int low = high >= 0 ? base::hex_digit_value(text[at + 2]) : -1;
        if (high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

// The address reader drops tabs and line breaks anywhere and controls and
// spaces around: "java\tscript:" runs as "javascript:".
bool is_script_text(std::string_view text) {
    std::string kept;
    for (const char c : text)
        if (c != '\t' && c != '\n' && c != '\r') kept += c;
    std::string_view rest = kept;
    while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= 0x20) rest.remove_prefix(1);
    constexpr std::string_view script = "javascript:";
    return rest.size() >= script.size() && base::ascii_iequals(rest.substr(0, script.size()), script);
}

bool reads_as_path(std::string_view text) {
    if (text.empty()) return false;
    if (text.front() == '~' || text.front() == '/' || text.front() == '\\') return true;
    if (text == "." || text == ".." || text.starts_with("./") || text.starts_with("../") || text.starts_with(".\\") ||
        text.starts_with("..\\"))
        return true;
    // A drive's path, "C:\\x" or "C:/x".
    if (text.size() >= 3 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
        text[1] == ':' && (text[2] == '\\' || text[2] == '/'))
        return true;
    // One word with a folder before a slash, where no host is: "src/main.cpp".
    const std::size_t slash = text.find_first_of("/\\");
    if (slash == std::string_view::npos || base::has_unicode_space(text)) return false;
    const std::string_view first = text.substr(0, slash);
    return first.find_first_of(".:@") == std::string_view::npos;
}

}  // namespace

base::Result<std::string> normalize_address(std::string_view typed) {
    std::string_view text = base::trim_unicode_space(typed);
    if (is_script_text(text) || is_script_text(unescaped(text)))
        return base::fail(
            fmt::format("{} is a script address (javascript:): it would run in the page shown, so it is "
                        "neither opened nor searched.",
                        text));
    if (text.size() >= 5 && base::ascii_iequals(text.substr(0, 5), "file:")) return file_address(text);
    // The source of what follows, read as an address itself: a path is a file
    // address there too, which the file rule then allows or refuses.
    constexpr std::string_view source = "view-source:";
    if (text.size() > source.size() && base::ascii_iequals(text.substr(0, source.size()), source)) {
        base::Result<std::string> inner = normalize_address(text.substr(source.size()));
        if (!inner) return inner;
        return std::string(source) + *inner;
    }
    // A bare absolute path is a local file, as the bar of any browser reads it,
    // never a query that would send the path to the search site; so is one
    // from the user's home folder.
    if (text.starts_with('/')) return file_address_of_path(text);
    if (text == "~" || text.starts_with("~/")) {
        if (std::optional<std::filesystem::path> home = platform::home_dir())
            return file_address_of_path(home->string() + std::string(text.substr(1)));
    }
    if (text.find("://") != std::string_view::npos || text.starts_with("about:") || text.starts_with("data:"))
        return std::string(text);
    // The host follows a user part (`ann:secret@host`), whose colon is no port.
    std::string_view authority = text.substr(0, text.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority.substr(0, authority.find(':'));
    if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".test") || is_ipv4_address(host))
        return "http://" + std::string(text);
    if (text.starts_with(":")) return "http://localhost" + std::string(text);
    // A path relative to a folder no address names, another user's home, or
    // one escaped: no file address can be made of it, and a search would
    // send it off the machine.
    if (reads_as_path(text) || reads_as_path(unescaped(text)))
        return base::fail(
            fmt::format("{} reads as a local path: give a whole file address (file:///\u2026) or a path "
                        "from /. A path is never sent to the web search.",
                        text));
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

namespace {

// The byte an escape at `at` stands for, if one is there.
std::optional<unsigned char> escaped_byte(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size()) return std::nullopt;
    if (text[at] != '%') return std::nullopt;
    const int high = base::hex_digit_value(text[at + 1]);
    const int low = base::hex_digit_value(text[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<unsigned char>(high * 16 + low);
}

std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

// Decoded only where it draws as itself (base::is_hidden_character), after
// the character shown before it, and is no space: an escape that hides or
// reorders, or that the address would end at, stays an escape.
bool shows_plainly(const std::string& bytes, char32_t before) {
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (text.toUtf8().toStdString() != bytes) return false;
    for (const char32_t code : text.toUcs4()) {
        if (base::is_hidden_character(code, before) || QChar::category(code) == QChar::Separator_Space) return false;
        before = code;
    }
    return true;
}

}  // namespace

std::string display_address(std::string_view address) {
    std::string shown;
    shown.reserve(address.size());
    std::size_t at = 0;
    // A mark decoded after an escape left as it is would be drawn on the
    // escape's last digit.
    bool after_escape = false;
    auto before = [&] {
        const std::string_view last = base::last_chars(shown, 1);
        return after_escape || last.empty() ? U'\0' : base::decode_utf8(last, 0).code_point;
    };
    while (at < address.size()) {
        const std::optional<unsigned char> lead = escaped_byte(address, at);
        const std::size_t length = lead ? sequence_length(*lead) : 0;
        if (length == 0) {
            after_escape = escaped_byte(address, at).has_value();
            if (after_escape) {
                shown.append(address.substr(at, 3));
                at += 3;
            } else {
                shown += address[at++];
            }
            continue;
        }
        std::string bytes(1, static_cast<char>(*lead));
        for (std::size_t i = 1; i < length; ++i) {
            const std::optional<unsigned char> next = escaped_byte(address, at + 3 * i);
            if (!next || (*next & 0xc0) != 0x80) break;
            bytes += static_cast<char>(*next);
        }
        if (bytes.size() == length && shows_plainly(bytes, before())) {
            shown += bytes;
            at += 3 * length;
            after_escape = false;
        } else {
            shown.append(address.substr(at, 3));
            at += 3;
            after_escape = true;
        }
    }
    return shown;
}

}  // namespace browser
