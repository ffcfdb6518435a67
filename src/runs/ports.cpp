/*
 * Lists listening TCP ports with the processes behind them, and ends such processes, on this
 * computer and on a drive's server. Locally, the kernel's socket tables give port, address and
 * inode; the inode is looked up among the descriptor links of the processes to find the pid, whose
 * name and folder are then read. For a server, one script runs over ssh and its text is parsed
 * into the same records. Both ways drop repeats and sort at the end. The state kept between calls
 * is the cached local list, guarded by its mutex.
 */
#include "runs/ports.h"

#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/folder_entries.h"
#include "platform/read_file.h"
#include "remote/ssh.h"
#include "runs/configs.h"

namespace runs {

namespace fs = std::filesystem;

namespace {

// A table of the system's under /proc, which reports no size.
std::optional<std::string> read_text(const fs::path& path) {
    auto text = platform::read_named_file(path, 64 * 1024 * 1024);
    // The reason for a failure is dropped: processes come and go during a walk, so callers just
    // pass over what cannot be read.
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<std::string> read_link(const fs::path& path) {
    auto target = platform::link_target(path);
    if (!target) return std::nullopt;
    return target->string();
}

// The entries of a /proc folder by their paths; none when it cannot be listed.
std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> paths;
    if (auto entries = platform::folder_entries(folder, platform::Links::Refused))
        for (const platform::FolderEntry& entry : *entries) paths.push_back(folder / entry.name);
    return paths;
}

// The whole text must be one number that fits T: empty text, trailing characters and overflow
// fail, so `70000` is no uint16_t. from_chars refuses a plus sign, hence its removal for decimals.
// With trailing characters `out` may already be written, so use it only after true.
template <typename T>
bool parse_number(std::string_view text, T& out, int base = 10) {
    if (base == 10 && text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size();
}

// The kernel prints each 32-bit word of an address in the machine's byte order.
std::optional<std::string> format_address(std::string_view hex, bool ipv6) {
    // Eight hex digits make a word: an IPv4 address has 8 digits, an IPv6 address 32.
    std::size_t words = ipv6 ? 4 : 1;
    if (hex.size() != words * 8) return std::nullopt;
    unsigned char bytes[16];
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word = 0;
        if (!parse_number(hex.substr(w * 8, 8), word, 16)) return std::nullopt;
        // Copying the word's memory restores the network order that inet_ntop expects: on a
        // little-endian machine `0100007F` becomes the bytes 7F 00 00 01, which print as
        // 127.0.0.1.
        std::memcpy(bytes + w * 4, &word, 4);
    }
    char out[INET6_ADDRSTRLEN];
    if (!::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, out, sizeof out)) return std::nullopt;
    return std::string(out);
}

// Zero marks an entry that is no process, such as `net` or `self`; callers skip it.
std::uint32_t pid_of_entry(const fs::path& entry) {
    std::uint32_t pid = 0;
    return parse_number(entry.filename().string(), pid) ? pid : 0;
}

// The socket inodes a process holds.
std::set<std::uint64_t> sockets_of(const fs::path& process) {
    // Stays empty when the fd folder cannot be listed, as with another user's process.
    std::set<std::uint64_t> inodes;
    for (const fs::path& fd : entries_of(process / "fd")) {
        auto target = read_link(fd);
        if (!target || !target->starts_with("socket:[") || !target->ends_with("]")) continue;
        std::uint64_t inode = 0;
        // For `socket:[12345]`, 14 characters long, the 8 before the number and the closing
        // bracket go, which leaves 14 - 9 = 5 digits.
        if (parse_number(std::string_view(*target).substr(8, target->size() - 9), inode)) inodes.insert(inode);
    }
    return inodes;
}

// Socket inode to owning process, from the links in /proc/<pid>/fd. A process
// that ends while it is listed only drops out.
std::map<std::uint64_t, std::uint32_t> socket_owners(const fs::path& proc) {
    std::map<std::uint64_t, std::uint32_t> owners;
    for (const fs::path& entry : entries_of(proc)) {
        const std::uint32_t pid = pid_of_entry(entry);
        if (pid == 0) continue;
        // emplace keeps the first pid met for an inode, so a socket inherited by a forked child is
        // credited to only one of its holders.
        for (std::uint64_t inode : sockets_of(entry)) owners.emplace(inode, pid);
    }
    return owners;
}

std::vector<ListeningSocket> local_sockets(const fs::path& proc) {
    std::vector<ListeningSocket> sockets;
    for (bool ipv6 : {false, true}) {
        // A missing table, such as tcp6 on a machine without IPv6, adds nothing and the other one
        // still counts.
        if (auto table = read_text(proc / "net" / (ipv6 ? "tcp6" : "tcp"))) {
            auto found = parse_tcp_table(*table, ipv6);
            sockets.insert(sockets.end(), found.begin(), found.end());
        }
    }
    return sockets;
}

void add_unique(std::vector<ListeningPort>& ports, ListeningPort port) {
    if (std::ranges::any_of(ports, [&](const ListeningPort& p) { return p.port == port.port && p.pid == port.pid; }))
        return;
    ports.push_back(std::move(port));
}

void sort_by_port(std::vector<ListeningPort>& ports) { std::ranges::stable_sort(ports, {}, &ListeningPort::port); }

// `[::1]` becomes `::1`; an address without brackets passes unchanged.
std::string trim_brackets(std::string_view address) {
    while (!address.empty() && (address.front() == '[' || address.front() == ']')) address.remove_prefix(1);
    while (!address.empty() && (address.back() == '[' || address.back() == ']')) address.remove_suffix(1);
    return std::string(address);
}

std::mutex g_cache_lock;
// The time the last list was finished, and that list; empty until the first cached call.
std::optional<std::pair<std::chrono::steady_clock::time_point, std::vector<ListeningPort>>> g_cache;

// The process and the ones it started, children first.
std::vector<std::uint32_t> process_tree(std::uint32_t root, const fs::path& proc) {
    // Parent to child, gathered in one pass over all processes, since a stat file names only the
    // parent.
    std::multimap<std::uint32_t, std::uint32_t> children;
    for (const fs::path& entry : entries_of(proc)) {
        const std::uint32_t pid = pid_of_entry(entry);
        auto stat = pid ? read_text(entry / "stat") : std::nullopt;
        if (!stat) continue;
        // The name in parentheses may hold spaces; the parent follows the state after it.
        const std::size_t close = stat->rfind(')');
        if (close == std::string::npos) continue;
        // After the name in `812 (my app) S 1 ...` field 0 is the state and field 1 the parent.
        // The parenthesis is searched from the right because the name may hold one as well.
        auto fields = base::split_unicode_space(std::string_view(*stat).substr(close + 1));
        std::uint32_t parent = 0;
        if (fields.size() >= 2 && parse_number(fields[1], parent)) children.emplace(parent, pid);
    }
    // The list is its own queue: children are appended while the index moves on, so iterators into
    // it would not survive the growth. If 10 started 11 and 11 started 12, it reads 10, 11, 12 and
    // is then reversed to 12, 11, 10.
    std::vector<std::uint32_t> order{root};
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto [from, to] = children.equal_range(order[i]);
        for (auto it = from; it != to; ++it) order.push_back(it->second);
    }
    std::ranges::reverse(order);
    return order;
}

