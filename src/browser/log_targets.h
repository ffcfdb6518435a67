/*
 * Gives the browser's log target names one shared spelling.
 */
#pragma once

#include "base/log.h"

namespace browser::log_target {
inline constexpr const char* cdp = "qm_browser::cdp";
inline constexpr const char* browser = "qm_browser";
}  // namespace browser::log_target
