#pragma once

#include <string>
#include <string_view>

namespace base {

// A text in double quotes as a debug print shows it: quotes, backslashes
// and control characters escaped (\n, \r, \t, \0, \u{1b}), the rest as is.
std::string debug_quoted(std::string_view text);

}  // namespace base
