#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace base {

// A whole decimal integer with an optional sign, or nothing; the most
// negative value is accepted.
std::optional<std::int64_t> parse_i64(std::string_view text);

// The lines of a text: split at line feeds, a carriage return that ends a line
// dropped, no empty line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace base
