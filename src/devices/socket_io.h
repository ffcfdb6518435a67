#pragma once

// Whole reads and writes on a blocking socket, for the channels to adb and
// to the emulators. A peer that closes, or a socket shut down to stop a
// reader, ends them with false.

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "platform/fd_io.h"

namespace devices {

inline bool read_exact(int fd, char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = platform::retry_on_eintr([&] { return ::recv(fd, into + done, size - done, 0); });
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Never raises SIGPIPE at a peer that went away.
inline bool write_all(int fd, std::string_view data) { return platform::send_all(fd, data) == 0; }

}  // namespace devices
