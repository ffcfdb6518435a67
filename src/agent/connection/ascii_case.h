#pragma once

// ASCII case folding for the names agents and their settings use; every
// UTF-8 rule is the base's (base/utf8.h, base/text.h).

#include <cstddef>
#include <string>
#include <string_view>

namespace agent {

std::string ascii_lower(std::string_view text);

}  // namespace agent
