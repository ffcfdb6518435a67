/*
 * Moves whole runs of bytes over descriptors: both senders share one write loop and differ only in
 * the system call, while the file reader and the poll wait loop on their own. Failures come back
 * as errno values, or as poll's -1 with errno set.
 */
#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/drive_answers.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

template <typename WriteSome>
int write_whole(std::string_view bytes, WriteSome write_some) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = retry_on_eintr([&] { return write_some(bytes); });
        if (n < 0) return errno;
        // A return of zero sets no errno, and trying again could loop for ever.
        if (n == 0) return EIO;
        drive_answered();
        // If 3 of 10 bytes were taken, the next call gets the last 7.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

int write_all(int fd, std::string_view bytes) noexcept {
    return write_whole(bytes, [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

int poll_until(std::span<pollfd> fds, std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        int wait = -1;
        if (deadline) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero waits; a deadline
            // already past clamps to 0, which still polls once.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            wait = int(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
        }
        const int polled = ::poll(fds.data(), nfds_t(fds.size()), wait);
        // A wait longer than poll takes is made in turns until the deadline.
        if (polled == 0 && deadline && std::chrono::steady_clock::now() < *deadline) continue;
        if (polled >= 0 || errno != EINTR) return polled;
    }
}

int send_all(int socket, std::string_view bytes) noexcept {
    return write_whole(
        bytes, [socket](std::string_view rest) { return ::send(socket, rest.data(), rest.size(), MSG_NOSIGNAL); });
}

std::expected<std::string, int> read_whole_file(const std::filesystem::path& path) {
    UniqueFd fd(retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!fd) return std::unexpected(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = retry_on_eintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
        if (n < 0) return std::unexpected(errno);
        // Zero means end of file, so an empty file gives an empty string; a read error drops what
        // was gathered.
        if (n == 0) return bytes;
        drive_answered();
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace platform
