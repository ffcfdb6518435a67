#pragma once

// Base64 with the standard alphabet and '=' padding. The decoder is strict:
// padding where the length calls for it, nothing after it, and no bits left
// over in the last character; callers remove white space first.

#include <string>
#include <string_view>

#include "base/error.h"

namespace github {

std::string base64_encode(std::string_view bytes);
[[nodiscard]] base::Result<std::string> base64_decode(std::string_view text);

}  // namespace github
