#pragma once

// The table through which an agent connection finds the chat of each of its
// sessions. It holds the chats weakly: a closed chat simply is not found.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/app.h"

namespace agent {

class ChatThread;

class SessionChats {
public:
    // Forgets the chats that are gone, then maps the id to the chat,
    // replacing an earlier chat of the same id.
    void register_session(std::string session_id, runtime::WeakEntity<ChatThread> chat);
    // A chat opening a session on the connection, which has no id yet: a
    // stop of the connection from another chat tells it as it tells the
    // chats of sessions.
    void register_opening(runtime::WeakEntity<ChatThread> chat);
    void forget_opening(runtime::EntityId chat);
    // The live chat of the session; an empty handle when there is none.
    runtime::Entity<ChatThread> chat_for_session(std::string_view session_id) const;
    // The live chats in table order, leaving one out when asked.
    std::vector<runtime::Entity<ChatThread>> live_chats(std::optional<runtime::EntityId> leave_out = {}) const;
    // The live chats opening a session that have none of this connection yet.
    std::vector<runtime::Entity<ChatThread>> opening_chats(std::optional<runtime::EntityId> leave_out = {}) const;
    void clear() {
        m_chats.clear();
        m_opening.clear();
    }
    bool empty() const { return m_chats.empty(); }
    std::size_t size() const { return m_chats.size(); }

private:
    std::vector<std::pair<std::string, runtime::WeakEntity<ChatThread>>> m_chats;
    std::vector<runtime::WeakEntity<ChatThread>> m_opening;
};

}  // namespace agent
