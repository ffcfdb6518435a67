#pragma once

#include <string>
#include <string_view>

namespace repo {

// Full Unicode lower-casing of UTF-8 text, a capital sigma at the end of a
// word becoming the final form.
std::string lower_case(std::string_view text);

}  // namespace repo
