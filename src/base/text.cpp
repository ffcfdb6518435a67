#include "base/text.h"

#include <charconv>
#include <string>

#include "base/utf8.h"

namespace base {

namespace {

// Decodes the character at `i`; an ill-formed byte (also the start of an
// overlong form) counts as one character that is not white space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    len = 1;
    const std::size_t need = utf8_sequence_length(s, i);
    if (need == 0) return 0xfffd;
    const auto c = static_cast<unsigned char>(s[i]);
    if (need == 1) return c;
    char32_t cp = c & (0x7f >> need);
    for (std::size_t k = 1; k < need; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    len = need;
    return cp;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    switch (c) {
    case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20: case 0x85: case 0xa0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200a;
    }
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 1;
        if (!is_unicode_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        std::size_t len = 1;
        bool space = is_unicode_space(decode_at(text, i, len));
        i += len;
        if (!space) end = i;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = 1;
        bool space = is_unicode_space(decode_at(text, i, len));
        if (space) {
            if (i > start) out.push_back(text.substr(start, i - start));
            start = i + len;
        }
        i += len;
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}


std::optional<std::int64_t> parse_i64(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Reading the sign with the digits lets the most negative value through.
    std::string signed_text = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t feed = text.find('\n', at);
        if (feed == std::string_view::npos) feed = text.size();
        std::string_view line = text.substr(at, feed - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        at = feed + 1;
    }
    return lines;
}

}  // namespace base
