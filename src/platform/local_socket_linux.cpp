/*
 * Carries byte streams between processes over Unix socket files, and lets a connection through
 * only when the system reports the same user at both ends. A listener owns its socket file from a
 * successful bind until it is destroyed or assigned over, and accept passes on peers one at a time
 * after the user check. connect_local makes the same check from the other side before its caller
 * gets a stream. Failed system calls go through os_error, which turns the errno into the kind
 * callers decide by.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "base/log.h"
#include "platform/fd_io.h"
#include "platform/local_socket.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The system's own text, as it would be shown for any failed call.
base::Error os_error(int code) {
    PlatformErrorKind kind = PlatformErrorKind::Io;
    switch (code) {
        case ENOENT:
            kind = PlatformErrorKind::NotFound;
            break;
        case ECONNREFUSED:
            kind = PlatformErrorKind::Closed;
            break;
        // A non-blocking connect to a Unix socket answers EAGAIN when the listener's queue is
        // full, which is where Busy comes from.
        case EAGAIN:
            kind = PlatformErrorKind::Busy;
            break;
        default:
            break;
    }
    return base::Error(kind, fmt::format("{} (os error {})", base::errno_text(code), code));
}

base::Result<sockaddr_un> socket_address(const fs::path& path) {
    const std::string& text = path.native();
    // The limit leaves one byte of the 108 in sun_path for the closing zero, which the zeroed
    // address supplies. A zero byte inside the path is refused because the system would stop there
    // and use a different, shorter path.
    if (text.empty() || text.size() > max_local_socket_path || text.find('\0') != std::string::npos)
        return base::fail(PlatformErrorKind::Io, fmt::format("the socket path {} is empty or longer than {} bytes",
                                                             text, max_local_socket_path));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.data(), text.size());
    return address;
}

base::Result<UniqueFd> new_socket(int extra_flags) {
    // SOCK_CLOEXEC is set as the socket is made, so a program started from another thread at that
    // moment cannot inherit it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | extra_flags, 0);
    if (fd < 0) return base::fail(os_error(errno));
    return UniqueFd(fd);
}

base::Result<uid_t> peer_uid_of(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return base::fail(os_error(errno));
    return credentials.uid;
}

}  // namespace

base::Result<std::size_t> LocalStream::read(std::span<char> buffer) const {
    // An empty buffer also gives 0, so a caller that takes 0 for the end of the stream must offer
    // at least one byte.
    if (buffer.empty()) return 0;
    while (true) {
        const ssize_t n = retry_on_eintr([&] { return ::recv(m_fd.get(), buffer.data(), buffer.size(), 0); });
        if (n >= 0) return static_cast<std::size_t>(n);
        // A peer that went away with data still unread resets the connection;
        // for a reader that is the end of the stream like an orderly close.
        if (errno == ECONNRESET) return 0;
        return base::fail(os_error(errno));
    }
}

// May send fewer bytes than given, for example when a signal arrives part-way, so the caller goes
// on from the returned count.
base::Result<std::size_t> LocalStream::write(std::span<const char> bytes) const {
    if (bytes.empty()) return 0;
    while (true) {
        const ssize_t n = retry_on_eintr([&] { return ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); });
        if (n >= 0) return static_cast<std::size_t>(n);
        return base::fail(os_error(errno));
    }
}

// The descriptor is shut down but not closed, so its number cannot be reused while another thread
// is still blocked on it.
void LocalStream::shutdown() const { ::shutdown(m_fd.get(), SHUT_RDWR); }

void LocalListener::shutdown() const {
    if (m_fd) ::shutdown(m_fd.get(), SHUT_RDWR);
}

base::Result<uid_t> peer_uid(const LocalStream& stream) { return peer_uid_of(stream.fd()); }

base::Result<LocalListener> LocalListener::listen(const fs::path& path, const ListenOptions& options) {
    sockaddr_un address = QM_TRY(socket_address(path));
    UniqueFd fd = QM_TRY(new_socket(0));
    // The socket file takes the socket's own mode at bind time (less the
    // umask), so it never exists with wider access than 0600.
    if (::fchmod(fd.get(), 0600) != 0) return base::fail(os_error(errno));
    // A path that exists already makes bind fail. No listener owns the path yet, so the file that
    // was there is not removed.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return base::fail(os_error(errno));
    // From here on the listener's destructor removes the new socket file if one of the later steps
    // fails.
    LocalListener listener(std::move(fd), path);
    // The umask may have taken bits away at bind: 0277 would leave 0400. This sets exactly 0600,
    // and before listen, so no peer can connect earlier.
    if (::chmod(path.c_str(), 0600) != 0) return base::fail(os_error(errno));
    if (::listen(listener.m_fd.get(), options.backlog) != 0) return base::fail(os_error(errno));
    return listener;
}

// The other path is emptied so that the moved-from listener's destructor does not unlink the file
// this one now owns.
LocalListener::LocalListener(LocalListener&& other) noexcept
    : m_fd(std::move(other.m_fd)), m_path(std::exchange(other.m_path, {})) {}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
    // Without this test, assigning a listener to itself would delete its own socket file and stop
    // it listening.
    if (this != &other) {
        remove_socket_file();
        m_fd = std::move(other.m_fd);
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

LocalListener::~LocalListener() { remove_socket_file(); }

void LocalListener::remove_socket_file() {
    // The name goes before the descriptor closes, so a peer connecting in between finds no socket
    // rather than a dead one.
    if (m_fd && !m_path.empty()) ::unlink(m_path.c_str());
    m_fd.reset();
}

base::Result<LocalStream> LocalListener::accept() {
    const uid_t own = ::geteuid();
    while (true) {
        const int fd = retry_on_eintr([&] { return ::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC); });
        if (fd < 0) {
            // The peer gave up before it was accepted. Only that connection is lost, so waiting
            // goes on, while other errors go to the caller.
            if (errno == ECONNABORTED) continue;
            return base::fail(os_error(errno));
        }
        // Owned at once, so each `continue` below closes the refused connection.
        UniqueFd peer(fd);
        auto uid = peer_uid_of(peer.get());
        if (!uid) {
            QM_WARN("a peer on {} was closed: its user could not be read: {}", m_path.string(), uid.error());
            continue;
        }
        if (*uid != own) {
            QM_WARN("a peer of another user (uid {}) on {} was closed", *uid, m_path.string());
            continue;
        }
        return LocalStream(std::move(peer));
    }
}

base::Result<LocalStream> connect_local(const fs::path& path) {
    sockaddr_un address = QM_TRY(socket_address(path));
    // Non-blocking, so that a full queue answers EAGAIN at once instead of
    // waiting; the stream is made blocking again once connected.
    UniqueFd fd = QM_TRY(new_socket(SOCK_NONBLOCK));
    if (retry_on_eintr(
            [&] { return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address); }) != 0)
        return base::fail(os_error(errno));
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return base::fail(os_error(errno));
    // Checked before the stream is handed out, so no byte has been sent to another user's process,
    // and a refusal closes the connection.
    uid_t uid = QM_TRY(peer_uid_of(fd.get()));
    if (uid != ::geteuid())
        return base::fail(PlatformErrorKind::Refused,
                          fmt::format("the socket {} is served by another user (uid {})", path.string(), uid));
    return LocalStream(std::move(fd));
}

}  // namespace platform
