/*
 * Turns absolute URL text into a Url, writes it back, and decodes escapes and form queries. parse
 * cleans the text, then walks it byte by byte through the State machine, whose states share one
 * buffer; stepping p back hands the same byte to the next state. Credentials, path and fragment
 * are escaped as they are read, the query once it ends, and parse_host chooses between the IPv6,
 * opaque, IPv4 and domain forms. The scheme has to be stored first, since special() steers the
 * later states. path and href join the stored pieces without escaping them again.
 */
#include "utils/url/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <QString>
#include <QUrl>

#include "base/text.h"
#include "base/utf8.h"

namespace utils::url {

namespace {

// Being listed here changes several rules in parse: backslashes count as slashes, the host is read
// as a domain or IP address instead of opaque text, the path gets at least one segment, and the
// query also escapes the apostrophe. The comparison is exact, which works because the Scheme state
// stores lower case.
constexpr std::string_view special_schemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

// "file" is special yet has no entry, so it gives nullopt like an unknown scheme. The Port state
// compares the result with the number it read; nullopt differs from any number, so a port on an
// unknown scheme is kept.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) {
    return std::ranges::find(special_schemes, scheme) != std::end(special_schemes);
}

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

enum class EncodeSet : std::uint8_t { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes outside 0x20 to 0x7e are escaped in every set, so "é" in UTF-8 becomes %C3%A9. The percent
// sign is in no set: escapes already present in the input stay as they are, where %20 would
// otherwise turn into %2520.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e) return true;
    if (set == EncodeSet::C0) return false;
    if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    // Path extends this plain query set and Userinfo extends Path. The apostrophe added for
    // SpecialQuery is not carried on to them.
    const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (set == EncodeSet::Query) return query;
    if (set == EncodeSet::SpecialQuery) return query || c == '\'';
    const bool path = query || c == '?' || c == '`' || c == '{' || c == '}' || c == '^';
    if (set == EncodeSet::Path) return path;
    return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') || c == '|';
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    if (in_set(c, set))
        out += fmt::format("%{:02X}", c);
    else
        out += static_cast<char>(c);
}

std::string encoded(std::string_view text, EncodeSet set) {
    std::string out;
    for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
    return out;
}

bool forbidden_host(unsigned char c) {
    // The length is spelled out because the set begins with a NUL, at which a plain literal would
    // end and leave the set empty. It has to change together with the characters.
    constexpr std::string_view set = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);
    return set.find(static_cast<char>(c)) != std::string_view::npos;
}
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7f; }

base::Error reason(std::string_view text) { return base::Error(std::string(text)); }

// A number part of an IPv4 host in decimal, octal (leading 0) or hex (0x).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    // "0x1F" is read in base 16 and "017" in base 8, while a lone "0" is too short for either
    // prefix and stays decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    // Nothing is left only after a bare "0x", which counts as zero.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        int d = 0;
        if (digit(c))
            d = c - '0';
        else if (radix == 16 && hex_digit(c))
            d = lower(c) - 'a' + 10;
        else
            return std::nullopt;
        // Catches 8 and 9 in an octal part: "08" is an error, not decimal 8.
        if (d >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        if (value > 0xffffffffffULL) value = 0xffffffffffULL;  // large enough to fail, never wraps
    }
    return value;
}

// Gives at least one part even for empty text, so callers may use back() unchecked. Empty parts
// are kept: "a..b." gives "a", "", "b" and "". The parts are views and last no longer than the
// text.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Decides from the last part alone whether parse_host must read the name as IPv4. "foo.0x1f"
// counts, and then fails in parse_ipv4 instead of passing as a domain. One trailing dot is
// ignored, so "1.2.3.4." counts too.
bool ends_in_number(std::string_view domain) {
    std::vector<std::string_view> parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::ranges::all_of(last, digit)) return true;
    // "0x" alone passes, since all_of holds for an empty rest; this agrees with ipv4_number, which
    // reads it as zero.
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           std::ranges::all_of(last.substr(2), hex_digit);
}

