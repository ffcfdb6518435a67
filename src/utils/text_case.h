#pragma once

// Lower-casing by the Unicode default mapping (no language rules, final
// sigma within the text), as the utilities' searches and sorts compare.

#include <string>
#include <string_view>

namespace utils {

std::string lower_text(std::string_view text);

}  // namespace utils
