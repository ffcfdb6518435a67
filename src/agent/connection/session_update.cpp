/*
 * Splits the parameters of a session notification, given as an object or as a positional array,
 * into the session id and the update. Both forms go through read_parts(), which makes the same
 * checks on either; the content of the update is passed on unexamined.
 */
#include "agent/connection/session_update.h"

namespace agent {

namespace {

base::Result<SessionNotificationRead> read_parts(base::Json* session_id, base::Json* update, const base::Json* meta) {
    // Missing fields are reported before wrong types: {"sessionId": 5} fails for the missing
    // `update`, not for the number.
    if (!session_id) return base::fail("missing field `sessionId`");
    if (!update) return base::fail("missing field `update`");
    if (!session_id->is_string()) return base::fail("invalid type, expected a string");
    // The metadata is checked for shape and then dropped; null counts as absent.
    if (meta && !meta->is_null() && !meta->is_object()) return base::fail("invalid type, expected a map");
    return SessionNotificationRead{session_id->get<std::string>(), std::move(*update)};
}

}  // namespace

base::Result<SessionNotificationRead> read_session_notification(base::Json params) {
    if (params.is_object()) {
        base::Json* session_id = nullptr;
        base::Json* update = nullptr;
        const base::Json* meta = nullptr;
        for (auto& [key, value] : params.items()) {
            if (key == "sessionId") session_id = &value;
            else if (key == "update") update = &value;
            else if (key == "_meta") meta = &value;
        }
        return read_parts(session_id, update, meta);
    }
    if (params.is_array()) {
        // The length is checked before indexing; a third element stands for `_meta`.
        if (params.size() < 2 || params.size() > 3) return base::fail("invalid length, expected 2 or 3 elements");
        return read_parts(&params[0], &params[1], params.size() == 3 ? &params[2] : nullptr);
    }
    return base::fail("invalid type, expected struct SessionNotification");
}

}  // namespace agent
