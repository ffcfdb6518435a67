#pragma once

// The connections the artifact servers hold, in two pools: one for the
// owner's own pages on the loopback listeners, one for the guests of the
// shared listeners, so a crowd on the network never takes the owner's
// places. A connection waiting for a request holds its place only until a
// newcomer needs it: a full pool lets go of the one that has waited
// longest, so clients that trickle their requests cannot lock others out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace artifacts {

// A guest's browser opens a few connections per page; more than this from
// one address is someone holding places.
inline constexpr std::size_t connections_per_peer = 32;

class ConnectionPool;

// One admitted connection, owned by its thread.
class ConnectionSlot {
public:
    // Around the wait for a request, while the socket is open: only then
    // may the pool let the connection go.
    void begin_wait();
    void end_wait();

private:
    friend class ConnectionPool;
    ConnectionPool* m_pool = nullptr;
    int m_socket = -1;
    std::uint32_t m_peer = 0;
    bool m_waiting = true;
    bool m_let_go = false;
    std::chrono::steady_clock::time_point m_since;
};

class ConnectionPool {
public:
    // A place for the accepted socket, which waits for its first request;
    // none when the peer holds `per_peer` places already (0: no bound) or
    // when all `limit` places serve requests.
    std::shared_ptr<ConnectionSlot> admit(int socket, std::uint32_t peer, std::size_t limit, std::size_t per_peer);
    // Gives the place back; the slot's thread calls it before it ends.
    void release(const std::shared_ptr<ConnectionSlot>& slot);
    std::size_t size() const;

private:
    friend class ConnectionSlot;
    mutable std::mutex m_lock;
    std::list<std::shared_ptr<ConnectionSlot>> m_slots;
};

ConnectionPool& local_connections();
ConnectionPool& network_connections();

}  // namespace artifacts
