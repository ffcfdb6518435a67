#include "app/logs.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "app/pending.h"
#include "store/paths.h"
#include "base/log.h"
#include "base/thread_name.h"

namespace app {

namespace fs = std::filesystem;

namespace {

base::Result<platform::UniqueFd> open_empty(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return base::fail(fmt::format("The log file {} could not be opened: {}.", path.string(), std::strerror(errno)));
    return platform::UniqueFd(fd);
}

}  // namespace

void rotate_log(const fs::path& current) {
    auto numbered = [&](int n) { return fs::path(current.string() + "." + std::to_string(n)); };
    std::error_code ignored;
    fs::remove(numbered(3), ignored);
    fs::rename(numbered(2), numbered(3), ignored);
    fs::rename(numbered(1), numbered(2), ignored);
    fs::rename(current, numbered(1), ignored);
}

base::Result<LogFile> LogFile::open(fs::path path, std::uint64_t limit) {
    rotate_log(path);
    auto fd = open_empty(path);
    if (!fd) return std::unexpected(std::move(fd).error());
    return LogFile(std::move(path), std::move(*fd), limit);
}

base::Result<void> LogFile::write(std::string_view text) {
    std::lock_guard lock(m_mutex);
    if (m_written > m_limit) {
        rotate_log(m_path);
        // When the new file cannot be opened the old one stays in use; the
        // count stays high, so the next write tries again.
        if (auto fresh = open_empty(m_path)) {
            m_current_fd.store(fresh->get(), std::memory_order_relaxed);
            m_fd = std::move(*fresh);
            m_written = 0;
        }
    }
    while (!text.empty()) {
        ssize_t n = ::write(m_fd.get(), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail(fmt::format("Writing the log file failed: {}.", std::strerror(errno)));
        m_written += static_cast<std::uint64_t>(n);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

fs::path logs_dir() { return store::data_dir() / "logs"; }

void install_logging() {
    if (auto installed = base::log::init(base::log::Config{}); !installed)
        std::fprintf(stderr, "%s\n", installed.error().with_causes().c_str());
}

namespace {

// The logging facility writes its file output through a path; it is given
// the writing end of a pipe, and the thread here hands each line to the
// LogFile, which counts and rotates.
struct LogBridge {
    platform::UniqueFd read_end;
    platform::UniqueFd wake_read;
    platform::UniqueFd wake_write;
    std::jthread reader;
};

std::optional<LogFile>& log_file() {
    static std::optional<LogFile> file;
    return file;
}

std::once_flag& log_file_once() {
    static std::once_flag once;
    return once;
}

LogBridge& bridge() {
    static LogBridge b;
    return b;
}

void write_lines(std::string& pending_text, bool final) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = pending_text.find('\n', start);
        if (end == std::string::npos) break;
        log_file_writer(std::string_view(pending_text).substr(start, end + 1 - start));
        start = end + 1;
    }
    pending_text.erase(0, start);
    if (final && !pending_text.empty()) {
        log_file_writer(pending_text);
        pending_text.clear();
    }
}

void bridge_loop(int data_fd, int wake_fd) {
    std::string pending_text;
    char buffer[16 * 1024];
    bool stopping = false;
    for (;;) {
        pollfd fds[2] = {{data_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        int ready = ::poll(fds, stopping ? 1 : 2, stopping ? 0 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (!stopping && (fds[1].revents & (POLLIN | POLLHUP))) stopping = true;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            ssize_t n = ::read(data_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending_text.append(buffer, static_cast<std::size_t>(n));
            write_lines(pending_text, false);
            continue;
        }
        // Nothing more to read: when stopping, everything logged before the
        // stop request has arrived.
        if (stopping) break;
    }
    write_lines(pending_text, true);
}

}  // namespace

void log_file_writer(std::string_view text) {
    auto& file = log_file();
    if (!file) return;
    if (auto written = file->write(text); !written)
        std::fprintf(stderr, "%s\n", written.error().with_causes().c_str());
}

int log_file_descriptor() {
    auto& file = log_file();
    return file ? file->native_handle() : -1;
}

void open_log_file() {
    std::call_once(log_file_once(), [] {
        fs::path dir = logs_dir();
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return;
        auto file = LogFile::open(dir / "quillmarch.log");
        if (!file) return;
        log_file().emplace(std::move(*file));

        int data[2];
        int wake[2];
        if (::pipe2(data, O_CLOEXEC) != 0) return;
        if (::pipe2(wake, O_CLOEXEC) != 0) {
            ::close(data[0]);
            ::close(data[1]);
            return;
        }
        platform::UniqueFd write_end(data[1]);
        auto& b = bridge();
        b.read_end.reset(data[0]);
        b.wake_read.reset(wake[0]);
        b.wake_write.reset(wake[1]);
        b.reader = base::spawn_named_thread(
            "log-file", [data_fd = data[0], wake_fd = wake[0], wake_write = wake[1]](std::stop_token stop) {
                // A stop request (the process exiting without closing the
                // log) wakes the loop as closing does.
                std::stop_callback on_stop(stop, [wake_write] { (void)!::write(wake_write, "x", 1); });
                bridge_loop(data_fd, wake_fd);
            });
        base::log::Config config;
        config.file_path = fmt::format("/proc/self/fd/{}", write_end.get());
        if (auto installed = base::log::init(config); !installed)
            std::fprintf(stderr, "%s\n", installed.error().with_causes().c_str());
        // The facility opened the pipe on its own descriptor; ours goes, so
        // that the pipe ends when the facility lets go of it.
    });
}

void close_log_file() {
    auto& b = bridge();
    if (!b.reader.joinable()) return;
    // Logging goes back to standard error alone; the facility flushes and
    // closes its end of the pipe before that returns.
    install_logging();
    b.reader.request_stop();
    b.reader.join();
    b.wake_write.reset();
    b.read_end.reset();
    b.wake_read.reset();
}

}  // namespace app
