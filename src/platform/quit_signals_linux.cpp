/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes in a non-blocking pipe, so that ordinary code can
 * handle them outside signal context. `install` claims the global descriptor and then sets the
 * handlers; the handler writes the signal's number, and `take` or `wait` reads the numbers back. A
 * zero byte in the same pipe wakes `wait` for a stop and is never reported as a signal.
 */
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/fd_io.h"
#include "platform/folders.h"

namespace platform {

namespace {

constexpr std::array<int, 3> kQuitSignals = {SIGTERM, SIGINT, SIGHUP};

// The write end the handler uses, or -1 while none is installed, which is how `install` admits one
// holder at a time.
std::atomic<int> g_write_fd{-1};
std::array<struct sigaction, kQuitSignals.size()> g_previous{};

// Not a signal: written by `wait`'s stop so that its poll wakes.
constexpr unsigned char kStopByte = 0;

// Runs in signal context: only a write, and errno left as it was.
void on_quit_signal(int number) {
    const int saved = errno;
    const int fd = g_write_fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        // The numbers fit one byte (SIGTERM is 15). When the pipe is full the write fails at once
        // instead of holding the interrupted thread.
        const auto byte = static_cast<unsigned char>(number);
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

base::Error signal_error(const char* what, int code) {
    return base::Error(PlatformErrorKind::Io,
                       fmt::format("The quit signals could not be watched ({}): {}.", what, base::errno_text(code)));
}

}  // namespace

QuitSignals::QuitSignals(UniqueFd read, UniqueFd write) : m_read(std::move(read)), m_write(std::move(write)) {}

base::Result<std::unique_ptr<QuitSignals>> QuitSignals::install() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return base::fail(signal_error("pipe", errno));
    UniqueFd read(ends[0]);
    UniqueFd write(ends[1]);
    int expected = -1;
    // Claimed before any handler is set, so that the first signal already finds a descriptor.
    if (!g_write_fd.compare_exchange_strong(expected, write.get()))
        return base::fail(base::Error(PlatformErrorKind::Busy, "The quit signals are already watched."));
    std::unique_ptr<QuitSignals> installed(new QuitSignals(std::move(read), std::move(write)));
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i) {
        if (::sigaction(kQuitSignals[i], &action, &g_previous[i]) != 0) {
            const int code = errno;
            for (std::size_t j = 0; j < i; ++j) ::sigaction(kQuitSignals[j], &g_previous[j], nullptr);
            // With -1 stored, the destructor of `installed` finds the descriptor is not its own
            // and does not restore the handlers a second time.
            g_write_fd.store(-1);
            return base::fail(signal_error("sigaction", code));
        }
    }
    return installed;
}

QuitSignals::~QuitSignals() {
    if (g_write_fd.load() != m_write.get()) return;
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i) ::sigaction(kQuitSignals[i], &g_previous[i], nullptr);
    g_write_fd.store(-1);
}

std::vector<int> QuitSignals::take() {
    std::vector<int> arrived;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = retry_on_eintr([&] { return ::read(m_read.get(), buffer, sizeof buffer); });
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != kStopByte) arrived.push_back(buffer[i]);
    }
    return arrived;
}

std::vector<int> QuitSignals::wait(std::stop_token stop) {
    // If the stop was asked already, the callback runs here in the constructor and the loop is
    // never entered.
    const std::stop_callback wake(stop, [this] {
        const unsigned char byte = kStopByte;
        [[maybe_unused]] ssize_t written = ::write(m_write.get(), &byte, 1);
    });
    while (!stop.stop_requested()) {
        pollfd watched{.fd = m_read.get(), .events = POLLIN, .revents = 0};
        if (poll_until({&watched, 1}, std::nullopt) < 0) return {};
        // A stop byte alone gives an empty list, so the loop goes back to check `stop`.
        if (auto arrived = take(); !arrived.empty()) return arrived;
    }
    return {};
}

}  // namespace platform
