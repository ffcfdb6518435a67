#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>

#include "base/error.h"
#include "platform/folders.h"
#include "platform/unique_fd.h"

namespace platform {

// Local stream sockets between processes of one user on one machine.
//
// Errors carry a PlatformErrorKind so that callers can tell why a connection
// failed: NotFound (no socket at that path), Closed (a socket file that nobody
// listens on any more), Busy (the listener's queue is full; try again soon),
// Refused (the other end belongs to another user), Io (anything else).

// The longest socket path the system accepts, in bytes.
inline constexpr std::size_t max_local_socket_path = 107;

// One connected end. Reads and writes may run on two threads at the same
// time; each direction serves one thread at a time.
class LocalStream {
public:
    explicit LocalStream(UniqueFd fd) : m_fd(std::move(fd)) {}

    // Up to buffer.size() bytes; 0 is the end of the stream, which includes a
    // peer that reset the connection. Interrupted reads are retried.
    [[nodiscard]] base::Result<std::size_t> read(std::span<char> buffer) const;
    // Writes never raise SIGPIPE; a closed peer is an Io error.
    [[nodiscard]] base::Result<std::size_t> write(std::span<const char> bytes) const;

    // Ends both directions for both ends: a read or write blocked on another
    // thread returns at once, and the peer sees the end of the stream.
    void shutdown() const;

    int fd() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};

struct ListenOptions {
    // Connections the system queues before they are accepted; more find the
    // listener busy.
    int backlog = 128;
};

// A listening socket file with mode 0600. It removes its socket file when it
// is dropped.
class LocalListener {
public:
    // Creates the socket file at `path`, which must not exist yet, and listens.
    [[nodiscard]] static base::Result<LocalListener> listen(const std::filesystem::path& path,
                                                            const ListenOptions& options = {});

    LocalListener(LocalListener&& other) noexcept;
    LocalListener& operator=(LocalListener&& other) noexcept;
    ~LocalListener();

    // Waits for the next peer of this user. A peer of another user is closed
    // at once, logged, and waiting goes on.
    [[nodiscard]] base::Result<LocalStream> accept();

    // Stops listening from any thread: an accept blocked on another thread
    // fails at once, and so does every later one. The socket file stays
    // until the listener is dropped.
    void shutdown() const;

    const std::filesystem::path& path() const { return m_path; }

private:
    LocalListener(UniqueFd fd, std::filesystem::path path) : m_fd(std::move(fd)), m_path(std::move(path)) {}
    void remove_socket_file();

    UniqueFd m_fd;
    std::filesystem::path m_path;
};

// Connects to the socket at `path` without waiting for the listener: a full
// queue is Busy at once. The peer must run as this user (Refused otherwise).
[[nodiscard]] base::Result<LocalStream> connect_local(const std::filesystem::path& path);

// The user id of the process at the other end, as the system recorded it.
[[nodiscard]] base::Result<uid_t> peer_uid(const LocalStream& stream);

}  // namespace platform
