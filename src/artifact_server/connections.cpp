#include "artifact_server/connections.h"

#include <algorithm>

#include <sys/socket.h>

namespace artifacts {

void ConnectionSlot::begin_wait() {
    std::lock_guard lock(m_pool->m_lock);
    // A new connection has waited since it was taken.
    if (!m_waiting) m_since = std::chrono::steady_clock::now();
    m_waiting = true;
}

void ConnectionSlot::end_wait() {
    std::lock_guard lock(m_pool->m_lock);
    m_waiting = false;
}

std::shared_ptr<ConnectionSlot> ConnectionPool::admit(int socket, std::uint32_t peer, std::size_t limit,
                                                      std::size_t per_peer) {
    std::lock_guard lock(m_lock);
    if (per_peer > 0 &&
        std::size_t(std::ranges::count_if(m_slots, [&](const auto& slot) { return slot->m_peer == peer; })) >= per_peer)
        return nullptr;
    if (m_slots.size() >= limit) {
        auto oldest = m_slots.end();
        for (auto it = m_slots.begin(); it != m_slots.end(); ++it)
            if ((*it)->m_waiting && (oldest == m_slots.end() || (*it)->m_since < (*oldest)->m_since)) oldest = it;
        if (oldest == m_slots.end()) return nullptr;
        // Its thread wakes to an ended connection and closes it; the socket
        // stays open until then, as a waiting slot's socket always is.
        ::shutdown((*oldest)->m_socket, SHUT_RDWR);
        (*oldest)->m_let_go = true;
        m_slots.erase(oldest);
    }
    auto slot = std::make_shared<ConnectionSlot>();
    slot->m_pool = this;
    slot->m_socket = socket;
    slot->m_peer = peer;
    slot->m_since = std::chrono::steady_clock::now();
    m_slots.push_back(slot);
    return slot;
}

void ConnectionPool::release(const std::shared_ptr<ConnectionSlot>& slot) {
    std::lock_guard lock(m_lock);
    slot->m_waiting = false;
    if (!slot->m_let_go) m_slots.remove(slot);
}

std::size_t ConnectionPool::size() const {
    std::lock_guard lock(m_lock);
    return m_slots.size();
}

// Never destroyed: detached connection threads may still give their places
// back while the program exits.
ConnectionPool& local_connections() {
    static auto* pool = new ConnectionPool;
    return *pool;
}

ConnectionPool& network_connections() {
    static auto* pool = new ConnectionPool;
    return *pool;
}

}  // namespace artifacts
