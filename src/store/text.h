#pragma once

// Unicode white space in UTF-8 text, as the store's checks and queries see it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// The Unicode White_Space characters.
bool is_unicode_space(char32_t c);
// The text without white space at either end.
std::string_view trim_unicode_space(std::string_view text);
// The pieces between runs of white space; empty pieces are dropped.
std::vector<std::string_view> split_unicode_space(std::string_view text);
// Where the first byte that does not belong to valid UTF-8 lies; none for valid text.
std::optional<std::size_t> invalid_utf8_at(std::string_view text);

}  // namespace store
