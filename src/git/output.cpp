/*
 * Cuts git's output into pieces, lines and numbers. `split_nul` returns copies, but
 * `split_nul_all` and `lines_of` return views into the caller's text, which must outlive them.
 */
#include "git/output.h"

#include <limits>

#include "base/text.h"

namespace git {

std::vector<std::string> split_nul(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view piece : split_nul_all(text))
        if (!piece.empty()) out.emplace_back(piece);
    return out;
}

std::vector<std::string_view> split_nul_all(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos) {
            // The rest is pushed even when empty, so "a\0" gives "a" and "", and empty text gives
            // one empty piece.
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string join_nul(const std::vector<std::string>& pieces) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // No NUL follows the last piece; an empty list and a list of one empty string both give
        // "".
        if (i) out += '\0';
        out += pieces[i];
    }
    return out;
}

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a 5 still fits and gives the maximum, but a 6 is
        // refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::int64_t parse_i64_or_zero(std::string_view text) { return base::parse_i64(text).value_or(0); }

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Stops at the end of the text but keeps blank lines: "a\n\nb\n" gives "a", "" and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace git
