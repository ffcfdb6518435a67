/*
 * Encodes and decodes Base64, percent-encoding, hex and HTML entities, and tells what kind of data
 * some bytes are. The run functions pick the direction from the request's mode and hand over to
 * codec_encode or to one decoder. Decoding can fail with a message, except for HTML, where an
 * entity that is not understood stays as written. Decoded Base64 and hex pass through
 * printable_text, so that binary data is described and not shown as text. signature_type looks at
 * leading bytes and supports file_kind, picture_size and byte_result. Nothing is kept between
 * calls.
 */
#include "utils/codec.h"

#include <algorithm>
#include <regex>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "utils/url/url.h"
#include "utils/url_parts.h"

namespace utils {

namespace {

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that hex_digit accepts. Setting bit 0x20 folds upper case into lower: 'F'
// becomes 'f', and 'f' - 'a' + 10 is 15.
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

struct Entity {
    std::string_view name;
    char32_t code;
};
// Searched from the front by exact name, so letter case counts. A name not listed here is left in
// the text by html_unescape.
constexpr Entity named[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},      {"apos", '\''},    {"nbsp", 0xa0},
    {"copy", 0xa9},    {"reg", 0xae},     {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201c}, {"rdquo", 0x201d},  {"euro", 0x20ac},  {"pound", 0xa3},
    {"yen", 0xa5},     {"cent", 0xa2},    {"sect", 0xa7},    {"deg", 0xb0},      {"plusmn", 0xb1},  {"times", 0xd7},
    {"divide", 0xf7},  {"middot", 0xb7},  {"laquo", 0xab},   {"raquo", 0xbb},    {"bull", 0x2022},  {"larr", 0x2190},
    {"rarr", 0x2192},  {"uarr", 0x2191},  {"darr", 0x2193},
};

std::optional<std::string> signature_type(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (b.starts_with("\xff\xd8\xff")) return "image/jpeg";
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
    // The size is tested first because substr throws when its start lies past the end. RIFF is
    // shared by other formats, so the tag at byte 8 is needed as well.
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
    if (b.starts_with("%PDF-")) return "application/pdf";
    if (b.starts_with(std::string_view("PK\x03\x04", 4))) return "application/zip";
    if (b.starts_with("\x1f\x8b")) return "application/gzip";
    if (b.starts_with("BM")) return "image/bmp";
    return std::nullopt;
}

// The fault as a strict UTF-8 reader words it: a sequence cut off by the
// end is incomplete, any other is invalid for the bytes that began it.
std::string utf8_fault(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned lead = byte(at);
    // The length that the first byte promises. C0, C1 and F5 upwards can never begin a character
    // and count as 1, like a stray continuation byte.
    const std::size_t wanted =
        lead >= 0xc2 && lead <= 0xdf ? 2 : (lead >= 0xe0 && lead <= 0xef ? 3 : (lead >= 0xf0 && lead <= 0xf4 ? 4 : 1));
    std::size_t taken = 1;
    while (taken < wanted && at + taken < bytes.size()) {
        const unsigned next = byte(at + taken);
        unsigned low = 0x80;
        unsigned high = 0xbf;
        // Just the second byte has a narrower range, which shuts out overlong forms, surrogates
        // and values above 10FFFF. In ED A0 80 the A0 is over 9F, so one byte is taken and
        // reported as invalid.
        if (taken == 1) {
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        }
        if (next < low || next > high) break;
        ++taken;
    }
    // E2 82 at the end of the input has two of its three bytes, both good, and is called
    // incomplete. Followed by a wrong byte, the same two are an invalid sequence.
    if (wanted > 1 && taken < wanted && at + taken == bytes.size())
        return fmt::format("incomplete utf-8 byte sequence from index {}", at);
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", taken, at);
}

}  // namespace

// An id that is none of the three tested, including an unknown one, means Base64.
CodecKind codec_kind(std::string_view id) {
    if (id == "html") return CodecKind::Html;
    if (id == "url") return CodecKind::Url;
    if (id == "hex") return CodecKind::Hex;
    return CodecKind::Base64;
}

