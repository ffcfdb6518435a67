#pragma once

#include <string_view>

namespace app {
inline constexpr std::string_view version = "0.8.2";
}
