/*
 * Keeps two weak tables for one connection: session ids with their chats, and chats that are still
 * opening a session. Registering purges the released handles of the table it adds to; lookups
 * change nothing and pass over handles that no longer upgrade. A chat may stand in both tables at
 * once, and opening_chats() sorts that out when asked.
 */
#include "agent/thread/session_chats.h"

#include <algorithm>

namespace agent {

void SessionChats::register_session(std::string session_id, runtime::WeakEntity<ChatThread> chat) {
    // Until the next registration, size() and empty() still count sessions whose chat is gone.
    std::erase_if(m_chats, [](const auto& entry) { return entry.second.is_released(); });
    for (auto& entry : m_chats) {
        if (entry.first == session_id) {
            entry.second = std::move(chat);
            return;
        }
    }
    m_chats.emplace_back(std::move(session_id), std::move(chat));
}

void SessionChats::register_opening(runtime::WeakEntity<ChatThread> chat) {
    // Dropping the chat's own earlier entry keeps it in the table once, however often it opens a
    // session.
    std::erase_if(m_opening,
                  [&](const auto& entry) { return entry.is_released() || entry.entity_id() == chat.entity_id(); });
    m_opening.push_back(std::move(chat));
}

void SessionChats::forget_opening(runtime::EntityId chat) {
    std::erase_if(m_opening, [&](const auto& entry) { return entry.entity_id() == chat; });
}

runtime::Entity<ChatThread> SessionChats::chat_for_session(std::string_view session_id) const {
    // register_session() keeps the ids unique, so the first match decides; if its chat is
    // released, the handle is empty.
    for (const auto& entry : m_chats)
        if (entry.first == session_id) return entry.second.upgrade();
    return {};
}

std::vector<runtime::Entity<ChatThread>> SessionChats::live_chats(std::optional<runtime::EntityId> leave_out) const {
    std::vector<runtime::Entity<ChatThread>> chats;
    for (const auto& entry : m_chats) {
        if (leave_out && entry.second.entity_id() == *leave_out) continue;
        runtime::Entity<ChatThread> chat = entry.second.upgrade();
        if (!chat) continue;
        // One chat may hold several sessions of the same connection over its life.
        if (std::find(chats.begin(), chats.end(), chat) != chats.end()) continue;
        chats.push_back(std::move(chat));
    }
    return chats;
}

std::vector<runtime::Entity<ChatThread>> SessionChats::opening_chats(std::optional<runtime::EntityId> leave_out) const {
    const std::vector<runtime::Entity<ChatThread>> with_sessions = live_chats();
    std::vector<runtime::Entity<ChatThread>> chats;
    for (const auto& entry : m_opening) {
        if (leave_out && entry.entity_id() == *leave_out) continue;
        runtime::Entity<ChatThread> chat = entry.upgrade();
        // A chat that already has a session here is reported by live_chats(). Skipping it lets
        // callers join both lists without telling a chat twice.
        if (!chat || std::find(with_sessions.begin(), with_sessions.end(), chat) != with_sessions.end()) continue;
        chats.push_back(std::move(chat));
    }
    return chats;
}

}  // namespace agent
