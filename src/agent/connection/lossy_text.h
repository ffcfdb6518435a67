#pragma once

// Small text helpers for what agents write: bytes that may not be UTF-8,
// and cutting to a number of characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace agent {

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD (one
// replacement per maximal invalid subpart, as decoders usually do).
std::string utf8_lossy(std::string_view bytes);
// The first `count` characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count);
std::string ascii_lower(std::string_view text);

}  // namespace agent
