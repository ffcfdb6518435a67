#pragma once

// A server's port made reachable on this computer: an ssh child that
// forwards a loopback port here to the port there, kept for as long as the
// program runs and reused for the same request.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "remote/drives.h"

namespace runs {

// The address ssh is told to reach on the server.
std::string forward_target(std::string_view address);
// Blocks until the forward answers (at most about 15 s); the local port.
[[nodiscard]] base::Result<std::uint16_t> forward_port(const remote::NetworkDrive& drive, std::uint16_t remote_port,
                                                       std::string_view address);
// Ends every forward; at quit.
void close_tunnels();
// How many forwards run.
std::size_t tunnel_count();

// The last part of a child's error output as it arrives: each read is
// appended under the lock, a sequence cut between two reads waits for the
// next, and past 4096 bytes only the last 2048 (from a character's start) stay.
struct ErrorTail {
    std::mutex lock;
    std::string text;
    std::string pending;
    void append(std::string_view bytes);
    std::string take_text();
};

}  // namespace runs
