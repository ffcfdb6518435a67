#pragma once

// The log targets of the agent connection, under the agents' common name that
// log filters and users know, whichever agent component logs.

#include "base/log.h"

namespace agent::log_target {
inline constexpr const char* rpc = "qm_agent::rpc";
inline constexpr const char* stderr_lines = "qm_agent::stderr";
inline constexpr const char* codex = "qm_agent::codex";
inline constexpr const char* connection = "qm_agent::connection";
inline constexpr const char* chats = "qm_agent::chats";
inline constexpr const char* options = "qm_agent::options";
}  // namespace agent::log_target