// Base64 and hex take the bytes as they are, while URL and HTML work on text and first have
// invalid UTF-8 replaced.
std::string codec_encode(CodecKind kind, const CodecOptions& options, std::string_view bytes) {
    std::string out;
    switch (kind) {
        case CodecKind::Base64:
            return base::base64_encode(
                bytes, options.url_safe ? base::Base64Alphabet::UrlSafe : base::Base64Alphabet::Standard);
        case CodecKind::Url:
            // Goes byte by byte, so a character beyond ASCII becomes several escapes: "é" is C3 A9
            // and gives "%C3%A9". A blank becomes "%20", not "+".
            for (unsigned char c : base::lossy_utf8(bytes)) {
                const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                  c == '*' || c == '-' || c == '_' || c == '.' || c == '~';
                out += kept ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
            }
            return out;
        case CodecKind::Hex: {
            const std::string_view separator = options.separator == 1 ? " " : (options.separator == 2 ? ":" : "");
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (i > 0) out += separator;
                const auto c = static_cast<unsigned char>(bytes[i]);
                out += options.upper_case ? fmt::format("{:02X}", c) : fmt::format("{:02x}", c);
            }
            return out;
        }
        case CodecKind::Html: {
            const std::string text = base::lossy_utf8(bytes);
            for (std::size_t at = 0; at < text.size();) {
                const base::Utf8Char c = base::decode_utf8(text, at);
                // Guards the loop: a length of zero would leave `at` where it is and never end.
                const std::size_t length = std::max<std::size_t>(c.length, 1);
                switch (c.code_point) {
                    case '&':
                        out += "&amp;";
                        break;
                    case '<':
                        out += "&lt;";
                        break;
                    case '>':
                        out += "&gt;";
                        break;
                    case '"':
                        out += "&quot;";
                        break;
                    case '\'':
                        out += "&#39;";
                        break;
                    default:
                        // Without the option such characters are copied unchanged. With it, "é"
                        // becomes "&#xE9;".
                        if (options.encode_non_ascii && c.code_point > 0x7f)
                            out += fmt::format("&#x{:X};", static_cast<std::uint32_t>(c.code_point));
                        else
                            out.append(text, at, length);
                }
                at += length;
            }
            return out;
        }
    }
    return out;
}

// Accepts bare Base64 or a data URI, either alphabet, blanks anywhere in the data, and padding
// that is missing or in excess. "data:image/png;base64,iVBO" yields the media type "image/png" and
// the bytes of "iVBO".
base::Result<Base64Decoded> base64_decode(std::string_view text) {
    Base64Decoded decoded;
    text = base::trim_unicode_space(text);
    if (text.starts_with("data:")) {
        const std::string_view rest = text.substr(5);
        const std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) return base::fail("A data URI has a comma before its data");
        std::string_view head = rest.substr(0, comma);
        if (head.size() < 7 || !head.ends_with(";base64"))
            return base::fail("This data URI is not Base64 (it has no ;base64)");
        while (head.ends_with(";base64")) head.remove_suffix(7);
        // A head of nothing but ";base64" names no type, and media_type is then left unset.
        if (!head.empty()) decoded.media_type = std::string(head);
        text = rest.substr(comma + 1);
    }
    std::string compact;
    compact.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        const std::size_t length = std::max<std::size_t>(c.length, 1);
        // Drops blanks by character and not by byte, so that wide Unicode blanks from pasted text
        // go as well.
        if (!base::is_unicode_space(c.code_point)) compact.append(text, at, length);
        at += length;
    }
    // One "-" or "_" switches the whole text to the URL-safe alphabet. A text that mixes in "+" or
    // "/" is then read with the alphabet that lacks them.
    const bool url_safe = compact.find_first_of("-_") != std::string::npos;
    std::string_view symbols = compact;
    while (symbols.ends_with('=')) symbols.remove_suffix(1);
    auto bytes =
        base::base64_decode_symbols(symbols, url_safe ? base::Base64Alphabet::UrlSafe : base::Base64Alphabet::Standard);
    if (!bytes) return base::fail("Not valid Base64: " + bytes.error().message());
    decoded.bytes = std::move(*bytes);
    return decoded;
}

base::Result<std::string> url_decode(std::string_view text) {
    text = base::trim_unicode_space(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hex digits after it is kept as an ordinary character, so
        // "100%" decodes to itself. "%41" gives 4 × 16 + 1 = 65, "A". A plus sign is not turned
        // into a blank.
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) && hex_digit(text[i + 2])) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    // Checked on the finished bytes, since one character can be spread over several escapes and is
    // not complete before the last of them.
    if (const std::optional<std::size_t> bad = base::invalid_utf8_at(bytes))
        return base::fail(
            base::Error("The decoded bytes are not text").with_cause(base::Error(utf8_fault(bytes, *bad))));
    return bytes;
}

