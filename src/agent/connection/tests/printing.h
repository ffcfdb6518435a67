#pragma once

// How errors appear in test failure messages.

#include <ostream>

#include "agent/connection/reply.h"
#include "base/error.h"

namespace base {
inline std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.with_causes(); }
}  // namespace base

namespace agent {
inline std::ostream& operator<<(std::ostream& out, const CallError& error) { return out << error.text(); }
inline std::ostream& operator<<(std::ostream& out, const RpcError& error) { return out << error.debug_text(); }
}  // namespace agent
