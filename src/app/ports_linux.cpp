/*
 * Finds listening TCP sockets and the processes behind them by reading the proc file system. The
 * IPv4 and IPv6 tables give port, address and socket inode; a walk over the processes' open
 * descriptors maps inodes to process ids; local_ports joins the two on the inode and adds the
 * process name and working folder. Processes come and go during the walk, so a failed read leaves
 * a gap in the result instead of ending it.
 */
#include "app/ports.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace app {

namespace fs = std::filesystem;

namespace {

// Streams to the end of the file instead of asking its size, which proc files report as 0. An
// empty file gives an empty string; nullopt means it could not be opened.
std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<std::string> read_link(const fs::path& path) {
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    return target.string();
}

// The whole text must be hex digits that fit T: "1F90" gives 8080 for a 16-bit port, while
// "10000", a "0x" prefix or trailing characters fail.
template <typename T>
bool parse_hex(std::string_view text, T& out) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    return error == std::errc() && end == text.data() + text.size();
}

// The kernel prints each 32-bit word of an address in the machine's byte
// order.
std::optional<std::string> format_address(std::string_view hex, bool ipv6) {
    std::size_t words = ipv6 ? 4 : 1;
    // An IPv4 address is 8 digits and an IPv6 address 32; checking this first keeps every substr
    // below in range.
    if (hex.size() != words * 8) return std::nullopt;
    unsigned char bytes[16];
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word = 0;
        if (!parse_hex(hex.substr(w * 8, 8), word)) return std::nullopt;
        // Copying the word in native order undoes the kernel's printing and leaves the network
        // order inet_ntop expects. On a little-endian machine "0100007F" becomes the bytes 7F 00
        // 00 01, which is 127.0.0.1.
        std::memcpy(bytes + w * 4, &word, 4);
    }
    char out[INET6_ADDRSTRLEN];
    if (!::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, out, sizeof out)) return std::nullopt;
    return std::string(out);
}

// Runs of blanks count as one separator, since the table pads its columns. The fields are views
// into the line and live no longer than its text.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Socket inode to owning process, from the links in /proc/<pid>/fd.
std::map<std::uint64_t, std::uint32_t> socket_owners(const fs::path& proc) {
    std::map<std::uint64_t, std::uint32_t> owners;
    // Processes end while they are listed, and reading the folder of one
    // that has ended fails: the steps go on with an error code, never a throw,
    // so such a process only drops out of the listing.
    std::error_code ec;
    for (fs::directory_iterator it(proc, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::uint32_t pid = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Only names that are entirely a number are processes; entries such as "self" or "net" are
        // passed over.
        if (error != std::errc() || end != name.data() + name.size()) continue;
        std::error_code fd_ec;
        // The inner walk has its own error code: a descriptor folder that may not be read must not
        // end the outer loop, which stops on ec.
        for (fs::directory_iterator fd(it->path() / "fd", fd_ec); !fd_ec && fd != fs::directory_iterator();
             fd.increment(fd_ec)) {
            auto target = read_link(fd->path());
            if (!target || !target->starts_with("socket:[") || !target->ends_with("]")) continue;
            // The prefix takes 8 characters and the bracket 1, so "socket:[12345]", 14 long,
            // leaves 5 digits.
            std::string_view digits = std::string_view(*target).substr(8, target->size() - 9);
            std::uint64_t inode = 0;
            auto [e, err] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
            // emplace keeps the first entry, so a socket shared by several processes, as after a
            // fork, belongs to the one listed first.
            if (err == std::errc() && e == digits.data() + digits.size()) owners.emplace(inode, pid);
        }
    }
    return owners;
}

}  // namespace

std::vector<ListeningSocket> parse_tcp_table(std::string_view text, bool ipv6) {
    std::vector<ListeningSocket> sockets;
    bool header = true;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still taken whole, and the emptied text then ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (header) {
            header = false;
            continue;
        }
        auto fields = fields_of(line);
        // Field 1 is the local address and port, 3 the state and 9 the inode, so a line needs at
        // least ten fields.
        if (fields.size() < 10 || fields[3] != "0A") continue;
        std::string_view local = fields[1];
        std::size_t colon = local.find(':');
        if (colon == std::string_view::npos) continue;
        std::uint16_t port = 0;
        std::uint64_t inode = 0;
        auto address = format_address(local.substr(0, colon), ipv6);
        if (!address || !parse_hex(local.substr(colon + 1), port)) continue;
        auto [e, err] = std::from_chars(fields[9].data(), fields[9].data() + fields[9].size(), inode);
        if (err != std::errc() || e != fields[9].data() + fields[9].size()) continue;
        sockets.push_back({.port = port, .address = std::move(*address), .inode = inode});
    }
    return sockets;
}

std::vector<ListeningPort> local_ports(const fs::path& proc) {
    std::vector<ListeningSocket> sockets;
    for (bool ipv6 : {false, true}) {
        if (auto table = read_text(proc / "net" / (ipv6 ? "tcp6" : "tcp"))) {
            auto found = parse_tcp_table(*table, ipv6);
            sockets.insert(sockets.end(), found.begin(), found.end());
        }
    }
    // Without sockets there is nothing to match, and the costly walk over all processes is
    // skipped.
    if (sockets.empty()) return {};
    auto owners = socket_owners(proc);
    std::vector<ListeningPort> ports;
    for (auto& socket : sockets) {
        ListeningPort port{
            .port = socket.port, .address = std::move(socket.address), .pid = 0, .process = {}, .cwd = std::nullopt};
        if (auto owner = owners.find(socket.inode); owner != owners.end()) {
            port.pid = owner->second;
            fs::path dir = proc / std::to_string(owner->second);
            // The process may have ended since the walk; the name then stays empty and the folder
            // unset, but the port is still reported with its pid.
            if (auto comm = read_text(dir / "comm")) {
                while (!comm->empty() && comm->back() == '\n') comm->pop_back();
                port.process = std::move(*comm);
            }
            port.cwd = read_link(dir / "cwd");
        }
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace app
