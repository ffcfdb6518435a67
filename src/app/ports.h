#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// A TCP port on which a program listens.
struct ListeningPort {
    std::uint16_t port = 0;
    std::string address;
    // 0 and an empty name when the socket's owner cannot be seen (another
    // user's process).
    std::uint32_t pid = 0;
    std::string process;
    std::optional<std::string> cwd;
};

struct ListeningSocket {
    std::uint16_t port = 0;
    std::string address;
    std::uint64_t inode = 0;
};

// The listening sockets (state 0A) of a /proc/net/tcp or tcp6 table;
// malformed lines are skipped.
std::vector<ListeningSocket> parse_tcp_table(std::string_view text, bool ipv6);

// The ports listening on this computer, IPv4 first, each with the process
// that holds its socket; empty when the tables cannot be read.
std::vector<ListeningPort> local_ports(const std::filesystem::path& proc = "/proc");

}  // namespace app
