/*
 * Moves bytes through pipes with blocking reads and writes, and turns failed reads, writes and
 * polls into error results carrying the errno text. Polling comes first only where a time limit or
 * a second pipe is involved; read_to_end simply repeats read_some until it answers 0. Both forms
 * of read_both_to_end share one loop, read_both, which also draws through read_some. Writing runs
 * under a guard that holds SIGPIPE back on the calling thread until write_all returns.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "base/errno_text.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/pipe.h"

namespace platform {

namespace {

base::Error io_error(std::string_view what, int error) {
    return base::Error(PlatformErrorKind::Io, fmt::format("{}: {}.", what, base::errno_text(error)));
}

// Blocks SIGPIPE on this thread for the duration of a write, and swallows the
// one that a write to a closed pipe raises, so that the failure arrives as
// EPIPE whatever the process's disposition for SIGPIPE is. Pipes have no
// MSG_NOSIGNAL; this is its counterpart.
class SigpipeGuard {
public:
    // Pending signals are looked up before any write, because a SIGPIPE already waiting was not
    // raised here and must survive the destructor.
    SigpipeGuard() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    ~SigpipeGuard() {
        // This runs while SIGPIPE is still blocked: restoring the old mask first could deliver the
        // signal just raised. The zero timeout makes sigtimedwait return at once even when nothing
        // is pending.
        if (m_raised && !m_was_pending) {
            timespec zero{};
            (void)retry_on_eintr([&] { return sigtimedwait(&m_set, nullptr, &zero); });
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    void note_epipe() { m_raised = true; }

private:
    sigset_t m_set;
    sigset_t m_old;
    bool m_was_pending = false;
    bool m_raised = false;
};

}  // namespace

// The buffer must not be empty, since a read of zero bytes also answers 0, which callers take for
// the end.
base::Result<std::size_t> PipeReader::read_some(std::span<char> buffer) {
    if (!m_fd) return base::fail(PlatformErrorKind::Closed, "The pipe is already closed.");
    for (;;) {
        const ssize_t n = retry_on_eintr([&] { return ::read(m_fd.get(), buffer.data(), buffer.size()); });
        if (n >= 0) return static_cast<std::size_t>(n);
        return std::unexpected(io_error("The pipe could not be read", errno));
    }
}

base::Result<bool> PipeReader::wait_readable(std::chrono::milliseconds timeout) {
    if (!m_fd) return base::fail(PlatformErrorKind::Closed, "The pipe is already closed.");
    auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd entry{.fd = m_fd.get(), .events = POLLIN, .revents = 0};
    const int n = poll_until({&entry, 1}, deadline);
    if (n < 0) return std::unexpected(io_error("The pipe could not be watched", errno));
    return n > 0;
}

base::Result<std::string> PipeReader::read_to_end() {
    std::string out;
    char buffer[16384];
    for (;;) {
        std::size_t n = QM_TRY(read_some(buffer));
        if (n == 0) return out;
        out.append(buffer, n);
    }
}

namespace {

base::Result<std::pair<std::string, std::string>> read_both(
    PipeReader& first, PipeReader& second, std::optional<std::chrono::steady_clock::time_point> until) {
    std::pair<std::string, std::string> out;
    PipeReader* readers[2] = {&first, &second};
    std::string* sinks[2] = {&out.first, &out.second};
    // A reader that is already closed counts as ended and leaves its string empty, where
    // read_to_end would fail with Closed.
    bool open[2] = {first.is_open(), second.is_open()};
    char buffer[65536];
    while (open[0] || open[1]) {
        pollfd entries[2];
        int count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (!open[i]) continue;
            entries[count] = {.fd = readers[i]->native_handle(), .events = POLLIN, .revents = 0};
            // Only open pipes are polled, so positions shift: once `first` has ended, entries[0]
            // is for `second` and which[0] is 1.
            which[count++] = i;
        }
        // Checked on every round, because a writer that never pauses would keep the poll
        // succeeding past the deadline.
        if (until && std::chrono::steady_clock::now() >= *until)
            return base::fail(PlatformErrorKind::Timeout, "The pipes did not end in time.");
        if (poll_until({entries, std::size_t(count)}, until) < 0)
            return std::unexpected(io_error("The pipes could not be watched", errno));
        for (int k = 0; k < count; ++k) {
            // Any event counts, not just POLLIN: a closed writing end may show as POLLHUP alone,
            // and the read that follows then answers 0.
            if (entries[k].revents == 0) continue;
            int i = which[k];
            std::size_t got = QM_TRY(readers[i]->read_some(buffer));
            if (got == 0)
                open[i] = false;
            else
                sinks[i]->append(buffer, got);
        }
    }
    return out;
}

}  // namespace

base::Result<std::pair<std::string, std::string>> read_both_to_end(PipeReader& first, PipeReader& second) {
    return read_both(first, second, std::nullopt);
}

base::Result<std::pair<std::string, std::string>> read_both_to_end(PipeReader& first, PipeReader& second,
                                                                   std::chrono::steady_clock::time_point deadline) {
    return read_both(first, second, deadline);
}

base::Result<void> PipeWriter::write_all(std::string_view data) {
    if (!m_fd) return base::fail(PlatformErrorKind::Closed, "The pipe is already closed.");
    SigpipeGuard guard;
    // A write may take only part: of 100000 bytes, 65536 accepted leave 34464 for the next round.
    // Empty data succeeds without a write, even when the reader is gone.
    while (!data.empty()) {
        const ssize_t n = retry_on_eintr([&] { return ::write(m_fd.get(), data.data(), data.size()); });
        if (n >= 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EPIPE) {
            guard.note_epipe();
            return base::fail(PlatformErrorKind::Closed, "The pipe was closed by its reader.");
        }
        return std::unexpected(io_error("The pipe could not be written", errno));
    }
    return {};
}

base::Result<Pipe> make_pipe() {
    int fds[2];
    // Setting the flag in pipe2 itself leaves no moment in which a child started by another thread
    // could inherit the ends.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(io_error("A pipe could not be created", errno));
    return Pipe{PipeReader(UniqueFd(fds[0])), PipeWriter(UniqueFd(fds[1]))};
}

}  // namespace platform