// Takes hex in the usual written forms: "0x48 69", "48:69" and "48-69" all give "Hi". The prefix
// is removed at the start alone, so an "x" further on is an invalid character.
base::Result<std::string> hex_decode(std::string_view text) {
    text = base::trim_unicode_space(text);
    while (text.starts_with("0x")) text.remove_prefix(2);
    std::string digits;
    digits.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        const std::size_t length = std::max<std::size_t>(c.length, 1);
        if (!base::is_unicode_space(c.code_point) && c.code_point != ',' && c.code_point != '-' && c.code_point != ':')
            digits.append(text, at, length);
        at += length;
    }
    // Counted before the characters are looked at, so "abg" is reported as odd and not for its
    // "g". A character beyond ASCII counts with each of its bytes.
    if (digits.size() % 2 != 0) return base::fail("Not valid hex: Odd number of digits");
    std::string out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        for (std::size_t k = i; k < i + 2; ++k)
            if (!hex_digit(digits[k])) {
                std::string shown;
                // The offending byte is shown as the code point of the same value, which keeps the
                // message valid UTF-8 even for part of a longer character. The position counts the
                // digits left after separators were removed.
                base::append_utf8(shown, static_cast<unsigned char>(digits[k]));
                return base::fail(fmt::format("Not valid hex: Invalid character '{}' at position {}", shown, k));
            }
        out += static_cast<char>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1]));
    }
    return out;
}

std::string html_unescape(std::string_view text) {
    // The matches point into the string they were found in, so this copy has to outlive the loop.
    const std::string input(text);
    std::string out;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(input.begin(), input.end(), html_entity_pattern());
         it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        // Copies the stretch between the previous match and this one; `last` then moves behind the
        // match, and the rest after the final match is added at the end.
        out.append(input, last, static_cast<std::size_t>(match.position(0)) - last);
        last = static_cast<std::size_t>(match.position(0) + match.length(0));
        const std::string body = match[1].str();
        std::optional<char32_t> code;
        if (body.starts_with('#')) {
            const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
            std::uint64_t value = 0;
            bool fits = true;
            for (char c : std::string_view(body).substr(hex ? 2 : 1)) {
                // "#x41" gives 4 × 16 + 1 = 65 and "#65" gives 6 × 10 + 5 = 65, both "A".
                value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(hex_value(c));
                // Stops long before 64 bits could overflow, so a very long number cannot wrap
                // around into a valid character.
                if (value > 0xffffffffu) {
                    fits = false;
                    break;
                }
            }
            // Surrogates and values above 10FFFF are not characters and have no UTF-8 form, so
            // such an entity keeps its written form.
            if (fits && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff)) code = static_cast<char32_t>(value);
        } else if (const auto* found = std::ranges::find(named, body, &Entity::name); found != std::end(named)) {
            code = found->code;
        }
        if (code)
            base::append_utf8(out, *code);
        else
            out += match.str(0);
    }
    out.append(input, last);
    return out;
}

// Valid UTF-8 without control characters other than tab, line feed and carriage return. Empty
// input passes, so an empty result is returned as text.
bool printable_text(std::string_view bytes) {
    if (!base::is_valid_utf8(bytes)) return false;
    for (std::size_t at = 0; at < bytes.size();) {
        const base::Utf8Char c = base::decode_utf8(bytes, at);
        at += std::max<std::size_t>(c.length, 1);
        const char32_t p = c.code_point;
        if ((p < 0x20 && p != '\t' && p != '\n' && p != '\r') || (p >= 0x7f && p <= 0x9f)) return false;
    }
    return true;
}

std::optional<std::string> file_kind(std::string_view bytes) { return signature_type(bytes); }

