#pragma once

// The failures of the set-up's own writes: a taken-back permission rule, a
// new skill, the user's MCP servers.

#include <string_view>

namespace agent {

enum class SetupErrorKind {
    // A file of an agent could not be read or written.
    Io = 1,
    // The typed input cannot be used (a skill without a name, a name in use).
    Refused,
    // The store refused the write.
    Store,
};
constexpr std::string_view error_domain(SetupErrorKind) { return "agent.setup"; }

}  // namespace agent