// Running, and not only waiting to be reaped by its parent.
bool alive(std::uint32_t pid, const fs::path& proc) {
    auto stat = read_text(proc / std::to_string(pid) / "stat");
    if (!stat) return false;
    const std::size_t close = stat->rfind(')');
    // The state letter stands two characters after the name's closing parenthesis; Z is a process
    // that has ended but still has its entry.
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

}  // namespace

// Prints the listing, a marker line, then a `pid folder` line for each distinct pid in it. The
// listing is held in a variable so that both parts come from a single run of ss. Error output is
// thrown away: without ss no sockets are listed, and a folder that cannot be read leaves its pid
// with nothing after it.
const std::string_view server_ports_script =
    "listing=$(ss -ltnpH 2>/dev/null); printf '%s\\n' \"$listing\"; echo '--- cwd'; for pid in $(printf '%s\\n' "
    "\"$listing\" | grep -o 'pid=[0-9]*' | cut -d= -f2 | sort -u); do printf '%s %s\\n' \"$pid\" \"$(readlink "
    "/proc/$pid/cwd 2>/dev/null)\"; done";

std::vector<ListeningSocket> parse_tcp_table(std::string_view text, bool ipv6) {
    std::vector<ListeningSocket> sockets;
    bool header = true;
    for (std::string_view line : base::split_lines(text)) {
        if (std::exchange(header, false)) continue;
        auto fields = base::split_unicode_space(line);
        // Ten fields are needed because the inode is field 9.
        if (fields.size() < 10 || fields[3] != "0A") continue;
        std::string_view local = fields[1];
        std::size_t colon = local.find(':');
        if (colon == std::string_view::npos) continue;
        std::uint16_t port = 0;
        std::uint64_t inode = 0;
        auto address = format_address(local.substr(0, colon), ipv6);
        // The port is hexadecimal and the inode decimal: in `0100007F:0BB8` the port is 3000. A
        // row with any unreadable part is skipped and the rest of the table is still used.
        if (!address || !parse_number(local.substr(colon + 1), port, 16) || !parse_number(fields[9], inode)) continue;
        sockets.push_back({.port = port, .address = std::move(*address), .inode = inode});
    }
    return sockets;
}

