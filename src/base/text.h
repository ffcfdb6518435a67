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

// The Unicode White_Space characters.
bool is_unicode_space(char32_t c);
// UTF-8 text without white space at either end; a malformed byte is not white space.
std::string_view trim_unicode_space(std::string_view text);
// The pieces of UTF-8 text between runs of white space; empty pieces are dropped.
std::vector<std::string_view> split_unicode_space(std::string_view text);

}  // namespace base
