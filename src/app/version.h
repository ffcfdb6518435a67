/*
 * Exposes the base library's program version as a constant in `app`.
 */
#pragma once

#include <string_view>

#include "base/program_version.h"

namespace app {
inline const std::string_view version = base::program_version();
}
