#include "workspace/updates/versions.h"

#include <algorithm>
#include <compare>

namespace workspace::updates {

namespace {

std::vector<std::string_view> split_all(std::string_view text, char at) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(at, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const auto na = version_number(a);
    const auto nb = version_number(b);
    if (na && nb) return *na <=> *nb;
    // A numeric identifier sorts before any other.
    if (na) return std::strong_ordering::less;
    if (nb) return std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_releases(std::string_view a, std::string_view b) {
    const auto left = split_all(a, '.');
    const auto right = split_all(b, '.');
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i)
        if (auto order = compare_identifiers(left[i], right[i]); order != 0) return order;
    return left.size() <=> right.size();
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::uint64_t> version_number(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

ParsedVersion parse_version(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    while (text.starts_with('v')) text.remove_prefix(1);
    ParsedVersion parsed;
    std::string_view core = text;
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        parsed.pre_release = std::string(text.substr(dash + 1));
    }
    for (std::string_view piece : split_all(core, '.')) parsed.numbers.push_back(version_number(piece).value_or(0));
    return parsed;
}

bool is_newer(std::string_view candidate, std::string_view running) {
    ParsedVersion feed = parse_version(candidate);
    ParsedVersion ours = parse_version(running);
    const std::size_t length = std::max(feed.numbers.size(), ours.numbers.size());
    feed.numbers.resize(length, 0);
    ours.numbers.resize(length, 0);
    for (std::size_t i = 0; i < length; ++i)
        if (feed.numbers[i] != ours.numbers[i]) return feed.numbers[i] > ours.numbers[i];
    if (!feed.pre_release) return ours.pre_release.has_value();
    if (!ours.pre_release) return false;
    return compare_pre_releases(*feed.pre_release, *ours.pre_release) > 0;
}

bool is_plain_version(std::string_view text) {
    if (text.empty() || text.size() > 32 || text.starts_with('.') || text.find("..") != std::string_view::npos)
        return false;
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
               c == '-';
    });
}

}  // namespace workspace::updates