std::vector<ListeningPort> list_local_ports(const fs::path& proc) {
    std::vector<ListeningSocket> sockets = local_sockets(proc);
    // Spares the walk through every process's descriptors when there is nothing to match.
    if (sockets.empty()) return {};
    auto owners = socket_owners(proc);
    std::vector<ListeningPort> ports;
    for (auto& socket : sockets) {
        ListeningPort port{.port = socket.port,
                           .address = std::move(socket.address),
                           .pid = 0,
                           .process = "(another user)",
                           .cwd = std::nullopt};
        // No owner is found when the process's descriptors cannot be read, or when it ended after
        // the table was read; the defaults above then stand.
        if (auto owner = owners.find(socket.inode); owner != owners.end()) {
            port.pid = owner->second;
            const fs::path dir = proc / std::to_string(owner->second);
            // Stands in for the name if the process ends before comm is read.
            port.process = fmt::format("pid {}", owner->second);
            if (auto comm = read_text(dir / "comm")) {
                while (!comm->empty() && comm->back() == '\n') comm->pop_back();
                if (!comm->empty()) port.process = std::move(*comm);
            }
            if (auto cwd = read_link(dir / "cwd")) port.cwd = fs::path(*cwd);
        }
        add_unique(ports, std::move(port));
    }
    sort_by_port(ports);
    return ports;
}

std::vector<ListeningPort> list_local_ports_cached(std::chrono::milliseconds max_age) {
    {
        std::lock_guard lock(g_cache_lock);
        if (g_cache && std::chrono::steady_clock::now() - g_cache->first <= max_age) return g_cache->second;
    }
    // The lock is not held during the walk over /proc, so a slow listing blocks no other caller.
    // Two callers may therefore list at once; the later one to finish leaves its list in the
    // cache.
    std::vector<ListeningPort> fresh = list_local_ports();
    std::lock_guard lock(g_cache_lock);
    g_cache.emplace(std::chrono::steady_clock::now(), fresh);
    return fresh;
}

std::vector<std::pair<std::uint32_t, std::string>> parse_pid_folders(std::string_view text) {
    std::vector<std::pair<std::uint32_t, std::string>> folders;
    for (std::string_view line : base::split_lines(text)) {
        line = base::trim_unicode_space(line);
        const std::size_t space = line.find(' ');
        std::uint32_t pid = 0;
        // Only the first space divides, so `812 /srv/my app` keeps its whole folder. A pid whose
        // folder was unreadable arrives as `812 `, loses that space to the trim above and is
        // dropped here.
        if (space == std::string_view::npos || !parse_number(line.substr(0, space), pid)) continue;
        folders.emplace_back(pid, std::string(line.substr(space + 1)));
    }
    return folders;
}

