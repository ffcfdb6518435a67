#pragma once

// Which TCP ports servers listen on, which process owns each and where it
// runs: on this computer from /proc, on a drive's server from `ss` over
// ssh. Also ending the process behind a port. Every call waits on files or
// programs; run it off the UI thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "remote/drives.h"

namespace runs {

struct ListeningPort {
    std::uint16_t port = 0;
    // Without the brackets of an IPv6 address.
    std::string address;
    // 0 when the listing does not name the process (another user's).
    std::uint32_t pid = 0;
    std::string process;
    // The process's working folder on this computer's side.
    std::optional<std::filesystem::path> cwd;
    friend bool operator==(const ListeningPort&, const ListeningPort&) = default;
};

struct ListeningSocket {
    std::uint16_t port = 0;
    std::string address;
    std::uint64_t inode = 0;
};
// The listening sockets (state 0A) of a /proc/net/tcp or tcp6 table.
std::vector<ListeningSocket> parse_tcp_table(std::string_view text, bool ipv6);

// Every list answered is sorted by port (stable) and holds each (port, pid) once.
std::vector<ListeningPort> list_local_ports(const std::filesystem::path& proc = "/proc");
// The last local list when it is at most `max_age` old, else a fresh one.
std::vector<ListeningPort> list_local_ports_cached(std::chrono::milliseconds max_age);

// The shell text that lists a server's sockets and their processes' folders.
extern const std::string_view server_ports_script;
// The server script's output read through the drive.
std::vector<ListeningPort> parse_server_ports(std::string_view output, const remote::NetworkDrive& drive);
std::vector<std::pair<std::uint32_t, std::string>> parse_pid_folders(std::string_view text);
std::vector<ListeningPort> list_server_ports(const remote::NetworkDrive& drive);

// Ends `pid` and what it started, while it still holds a socket of `port`:
// SIGTERM, then SIGKILL after 2 s.
[[nodiscard]] base::Result<void> stop_local_process(std::uint32_t pid, std::uint16_t port,
                                                    const std::filesystem::path& proc = "/proc");
[[nodiscard]] base::Result<void> stop_server_process(const remote::NetworkDrive& drive, std::uint32_t pid);

}  // namespace runs
