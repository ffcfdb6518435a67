#include "control/pipe.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "control/messages.h"
#include "platform/fd_io.h"

namespace control {

base::Result<std::size_t> PipeReader::read(std::span<char> buffer) const { return m_stream->read(buffer); }

base::Result<bool> PipeReader::wait_readable(const platform::PipeReader& also) const {
    pollfd watched[2] = {{m_stream->fd(), POLLIN, 0}, {also.native_handle(), POLLIN, 0}};
    if (platform::retry_on_eintr([&] { return ::poll(watched, 2, -1); }) < 0) return base::fail(os_error(errno));
    // A local stream reports a hang-up once both directions are shut, which
    // a peer that closed its socket (or exited) does; a peer that only shut
    // its writing shows the end of input without it.
    return (watched[0].revents & (POLLHUP | POLLERR)) != 0;
}

base::Result<bool> PipeReader::wait_readable_for(int onward) const {
    // Asking for no event, a pipe's writing end or a socket reports only
    // that its reader went (an error or a hang-up); a file never does.
    pollfd watched[2] = {{m_stream->fd(), POLLIN, 0}, {onward, 0, 0}};
    if (platform::retry_on_eintr([&] { return ::poll(watched, 2, -1); }) < 0) return base::fail(os_error(errno));
    if (watched[0].revents != 0) return true;
    return (watched[1].revents & (POLLERR | POLLHUP)) == 0;
}

base::Result<std::size_t> PipeWriter::write(std::span<const char> bytes) const { return m_stream->write(bytes); }

base::Result<void> PipeWriter::write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
        std::size_t n = QM_TRY(write(bytes));
        if (n == 0) return base::fail(ControlErrorKind::Io, "failed to write whole buffer");
        bytes.remove_prefix(n);
    }
    return {};
}

base::Result<std::size_t> PipeWriter::write_without_waiting(std::string_view bytes) const {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // Per call, so that the blocking reads and writes of the connection's
        // own thread stay blocking.
        ssize_t n = platform::retry_on_eintr([&] {
            return ::send(m_stream->fd(), bytes.data() + written, bytes.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        });
        if (n >= 0) {
            written += static_cast<std::size_t>(n);
            if (n == 0) break;
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return base::fail(os_error(errno));
    }
    return written;
}

base::Result<PipeConnection> wrap_pipe_handle(platform::LocalStream stream) {
    auto shared = std::make_shared<const platform::LocalStream>(std::move(stream));
    return PipeConnection{PipeReader(shared), PipeWriter(shared)};
}

LineReader::LineReader(PipeReader reader, std::size_t capacity)
    : m_reader(std::move(reader)), m_buffer(new char[capacity]), m_capacity(capacity) {}

base::Result<std::size_t> LineReader::read_line(std::string& line) {
    std::size_t taken = 0;
    while (true) {
        if (m_position == m_filled) {
            m_position = m_filled = 0;
            m_filled = QM_TRY(m_reader.read({m_buffer.get(), m_capacity}));
            if (m_filled == 0) return taken;
        }
        const char* begin = m_buffer.get() + m_position;
        std::size_t available = m_filled - m_position;
        const void* feed = std::memchr(begin, '\n', available);
        std::size_t n = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - begin) + 1 : available;
        line.append(begin, n);
        m_position += n;
        taken += n;
        if (feed) return taken;
        if (m_line_limit != 0 && taken > m_line_limit) return base::fail(ControlErrorKind::Io, "message too large");
    }
}

}  // namespace control
