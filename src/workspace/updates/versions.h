#pragma once

// Release versions as the feed and the running program write them, and the
// order in which one counts as newer than another.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace workspace::updates {

struct ParsedVersion {
    std::vector<std::uint64_t> numbers;
    // Absent and empty are different: "1.0-" has an empty one.
    std::optional<std::string> pre_release;
};

// A piece read as an unsigned decimal (one leading "+" allowed, below
// 2^64); anything else counts as 0.
std::optional<std::uint64_t> version_number(std::string_view piece);
ParsedVersion parse_version(std::string_view text);
// Whether `candidate` is a later release than `running`.
bool is_newer(std::string_view candidate, std::string_view running);

// 1 to 32 bytes of ASCII letters, digits, ".", "+" and "-", not beginning
// with "." and without "..": a version that is safe in a path and a message.
bool is_plain_version(std::string_view text);

}  // namespace workspace::updates
