#pragma once

// The connections the artifact servers hold, in two pools: one for the
// owner's own pages on the loopback listeners, one for the guests of the
// shared listeners, so a crowd on the network never takes the owner's
// places. A place is held only while it is used: a full pool lets go of the
// connection that has waited longest for a request, else of the answer that
// has waited longest for its client to read, else of the oldest page
// stream, so neither clients that trickle their requests, nor clients that
// never read, nor open streams can lock a new request out. Streams are
// bounded on their own, below the pool, and a new one over the bound takes
// the place of the oldest.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace artifacts {

// A guest's browser opens a few connections per page; more than this from
// one address is someone holding places.
inline constexpr std::size_t connections_per_peer = 32;
// Half of a guest's places may carry streams, so one guest's open pages
// always leave it room to load another.
inline constexpr std::size_t streams_per_peer = connections_per_peer / 2;

class ConnectionPool;

// What an admitted connection is doing, which decides whether a newcomer may
// take its place.
enum class SlotUse : std::uint8_t { awaiting_request, serving, awaiting_client, stream };

// One admitted connection, owned by its thread.
class ConnectionSlot {
public:
    // Around the wait for a request, while the socket is open: only then
    // may the pool let the connection go.
    void begin_wait();
    void end_wait();
    // Around an answer's wait for its client to take more of it, while the
    // socket is open; the pool may shut the socket down meanwhile.
    void begin_client_wait();
    void end_client_wait();
    // The connection now carries a page's stream to its end. `end_stream`
    // is how the pool lets it go (from another thread, with no pool lock
    // held); the socket itself is never touched from outside then, as the
    // stream closes it before the slot is given back. At most `limit`
    // streams in the pool and `per_peer` from one address (0: no bound):
    // past them the oldest goes.
    void begin_stream(std::size_t limit, std::size_t per_peer, std::function<void()> end_stream);

private:
    friend class ConnectionPool;
    ConnectionPool* m_pool = nullptr;
    int m_socket = -1;
    std::uint32_t m_peer = 0;
    SlotUse m_use = SlotUse::awaiting_request;
    bool m_let_go = false;
    // When the present wait or stream began.
    std::chrono::steady_clock::time_point m_since;
    std::function<void()> m_end_stream;
};

class ConnectionPool {
public:
    // A place for the accepted socket, which waits for its first request;
    // none when the peer holds `per_peer` places already (0: no bound) or
    // when all `limit` places serve requests that are under way.
    std::shared_ptr<ConnectionSlot> admit(int socket, std::uint32_t peer, std::size_t limit, std::size_t per_peer);
    // Gives the place back; the slot's thread calls it before it ends.
    void release(const std::shared_ptr<ConnectionSlot>& slot);
    std::size_t size() const;
    // Places held for that use.
    std::size_t count(SlotUse use) const;

private:
    friend class ConnectionSlot;
    void set_use(ConnectionSlot& slot, SlotUse use);
    // Takes the slot out of the pool under the lock; what ends a stream is
    // handed back to be called once the lock is let go.
    std::function<void()> let_go(std::list<std::shared_ptr<ConnectionSlot>>::iterator slot);

    mutable std::mutex m_lock;
    std::list<std::shared_ptr<ConnectionSlot>> m_slots;
};

ConnectionPool& local_connections();
ConnectionPool& network_connections();

}  // namespace artifacts