// Reads the size from the header alone, without decoding the picture. Each branch tests the length
// before it reads, and a header that is too short or of an unhandled kind gives none.
std::optional<PictureSize> picture_size(std::string_view b) {
    // Widening through unsigned char keeps bytes from 80 upwards positive before they are shifted
    // together. The helpers do not test bounds; their callers must.
    const auto at = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(b[i])}; };
    const auto big16 = [&](std::size_t i) { return at(i) << 8 | at(i + 1); };
    const auto little16 = [&](std::size_t i) { return at(i) | at(i + 1) << 8; };
    const auto little24 = [&](std::size_t i) { return little16(i) | at(i + 2) << 16; };
    const std::optional<std::string> kind = file_kind(b);
    if (!kind) return std::nullopt;
    if (*kind == "image/png") {
        if (b.size() < 24) return std::nullopt;
        // Two big-endian 32-bit numbers: 00 00 01 5C is 348.
        return PictureSize{big16(16) << 16 | big16(18), big16(20) << 16 | big16(22)};
    }
    if (*kind == "image/gif") {
        if (b.size() < 10) return std::nullopt;
        return PictureSize{little16(6), little16(8)};
    }
    if (*kind == "image/jpeg") {
        if (b.size() < 12) return std::nullopt;
        // Starts behind the two-byte opening marker and hops from segment to segment until a frame
        // header turns up.
        std::size_t p = 2;
        while (true) {
            if (at(p) != 0xff || p + 3 >= b.size()) return std::nullopt;
            const std::uint32_t m = at(p + 1);
            // The range C0 to CF holds the frame headers, apart from C4, C8 and CC, which carry no
            // picture size.
            const bool frame = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
            if (frame) {
                if (p + 8 >= b.size()) return std::nullopt;
                // The height is stored before the width, so the later position is read first.
                return PictureSize{big16(p + 7), big16(p + 5)};
            }
            // The segment's length counts its own two bytes but not the two of the marker, hence
            // the added 2. Every turn moves forward by at least that, so the loop ends; the test
            // after it covers the reads of the next turn.
            p += 2 + big16(p + 2);
            if (p + 9 >= b.size()) return std::nullopt;
        }
    }
    if (*kind == "image/webp") {
        if (b.size() < 16 || b.substr(12, 3) != "VP8") return std::nullopt;
        switch (b[15]) {
            case ' ':
                if (b.size() < 30) return std::nullopt;
                // The low 14 bits are the size; the two above them hold a scaling hint and are
                // masked off.
                return PictureSize{little16(26) & 0x3fff, little16(28) & 0x3fff};
            case 'L': {
                if (b.size() < 25) return std::nullopt;
                const std::uint32_t v = little24(21) | at(24) << 24;
                // Width and height are packed as 14 bits each, less one, so stored bits of 0 mean
                // one pixel.
                return PictureSize{(v & 0x3fff) + 1, ((v >> 14) & 0x3fff) + 1};
            }
            case 'X':
                if (b.size() < 30) return std::nullopt;
                return PictureSize{little24(24) + 1, little24(27) + 1};
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// Modes 0 and 2 encode with the standard and the URL-safe alphabet; another mode decodes and needs
// no choice, since base64_decode recognises the alphabet itself.
base::Result<std::string> run_base64(const UtilityRequest& request) {
    if (request.mode == 0 || request.mode == 2)
        return base::base64_encode(request.text,
                                   request.mode == 2 ? base::Base64Alphabet::UrlSafe : base::Base64Alphabet::Standard);
    const Base64Decoded decoded = QM_TRY(base64_decode(request.text));
    if (printable_text(decoded.bytes)) return decoded.bytes;
    const std::optional<std::string> kind = file_kind(decoded.bytes);
    // Binary data is given as hex after its size and, if the first bytes are recognised, its type:
    // "(not text; 2048 bytes, image/png) ...".
    return fmt::format("(not text; {} bytes{}) {}", decoded.bytes.size(), kind ? ", " + *kind : std::string(),
                       codec_encode(CodecKind::Hex, {}, decoded.bytes));
}

base::Result<std::string> run_url(const UtilityRequest& request) {
    if (request.mode == 0) return codec_encode(CodecKind::Url, {}, request.text);
    if (request.mode == 1) return url_decode(request.text);
    const UrlParts parts = QM_TRY(parse_url_parts(request.text));
    // Scheme, host and path lines are written even when empty, while user, port and fragment
    // appear just when the address has them. Repeated query keys each keep their own line.
    std::string out = fmt::format("scheme: {}\nhost: {}", parts.scheme, parts.host.value_or(""));
    if (parts.username) out += fmt::format("\nuser: {}", *parts.username);
    if (parts.port) out += fmt::format("\nport: {}", *parts.port);
    out += fmt::format("\npath: {}", parts.path);
    for (const auto& [key, value] : parts.query) out += fmt::format("\nquery {}: {}", key, value);
    if (parts.fragment) out += fmt::format("\nfragment: {}", *parts.fragment);
    return out;
}

base::Result<std::string> run_hex(const UtilityRequest& request) {
    if (request.mode == 0) return codec_encode(CodecKind::Hex, {}, request.text);
    std::string bytes = QM_TRY(hex_decode(request.text));
    if (printable_text(bytes)) return bytes;
    return fmt::format("(not text; {} bytes)", bytes.size());
}

base::Result<std::string> run_html(const UtilityRequest& request) {
    if (request.mode == 0) return codec_encode(CodecKind::Html, {}, request.text);
    return html_unescape(request.text);
}

ByteResult byte_result(std::string bytes, std::optional<std::string> media_type, std::optional<std::string> file_name) {
    ByteResult result;
    // The type found in the bytes wins over the one passed in, so a data URI that calls a PNG a
    // JPEG is still reported as PNG.
    result.media_type = signature_type(bytes);
    if (!result.media_type) result.media_type = std::move(media_type);
    result.file_name = std::move(file_name);
    result.size = picture_size(bytes);
    // Comes last because it moves the bytes away; the type and the size have to be read from them
    // before. The shared, constant string lets copies of the result use one buffer.
    result.bytes = std::make_shared<const std::string>(std::move(bytes));
    return result;
}

}  // namespace utils
