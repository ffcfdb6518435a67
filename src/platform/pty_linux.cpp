#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/errno_text.h"
#include "base/log.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/pty.h"

namespace platform {

namespace {

base::Error pty_error(std::string_view what, int error) {
    return base::Error(PlatformErrorKind::Io,
                       fmt::format("A pseudo-terminal could not be {}: {}.", what, base::errno_text(error)));
}

winsize to_winsize(TerminalSize size) {
    return winsize{.ws_row = size.rows,
                   .ws_col = size.columns,
                   .ws_xpixel = static_cast<unsigned short>(size.columns * size.cell_width),
                   .ws_ypixel = static_cast<unsigned short>(size.rows * size.cell_height)};
}

}  // namespace

base::Result<PseudoTerminal> PseudoTerminal::open(TerminalSize size) {
    UniqueFd fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!fd) return std::unexpected(pty_error("opened", errno));
    if (::grantpt(fd.get()) != 0) return std::unexpected(pty_error("granted", errno));
    if (::unlockpt(fd.get()) != 0) return std::unexpected(pty_error("unlocked", errno));
    char name[128];
    if (int error = ::ptsname_r(fd.get(), name, sizeof name); error != 0)
        return std::unexpected(pty_error("named", error));
    // The line discipline's settings are shared by both sides: set here, the
    // child finds them on its side. IUTF8 makes erasing a character remove a
    // whole UTF-8 sequence.
    termios modes{};
    if (::tcgetattr(fd.get(), &modes) == 0) {
        modes.c_iflag |= IUTF8;
        ::tcsetattr(fd.get(), TCSANOW, &modes);
    }
    winsize ws = to_winsize(size);
    if (::ioctl(fd.get(), TIOCSWINSZ, &ws) != 0) return std::unexpected(pty_error("sized", errno));
    return PseudoTerminal(std::move(fd), std::filesystem::path(name));
}

base::Result<void> PseudoTerminal::resize(TerminalSize size) {
    winsize ws = to_winsize(size);
    if (::ioctl(m_fd.get(), TIOCSWINSZ, &ws) != 0) return std::unexpected(pty_error("resized", errno));
    return {};
}

base::Result<std::size_t> PseudoTerminal::read_some(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = retry_on_eintr([&] { return ::read(m_fd.get(), buffer.data(), buffer.size()); });
        if (n >= 0) return static_cast<std::size_t>(n);
        // EIO: no process holds the other side any more; what it wrote was read.
        if (errno == EIO) return 0;
        if (errno == EAGAIN) return base::fail(PlatformErrorKind::Busy, "The pseudo-terminal has nothing to read yet.");
        return std::unexpected(pty_error("read", errno));
    }
}

base::Result<std::size_t> PseudoTerminal::write_some(std::string_view bytes) {
    for (;;) {
        const ssize_t n = retry_on_eintr([&] { return ::write(m_fd.get(), bytes.data(), bytes.size()); });
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EAGAIN) return 0;
        return std::unexpected(pty_error("written", errno));
    }
}

int shell_exit_code(const ExitStatus& status) {
    if (status.code) return *status.code;
    if (status.signal) return 128 + *status.signal;
    return 1;
}

namespace {

// The process-wide thread that ends children handed over by
// end_in_background. It is made on first use and, at the end of the
// program, kills what is left at once and reaps it (a child that cannot
// end yet is left to the late reaper, as every kill leaves it).
class BackgroundEnds {
public:
    ~BackgroundEnds() {
        if (m_thread.joinable()) {
            m_thread.request_stop();
            m_thread.join();
        }
        // All are killed before any is reaped, so that those that end at
        // once do not wait behind one that cannot end yet.
        for (auto& pending : m_pending) pending.child.signal_group(SIGKILL);
        // One moment for them all: at the program's end each that cannot
        // end yet would otherwise add its own wait.
        const auto reaped_by = std::chrono::steady_clock::now() + kill_waits_at_most;
        for (auto& pending : m_pending) (void)pending.child.kill_group_by(reaped_by);
    }

    void add(ChildProcess child, std::chrono::milliseconds grace, int signal) {
        child.signal_group(signal);
        std::lock_guard lock(m_mutex);
        m_pending.push_back({std::move(child), std::chrono::steady_clock::now() + grace});
        if (!m_thread.joinable()) m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
        m_changed.notify_all();
    }

    bool wait_idle(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, timeout, [&] { return m_pending.empty(); });
    }

private:
    struct Pending {
        ChildProcess child;
        std::chrono::steady_clock::time_point deadline;
    };

    void run(std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            auto now = std::chrono::steady_clock::now();
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                auto status = it->child.try_wait();
                bool done = !status || *status;
                if (!done && now >= it->deadline) {
                    (void)it->child.kill_group();
                    done = true;
                }
                it = done ? m_pending.erase(it) : it + 1;
            }
            if (m_pending.empty()) {
                m_idle.notify_all();
                m_changed.wait(lock, stop, [&] { return !m_pending.empty(); });
            } else {
                m_changed.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::condition_variable m_idle;
    std::vector<Pending> m_pending;
    std::jthread m_thread;
};

BackgroundEnds& background_ends() {
    static BackgroundEnds ends;
    return ends;
}

}  // namespace

void end_in_background(ChildProcess child, std::chrono::milliseconds grace, int signal) {
    background_ends().add(std::move(child), grace, signal);
}

bool wait_for_background_ends(std::chrono::milliseconds timeout) { return background_ends().wait_idle(timeout); }

}  // namespace platform
