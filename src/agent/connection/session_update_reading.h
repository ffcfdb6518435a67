#pragma once

// The params of a "session/update" notification, read into the protocol's
// records.

#include <string>

#include "agent/protocol/session_update.h"
#include "base/error.h"
#include "base/json.h"

namespace agent {

using SessionUpdateRecord = acp::SessionUpdate;

struct SessionNotificationRead {
    std::string session_id;
    SessionUpdateRecord update;
};

// Reads {"sessionId", "update", "_meta"} (or the array of the three, the last
// optional); the notification's own "_meta" is dropped.
[[nodiscard]] base::Result<SessionNotificationRead> read_session_notification(const base::Json& params);

}  // namespace agent