// Fewer than four parts are allowed, the last one filling the remaining bytes. "127.1" gives 127
// and 1: the last must stay below 1 << 24, and 1 + (127 << 24) prints as 127.0.0.1.
base::Result<std::string> parse_ipv4(std::string_view domain) {
    std::vector<std::string_view> parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return base::fail(reason("invalid IPv4 address"));
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = ipv4_number(part);
        if (!n) return base::fail(reason("invalid IPv4 address"));
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return base::fail(reason("invalid IPv4 address"));
    // The last number may fill 5 - size bytes: four for a single part, one when there are four
    // parts. With one to four numbers the shift is 8 to 32 bits. The largest limit, 1 << 32, is
    // below the cap in ipv4_number, so a capped value fails here.
    const std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return base::fail(reason("invalid IPv4 address"));
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

base::Result<std::string> parse_ipv6(std::string_view inside) {
    in6_addr raw{};
    // The percent check refuses a zone suffix, as in fe80::1%eth0, before inet_pton reads the
    // address.
    if (inside.find_first_of("%") != std::string_view::npos ||
        inet_pton(AF_INET6, std::string(inside).c_str(), &raw) != 1)
        return base::fail(reason("invalid IPv6 address"));
    std::array<unsigned, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i) pieces[i] = (raw.s6_addr[2 * i] << 8) | raw.s6_addr[2 * i + 1];
    // The first longest run of two or more zero pieces is compressed.
    std::size_t best = 8, best_length = 1;
    // best starts at 8, an index the output loop does not reach, so without a long enough run
    // nothing is compressed. The strict comparison below keeps the earlier of two equal runs.
    for (std::size_t i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best) {
            // A preceding piece has already written its own colon, so one more completes the "::";
            // at the start both are needed. For 1:0:0:2:0:0:0:3, best is 4 and best_length 3,
            // which gives 1:0:0:2::3.
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        out += fmt::format("{:x}", pieces[i]);
        if (i != 7) out += ':';
    }
    return out + "]";
}

