#include "base/text.h"

#include <charconv>
#include <string>

#include "base/utf8.h"

namespace base {

bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0a:
        case 0x0b:
        case 0x0c:
        case 0x0d:
        case 0x20:
        case 0x85:
        case 0xa0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202f:
        case 0x205f:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200a;
    }
}

bool has_unicode_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decode_utf8(text, i);
        if (is_unicode_space(c.code_point)) return true;
        i += c.length;
    }
    return false;
}

std::string_view trim_unicode_space_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Char c = decode_utf8(text, i);
        if (!is_unicode_space(c.code_point)) break;
        i += c.length;
    }
    return text.substr(i);
}

// Read from the end, so that trimming a long text costs its trailing
// spaces only. A character that decodes back to the end is the one the
// forward reading ends on too: a lead byte is never taken as part of the
// character before it.
std::string_view trim_unicode_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const Utf8Char c = decode_utf8(text, start);
        if (start + c.length != end || !is_unicode_space(c.code_point)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode_space(std::string_view text) {
    return trim_unicode_space_end(trim_unicode_space_start(text));
}

// Scanned from the start, which stops at the first character that is not a
// space: a chat asks this of a streaming reply at every piece.
bool is_blank(std::string_view text) { return trim_unicode_space_start(text).empty(); }

std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decode_utf8(text, i);
        if (is_unicode_space(c.code_point)) {
            if (i > start) out.push_back(text.substr(start, i - start));
            start = i + c.length;
        }
        i += c.length;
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
    // from_chars reads a leading '-' (so the most negative value gets
    // through) but not '+': a negative number is read from the text itself.
    const std::string_view number = negative ? text : digits;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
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

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view lower_prefix) {
    return text.size() >= lower_prefix.size() && ascii_iequals(text.substr(0, lower_prefix.size()), lower_prefix);
}

}  // namespace base
