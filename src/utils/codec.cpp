#include "utils/codec.h"

#include <algorithm>
#include <regex>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/text.h"
#include "base/utf8.h"
#include "utils/url/url.h"
#include "utils/url_parts.h"

namespace utils {

namespace {

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

struct Entity {
    std::string_view name;
    char32_t code;
};
constexpr Entity named[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},      {"apos", '\''},    {"nbsp", 0xa0},
    {"copy", 0xa9},    {"reg", 0xae},     {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201c}, {"rdquo", 0x201d},  {"euro", 0x20ac},  {"pound", 0xa3},
    {"yen", 0xa5},     {"cent", 0xa2},    {"sect", 0xa7},    {"deg", 0xb0},      {"plusmn", 0xb1},  {"times", 0xd7},
    {"divide", 0xf7},  {"middot", 0xb7},  {"laquo", 0xab},   {"raquo", 0xbb},    {"bull", 0x2022},  {"larr", 0x2190},
    {"rarr", 0x2192},  {"uarr", 0x2191},  {"darr", 0x2193},  {"hearts", 0x2665}, {"shy", 0xad},
};

std::optional<std::string> signature_type(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (b.starts_with("\xff\xd8\xff")) return "image/jpeg";
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
    if (b.starts_with("%PDF-")) return "application/pdf";
    if (b.starts_with(std::string_view("PK\x03\x04", 4))) return "application/zip";
    if (b.starts_with("\x1f\x8b")) return "application/gzip";
    return std::nullopt;
}

}  // namespace

CodecKind codec_kind(std::string_view id) {
    if (id == "html") return CodecKind::Html;
    if (id == "url") return CodecKind::Url;
    if (id == "hex") return CodecKind::Hex;
    return CodecKind::Base64;
}

std::string codec_encode(CodecKind kind, const CodecOptions& options, std::string_view bytes) {
    std::string out;
    switch (kind) {
        case CodecKind::Base64:
            out = base::base64_encode(bytes);
            if (options.url_safe) {
                std::ranges::replace(out, '+', '-');
                std::ranges::replace(out, '/', '_');
            }
            return out;
        case CodecKind::Url:
            for (unsigned char c : base::lossy_utf8(bytes)) {
                const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                  c == '-' || c == '_' || c == '.' || c == '~';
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

base::Result<Base64Decoded> base64_decode(std::string_view text) {
    Base64Decoded decoded;
    text = base::trim_unicode_space(text);
    if (text.starts_with("data:")) {
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos) return base::fail("A data URI has a comma before its data");
        const std::string_view head = text.substr(5, comma - 5);
        if (!head.ends_with(";base64")) return base::fail("This data URI is not Base64 (it has no ;base64)");
        if (head.size() > 7) decoded.media_type = std::string(head.substr(0, head.size() - 7));
        text = text.substr(comma + 1);
    }
    std::string compact;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        compact += c == '-' ? '+' : (c == '_' ? '/' : c);
    }
    decoded.bytes = QM_TRY(base::base64_decode(compact, base::Base64Reading::Unpadded));
    return decoded;
}

base::Result<std::string> url_decode(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' && !(i + 2 < text.size() && hex_digit(text[i + 1]) && hex_digit(text[i + 2])))
            return base::fail(fmt::format("`{}` is not a percent escape (% and two hex digits)",
                                          text.substr(i, std::min<std::size_t>(3, text.size() - i))));
    std::string bytes = url::percent_decode(text);
    if (!base::is_valid_utf8(bytes)) return base::fail("The decoded bytes are not text");
    return bytes;
}

base::Result<std::string> hex_decode(std::string_view text) {
    text = base::trim_unicode_space(text);
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    std::string out;
    std::optional<int> high;
    for (char c : text) {
        if (hex_digit(c)) {
            if (high) {
                out += static_cast<char>(*high * 16 + hex_value(c));
                high.reset();
            } else {
                high = hex_value(c);
            }
            continue;
        }
        const bool separator = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '-' || c == ':';
        if (!separator) return base::fail(fmt::format("`{}` is not a hex digit", std::string(1, c)));
        if (high) return base::fail("A separator splits a pair of hex digits");
    }
    if (high) return base::fail("The hex digits do not come in pairs");
    return out;
}

std::string html_unescape(std::string_view text) {
    const std::string input(text);
    std::string out;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(input.begin(), input.end(), html_entity_pattern());
         it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        out.append(input, last, static_cast<std::size_t>(match.position(0)) - last);
        last = static_cast<std::size_t>(match.position(0) + match.length(0));
        const std::string body = match[1].str();
        std::optional<char32_t> code;
        if (body.starts_with("#x") || body.starts_with("#")) {
            const bool hex = body.starts_with("#x");
            std::uint64_t value = 0;
            for (char c : std::string_view(body).substr(hex ? 2 : 1)) {
                value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(hex_value(c));
                if (value > 0x10ffff) break;
            }
            code = value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)
                       ? char32_t(0xfffd)
                       : static_cast<char32_t>(value);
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

ByteResult byte_result(std::string bytes, std::optional<std::string> media_type, std::optional<std::string> file_name) {
    ByteResult result;
    result.media_type = signature_type(bytes);
    if (!result.media_type) result.media_type = std::move(media_type);
    result.file_name = std::move(file_name);
    result.bytes = std::make_shared<const std::string>(std::move(bytes));
    return result;
}

}  // namespace utils
