/*
 * Keeps the book of admitted connections and decides which one gives way when a pool or a stream
 * bound is full. Each slot is shared between its connection's thread and the pool's list, and its
 * changing fields are guarded by the pool's lock. A thread reports what it is doing through the
 * begin and end calls, which sets how readily `admit` may evict it. Eviction removes the slot from
 * the list at once, while the thread keeps its own reference until it calls `release`. Callbacks
 * that end streams are gathered under the lock and run after it.
 */
#include "artifact_server/connections.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <sys/socket.h>

namespace artifacts {

namespace {

using Slots = std::list<std::shared_ptr<ConnectionSlot>>;

// The order in which a full pool lets connections go: what holds a place
// without using it first, a page's stream (which its page opens again by
// itself) last, and never a request being answered.
std::optional<int> letting_go_rank(SlotUse use) {
    switch (use) {
        case SlotUse::awaiting_request:
            return 0;
        case SlotUse::awaiting_client:
            return 1;
        case SlotUse::stream:
            return 2;
        case SlotUse::serving:
            break;
    }
    return std::nullopt;
}

}  // namespace

// The begin and end calls come in pairs: between an end and the next begin the slot is `serving`,
// which `admit` passes over when it looks for a place to free.
void ConnectionSlot::begin_wait() { m_pool->set_use(*this, SlotUse::awaiting_request); }
void ConnectionSlot::end_wait() { m_pool->set_use(*this, SlotUse::serving); }
void ConnectionSlot::begin_client_wait() { m_pool->set_use(*this, SlotUse::awaiting_client); }
void ConnectionSlot::end_client_wait() { m_pool->set_use(*this, SlotUse::serving); }

void ConnectionSlot::begin_stream(std::size_t limit, std::size_t per_peer, std::function<void()> end_stream) {
    ConnectionPool& pool = *m_pool;
    std::vector<std::function<void()>> ended;
    {
        std::lock_guard lock(pool.m_lock);
        m_use = SlotUse::stream;
        m_since = std::chrono::steady_clock::now();
        m_end_stream = std::move(end_stream);
        if (m_let_go) {
            // The pool let this place go while the page was being joined.
            ended.push_back(m_end_stream);
        } else {
            // Each pass counts afresh and lets one stream go, since erasing a slot invalidates the
            // iterators found before. With a limit of 3 and this as the fourth stream, the first
            // pass drops the oldest other one and the second finds 3 and stops.
            for (;;) {
                std::size_t all = 0;
                std::size_t peers = 0;
                auto oldest = pool.m_slots.end();
                auto oldest_of_peer = pool.m_slots.end();
                for (auto it = pool.m_slots.begin(); it != pool.m_slots.end(); ++it) {
                    if ((*it)->m_use != SlotUse::stream) continue;
                    ++all;
                    const bool same_peer = (*it)->m_peer == m_peer;
                    if (same_peer) ++peers;
                    // This stream is counted but is no candidate, so a newcomer never ends itself
                    // here.
                    if (it->get() == this) continue;
                    if (oldest == pool.m_slots.end() || (*it)->m_since < (*oldest)->m_since) oldest = it;
                    if (same_peer &&
                        (oldest_of_peer == pool.m_slots.end() || (*it)->m_since < (*oldest_of_peer)->m_since))
                        oldest_of_peer = it;
                }
                auto going = pool.m_slots.end();
                // The address's own bound comes first: a guest with too many streams loses its own
                // oldest one before anyone else's is considered.
                if (per_peer > 0 && peers > per_peer)
                    going = oldest_of_peer;
                else if (all > std::max<std::size_t>(limit, 1))
                    going = oldest;
                if (going == pool.m_slots.end()) break;
                ended.push_back(pool.let_go(going));
            }
        }
    }
    // Run without the lock, because a callback may come back into the pool, whose mutex is not
    // recursive.
    for (auto& end : ended)
        if (end) end();
}

void ConnectionPool::set_use(ConnectionSlot& slot, SlotUse use) {
    std::lock_guard lock(m_lock);
    // A connection waits from the moment it is taken, and a new wait starts
    // its clock.
    if (slot.m_use != use) slot.m_since = std::chrono::steady_clock::now();
    slot.m_use = use;
}

// The caller must hold `m_lock`, and its iterator is invalid afterwards. `m_let_go` tells
// `release` that the place is already gone, and tells `begin_stream` to end a stream that starts
// too late.
std::function<void()> ConnectionPool::let_go(Slots::iterator slot) {
    ConnectionSlot& going = **slot;
    going.m_let_go = true;
    std::function<void()> end;
    if (going.m_use == SlotUse::stream) {
        end = std::move(going.m_end_stream);
    } else {
        // Its thread wakes to an ended connection and closes it; the socket
        // stays open until then, as a waiting slot's socket always is.
        ::shutdown(going.m_socket, SHUT_RDWR);
    }
    m_slots.erase(slot);
    return end;
}

std::shared_ptr<ConnectionSlot> ConnectionPool::admit(int socket, std::uint32_t peer, std::size_t limit,
                                                      std::size_t per_peer) {
    std::function<void()> ended;
    std::shared_ptr<ConnectionSlot> slot;
    {
        std::lock_guard lock(m_lock);
        // Checked before any eviction, so an address at its own bound is refused without costing
        // another connection its place.
        if (per_peer > 0 && std::size_t(std::ranges::count_if(
                                m_slots, [&](const auto& held) { return held->m_peer == peer; })) >= per_peer)
            return nullptr;
        if (m_slots.size() >= limit) {
            auto going = m_slots.end();
            std::optional<int> going_rank;
            for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
                const std::optional<int> rank = letting_go_rank((*it)->m_use);
                if (!rank) continue;
                // Rank decides before age: a connection that began waiting for a request a second
                // ago goes before a stream that has run for an hour. Age only settles ties within
                // a rank.
                if (!going_rank || *rank < *going_rank ||
                    (*rank == *going_rank && (*it)->m_since < (*going)->m_since)) {
                    going = it;
                    going_rank = rank;
                }
            }
            // No slot may be evicted, so the newcomer is refused. The socket is not closed here
            // and stays with the caller.
            if (going == m_slots.end()) return nullptr;
            ended = let_go(going);
        }
        slot = std::make_shared<ConnectionSlot>();
        slot->m_pool = this;
        slot->m_socket = socket;
        slot->m_peer = peer;
        slot->m_since = std::chrono::steady_clock::now();
        m_slots.push_back(slot);
    }
    if (ended) ended();
    return slot;
}

// Dropping the callback also frees what it captured. An evicted slot has already left the list, so
// only one still held is removed.
void ConnectionPool::release(const std::shared_ptr<ConnectionSlot>& slot) {
    std::lock_guard lock(m_lock);
    slot->m_use = SlotUse::serving;
    slot->m_end_stream = nullptr;
    if (!slot->m_let_go) m_slots.remove(slot);
}

std::size_t ConnectionPool::size() const {
    std::lock_guard lock(m_lock);
    return m_slots.size();
}

std::size_t ConnectionPool::count(SlotUse use) const {
    std::lock_guard lock(m_lock);
    return std::size_t(std::ranges::count_if(m_slots, [&](const auto& held) { return held->m_use == use; }));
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
