#pragma once

// The log targets of the agent set-up, under the agents' common name.

#include "base/log.h"

namespace agent::log_target {
inline constexpr const char* installed = "qm_agent::installed";
inline constexpr const char* preload = "qm_agent::preload";
inline constexpr const char* options = "qm_agent::options";
}  // namespace agent::log_target