std::vector<ListeningPort> parse_server_ports(std::string_view output, const remote::NetworkDrive& drive) {
    const std::size_t marker = output.find("--- cwd");
    // Without the marker, find gives npos and substr takes the entire output as the listing.
    const std::string_view listing = output.substr(0, marker);
    const auto folders = marker == std::string_view::npos ? decltype(parse_pid_folders("")){}
                                                          : parse_pid_folders(output.substr(marker + 7));
    std::vector<ListeningPort> ports;
    for (std::string_view line : base::split_lines(listing)) {
        auto fields = base::split_unicode_space(line);
        if (fields.size() < 4) continue;
        std::string_view local = fields[3];
        // Searched from the right because an IPv6 address has colons of its own: `[::1]:5173`
        // gives port 5173.
        const std::size_t colon = local.rfind(':');
        std::uint16_t number = 0;
        if (colon == std::string_view::npos || !parse_number(local.substr(colon + 1), number)) continue;
        ListeningPort port{.port = number, .address = {}, .pid = 0, .process = "(another user)", .cwd = std::nullopt};
        std::string_view address = local.substr(0, colon);
        // ss names the interface of a link-bound address ("127.0.0.1%lo"), which no tunnel can aim at.
        if (std::size_t zone = address.find('%'); zone != std::string_view::npos) address = address.substr(0, zone);
        port.address = trim_brackets(address);
        // The last column appears only when ss can name the process. From
        // `users:(("node",pid=812,fd=20))` the name is `node` and the pid 812; where several
        // processes hold the socket, the first is taken.
        const std::string_view users = fields.size() >= 6 ? fields[5] : std::string_view();
        if (std::size_t open = users.find('"'); open != std::string_view::npos) {
            const std::size_t close = users.find('"', open + 1);
            port.process =
                std::string(users.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
        }
        if (std::size_t at = users.find("pid="); at != std::string_view::npos) {
            std::string_view digits = users.substr(at + 4);
            digits = digits.substr(
                0, std::ranges::find_if(digits, [](char c) { return c < '0' || c > '9'; }) - digits.begin());
            if (!parse_number(digits, port.pid)) port.pid = 0;
        }
        if (port.pid != 0) {
            // The script reports the server's path, which has to be mapped through the drive
            // before it can be compared with folders here.
            auto folder = std::ranges::find(folders, port.pid, &std::pair<std::uint32_t, std::string>::first);
            if (folder != folders.end()) port.cwd = remote::server_to_local(drive, folder->second);
        }
        add_unique(ports, std::move(port));
    }
    sort_by_port(ports);
    return ports;
}

std::vector<ListeningPort> list_server_ports(const remote::NetworkDrive& drive) {
    platform::ProcessSpec command = remote::ssh_command(drive, server_ports_script, false);
    auto run = remote::run_collected(std::move(command));
    // A failed connection looks the same to the caller as a server without listening ports.
    if (!run) return {};
    return parse_server_ports(base::lossy_utf8(run->output), drive);
}

base::Result<void> stop_local_process(std::uint32_t pid, std::uint16_t port, const fs::path& proc) {
    const base::Result<void> refused =
        base::fail(base::Error(RunsErrorKind::Stop, fmt::format("could not stop process {}", pid)));
    // For kill, pid 0 means the caller's whole process group; 1 is the system's init, and the last
    // test keeps the program from ending itself.
    if (pid <= 1 || pid == static_cast<std::uint32_t>(::getpid())) return refused;
    // A pid is reused once its process ends: only the holder of the port is signalled.
    std::set<std::uint64_t> listening;
    // A port can have several sockets, one per address and family; holding any one of them is
    // enough.
    for (const auto& socket : local_sockets(proc))
        if (socket.port == port) listening.insert(socket.inode);
    const auto held = sockets_of(proc / std::to_string(pid));
    if (std::ranges::none_of(held, [&](std::uint64_t inode) { return listening.contains(inode); }))
        return base::fail(base::Error(
            RunsErrorKind::Stop, fmt::format("could not stop process {}: it no longer listens on port {}", pid, port)));
    // Taken before the first signal: once a parent ends, its children pass to another parent and
    // could not be found from `pid` any more.
    const auto tree = process_tree(pid, proc);
    for (std::uint32_t member : tree) ::kill(static_cast<pid_t>(member), SIGTERM);
    // Looks every 50 ms, 40 times at most, and goes on as soon as `pid` itself has ended; members
    // that are still alive then get SIGKILL.
    for (int i = 0; i < 40 && alive(pid, proc); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (std::uint32_t member : tree)
        if (alive(member, proc)) ::kill(static_cast<pid_t>(member), SIGKILL);
    // Up to one second more for the killed process to disappear before the call returns.
    for (int i = 0; i < 20 && alive(pid, proc); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return {};
}

base::Result<void> stop_server_process(const remote::NetworkDrive& drive, std::uint32_t pid) {
    // A listing gives pid 0 for a process it cannot name, and `kill 0` would signal the remote
    // shell's own group.
    if (pid == 0) return base::fail(base::Error(RunsErrorKind::Stop, "that port's process belongs to another user"));
    auto run = remote::run_collected(remote::ssh_command(drive, fmt::format("kill {}", pid), false));
    if (!run) return std::unexpected(std::move(run).error());
    // The command ran but kill refused, for example because the process is gone; its error output
    // becomes part of the message. A failure to run ssh at all has already returned its own error.
    if (!run->status.success())
        return base::fail(base::Error(RunsErrorKind::Stop,
                                      fmt::format("could not stop process {} on {}: {}", pid, drive.host,
                                                  base::trim_unicode_space(base::lossy_utf8(run->error_output)))));
    return {};
}

}  // namespace runs