// An opaque host, used for schemes that are not special, keeps its case and its escapes and may be
// empty. Other hosts are decoded before they are checked, so that an escaped slash, %2F, meets the
// forbidden characters as a real slash.
base::Result<std::string> parse_host(std::string_view input, bool opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return base::fail(reason("invalid IPv6 address"));
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (opaque) {
        for (char c : input)
            if (forbidden_host(static_cast<unsigned char>(c))) return base::fail(reason("invalid domain character"));
        return encoded(input, EncodeSet::C0);
    }
    const std::string domain = base::lossy_utf8(percent_decode(input));
    std::string ascii;
    if (std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        ascii = base::ascii_lower(domain);
    } else {
        // Names with non-ASCII letters go to Qt for their ASCII form; an empty result is how toAce
        // reports a name it cannot convert.
        const QByteArray ace = QUrl::toAce(QString::fromStdString(domain));
        if (ace.isEmpty()) return base::fail(reason("invalid international domain name"));
        ascii = base::ascii_lower(ace.toStdString());
    }
    if (ascii.empty()) return base::fail(reason("empty host"));
    for (char c : ascii)
        if (forbidden_domain(static_cast<unsigned char>(c))) return base::fail(reason("invalid domain character"));
    // Tested on the final ASCII form, when escapes are gone: %31%32%37.1 has become 127.1 and
    // comes out as 127.0.0.1.
    if (ends_in_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

// Accepts both "C:" and "C|". The Path state turns the bar into a colon when it stores the
// segment, which is why shorten can test for the colon form alone.
bool windows_drive_letter(std::string_view s) { return s.size() == 2 && alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool normalized_drive_letter(std::string_view s) { return s.size() == 2 && alpha(s[0]) && s[1] == ':'; }

// The path buffer keeps the input's escapes, so an escaped dot has to be recognised here, in
// either letter case.
bool single_dot(std::string_view s) { return s == "." || base::ascii_iequals(s, "%2e"); }
bool double_dot(std::string_view s) {
    return s == ".." || base::ascii_iequals(s, ".%2e") || base::ascii_iequals(s, "%2e.") ||
           base::ascii_iequals(s, "%2e%2e");
}

void shorten(Url& url) {
    if (url.scheme == "file" && url.segments.size() == 1 && normalized_drive_letter(url.segments[0])) return;
    if (!url.segments.empty()) url.segments.pop_back();
}

enum class State : std::uint8_t {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Tabs and line breaks go from the middle as well, so a URL wrapped over two lines reads as one.
// Positions in the state machine refer to the cleaned text.
std::string cleaned(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string out;
    out.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

}  // namespace

bool Url::special() const { return is_special(scheme); }

// Each segment brings its own leading slash, so a final empty segment makes the trailing one: "a"
// and "" give /a/. No segments give an empty path.
std::string Url::path() const {
    if (opaque_path) return *opaque_path;
    std::string out;
    for (const std::string& segment : segments) out += "/" + segment;
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // A password without a user name still needs the "@" and is written as ":pw@".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += fmt::format(":{}", *port);
    } else if (!opaque_path && segments.size() > 1 && segments[0].empty()) {
        // Without a host, a path starting with an empty segment would print as "//" and be read
        // back as a host. The "/." keeps them apart: foo:/.//x has the segments "" and "x", and
        // the dot segment vanishes again in parse.
        out += "/.";
    }
    out += path();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

base::Result<Url> parse(std::string_view raw_input) {
    if (raw_input.size() > 0xffffffffULL) return base::fail(reason("URLs more than 4 GB are not supported"));
    const std::string input = cleaned(raw_input);
    Url url;
    State state = State::SchemeStart;
    // Holds the part being read. States leave it empty for their successor, except FileHost on a
    // drive letter, which passes it on to Path.
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const std::size_t n = input.size();
    // One past the end stands for the end of the input.
    for (std::size_t p = 0; p <= n; ++p) {
        const bool eof = p == n;
        const char c = eof ? '\0' : input[p];
        const bool special = url.special();
        const bool slashy = c == '/' || (special && c == '\\');
        const bool authority_end = eof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
        // A slash (either way) leads on; anything else starts the path.
        const auto slash_or_path = [&](State next) {
            if (c == '/' || c == '\\') {
                state = next;
            } else {
                state = State::Path;
                --p;
            }
        };
        // "?" starts the query and "#" the fragment; false for anything else.
        const auto query_or_fragment = [&] {
            if (eof || (c != '?' && c != '#')) return false;
            if (c == '?') {
                // Set to an empty string so that a bare "?" differs from no query, and because the
                // Query state dereferences it. The fragment below works the same way.
                url.query = "";
                state = State::Query;
            } else {
                url.fragment = "";
                state = State::Fragment;
            }
            return true;
        };
        switch (state) {
            case State::SchemeStart:
                if (!eof && alpha(c)) {
                    buffer += lower(c);
                    state = State::Scheme;
                } else {
                    return base::fail(reason("relative URL without a base"));
                }
                break;
            case State::Scheme:
                if (!eof && (alpha(c) || digit(c) || c == '+' || c == '-' || c == '.')) {
                    buffer += lower(c);
                } else if (c == ':' && !eof) {
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (url.special()) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (p + 1 < n && input[p + 1] == '/') {
                        state = State::PathOrAuthority;
                        // Skips the first slash, so that PathOrAuthority looks at the second one.
                        ++p;
                    } else {
                        // No slash follows, as in mailto:a@b, so the text up to "?" or "#" stays
                        // whole, without host or segments.
                        url.opaque_path = "";
                        state = State::OpaquePath;
                    }
                } else {
                    return base::fail(reason("relative URL without a base"));
                }
                break;
            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && p + 1 < n && input[p + 1] == '/')
                    ++p;
                else
                    --p;
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;
            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::Authority:
                if (c == '@' && !eof) {
                    // Another "@" shows that the earlier one belonged to the credentials, so it is
                    // put back in escaped form. In u:p@q@h the first "@" stores u and p, and the
                    // second appends %40q, making the password p%40q.
                    if (at_sign_seen) buffer = "%40" + buffer;
                    at_sign_seen = true;
                    for (char b : buffer) {
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                                       EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (authority_end) {
                    if (at_sign_seen && buffer.empty()) return base::fail(reason("empty host"));
                    // The bytes since the last "@" are host and port, not credentials. buffer
                    // holds them unescaped, so its size is their count; the extra 1 offsets the
                    // loop's increment, and reading resumes at the first host byte.
                    p -= buffer.size() + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += c;
                }
                break;
            case State::Host:
                // Colons inside brackets belong to an IPv6 address, so [::1]:80 splits at the last
                // one.
                if (c == ':' && !inside_brackets && !eof) {
                    if (buffer.empty()) return base::fail(reason("empty host"));
                    url.host = QM_TRY(parse_host(buffer, !special));
                    buffer.clear();
                    state = State::Port;
                } else if (authority_end) {
                    --p;
                    if (special && buffer.empty()) return base::fail(reason("empty host"));
                    url.host = QM_TRY(parse_host(buffer, !special));
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += c;
                }
                break;
            case State::Port:
                if (!eof && digit(c)) {
                    buffer += c;
                } else if (authority_end) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char d : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            // Tested after each digit, so the value stays at or below 65535 * 10 +
                            // 9 and cannot overflow, however long the number is.
                            if (port > 65535) return base::fail(reason("invalid port number"));
                        }
                        if (default_port(url.scheme) != port)
                            url.port = static_cast<std::uint16_t>(port);
                        else
                            url.port.reset();
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return base::fail(reason("invalid port number"));
                }
                break;
            case State::File:
                url.host = "";
                slash_or_path(State::FileSlash);
                break;
            case State::FileSlash:
                slash_or_path(State::FileHost);
                break;
            case State::FileHost:
                if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (windows_drive_letter(buffer)) {
                        // The drive letter starts the path, not the host.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host = "";
                        state = State::PathStart;
                    } else {
                        std::string host = QM_TRY(parse_host(buffer, false));
                        if (host == "localhost") host.clear();
                        url.host = std::move(host);
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer += c;
                }
                break;
            case State::PathStart:
                if (special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (!query_or_fragment() && !eof) {
                    state = State::Path;
                    if (c != '/') --p;
                }
                break;
            case State::Path:
                if (eof || slashy || c == '?' || c == '#') {
                    if (double_dot(buffer)) {
                        shorten(url);
                        // With no slash after the dots, the trailing slash has to come from an
                        // empty segment: /a/b/.. becomes /a/. When a slash does follow, the next
                        // segment supplies it.
                        if (!slashy) url.segments.emplace_back();
                    } else if (single_dot(buffer) && !slashy) {
                        url.segments.emplace_back();
                    } else if (!single_dot(buffer)) {
                        // Only the first segment of a file path can be a drive letter; a later
                        // "C|" keeps its bar.
                        if (url.scheme == "file" && url.segments.empty() && windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                            if (url.host && !url.host->empty()) url.host = "";
                        }
                        url.segments.push_back(buffer);
                    }
                    buffer.clear();
                    query_or_fragment();
                } else {
                    append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
                }
                break;
            case State::OpaquePath:
                if (!query_or_fragment() && !eof) {
                    append_encoded(*url.opaque_path, static_cast<unsigned char>(c), EncodeSet::C0);
                }
                break;
            case State::Query:
                // The scheme decides the set, so an apostrophe becomes %27 in an https query and
                // stays as it is in a foo one.
                if (eof || c == '#') {
                    *url.query += encoded(buffer, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    buffer.clear();
                    if (!eof) {
                        url.fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    buffer += c;
                }
                break;
            case State::Fragment:
                if (!eof) append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
                break;
        }
    }
    return url;
}

// A percent sign without two hex digits after it is kept, so "100%" and "%zz" come back unchanged.
// Decoding is a single pass: %2541 gives %41. The result is raw bytes that may not be UTF-8, which
// is why parse_host and form_pairs pass it through lossy_utf8.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 + 0 && hex_digit(text[i + 1]) && hex_digit(text[i + 2])) {
            auto value = [](char h) { return digit(h) ? h - '0' : lower(h) - 'a' + 10; };
            out += static_cast<char>(value(text[i + 1]) * 16 + value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // When no "&" is left, end is the size and start moves one past it, which ends the loop. Empty
    // pieces, as in "a=1&&b=2", are skipped.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view piece = query.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        std::string name(piece.substr(0, eq));
        // A piece without "=" is a name with an empty value, and "a=b=c" has the value "b=c".
        std::string value(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
        // Done before decoding, so that an escaped plus, %2B, remains a plus sign.
        std::ranges::replace(name, '+', ' ');
        std::ranges::replace(value, '+', ' ');
        pairs.emplace_back(base::lossy_utf8(percent_decode(name)), base::lossy_utf8(percent_decode(value)));
    }
    return pairs;
}

}  // namespace utils::url
