#include "base/text.h"

#include <charconv>
#include <string>

namespace base {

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
