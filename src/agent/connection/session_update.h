#pragma once

// The params of a "session/update" notification, read into the protocol's
// records.

#include <string>

#include "base/error.h"
#include "base/json.h"

namespace agent {

// The update as the protocol records hold it.
using SessionUpdateRecord = base::Json;

struct SessionNotificationRead {
    std::string session_id;
    SessionUpdateRecord update;
};

// Reads {"sessionId", "update", "_meta"} (or the array of the three, the last
// optional); the notification's own "_meta" is dropped.
[[nodiscard]] base::Result<SessionNotificationRead> read_session_notification(base::Json params);

}  // namespace agent
