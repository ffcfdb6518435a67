#pragma once

// The stop reason of an answer to "session/prompt", read in the two forms
// every unit enumeration of the protocol allows: its name, or an object whose
// one key is the name and whose value is null.

#include "agent/notes/turn.h"
#include "base/error.h"
#include "base/json.h"

namespace agent {

[[nodiscard]] base::Result<StopReason> read_stop_reason(const base::Json& value);
std::string_view stop_reason_name(StopReason reason);

}  // namespace agent
