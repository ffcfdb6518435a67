/*
 * Reads the params with the protocol's own parser, passes its error on unchanged, and otherwise
 * keeps just the session id and the update.
 */
#include "agent/connection/session_update_reading.h"

namespace agent {

base::Result<SessionNotificationRead> read_session_notification(const base::Json& params) {
    base::Result<acp::SessionNotification> read = acp::SessionNotification::from_json(params);
    if (!read) return std::unexpected(std::move(read).error());
    return SessionNotificationRead{read->session_id.str(), std::move(read->update)};
}

}  // namespace agent
