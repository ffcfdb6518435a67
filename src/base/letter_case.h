#pragma once

// Letter case beyond ASCII, in Unicode's full, locale-free mapping (so "ß"
// becomes "SS"); ASCII case folding is text.h's.

#include <string>
#include <string_view>

namespace base {

// The text with its first character in upper case and the rest as it is. A
// first byte that starts no well-formed UTF-8 character is left as it is.
std::string upper_first(std::string_view text);

}  // namespace base
