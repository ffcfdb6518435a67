#pragma once

#include <string>
#include <string_view>

namespace agent {

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace agent
