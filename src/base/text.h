#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// ASCII case folding, for the names, keys, schemes and hosts that compare
// without regard to case; letters outside ASCII are left as they are.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
// Equal when lower-cased in ASCII.
bool ascii_iequals(std::string_view a, std::string_view b);
// Whether the text begins with a prefix written in lower case, ignoring ASCII case.
bool ascii_istarts_with(std::string_view text, std::string_view lower_prefix);

// A whole decimal integer with an optional sign, or nothing; the most
// negative value is accepted.
std::optional<std::int64_t> parse_i64(std::string_view text);

// The lines of a text: split at line feeds, a carriage return that ends a line
// dropped, no empty line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text);

// The Unicode White_Space characters.
bool is_unicode_space(char32_t c);
// White space is looked for over the strict decoding of base/utf8.h, so an
// overlong or cut-short sequence is never taken for a space.
bool has_unicode_space(std::string_view text);
// UTF-8 text without white space at either end, or at its start or end only.
std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_unicode_space_start(std::string_view text);
std::string_view trim_unicode_space_end(std::string_view text);
// Empty or only white space.
bool is_blank(std::string_view text);
// The pieces of UTF-8 text between runs of white space; empty pieces are dropped.
std::vector<std::string_view> split_unicode_space(std::string_view text);

}  // namespace base
