#include "runs/forward.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "remote/ssh.h"
#include "runs/configs.h"

namespace runs {

namespace {

using Key = std::tuple<std::string, std::optional<std::uint16_t>, std::string, std::uint16_t>;

// One ssh process and what keeps it going. `reader` is declared last and so destroyed first, and
// its join waits for ssh's stderr to close; end_tunnel therefore kills the process before a tunnel
// is dropped.
struct Tunnel {
    Key key;
    std::uint16_t local_port = 0;
    platform::ChildProcess child;
    // Held open for the life of the tunnel: the remote "cat" ends, and the session with it, once
    // this pipe closes.
    std::optional<platform::PipeWriter> input;
    std::jthread reader;
};

std::mutex g_lock;
std::condition_variable g_done;
std::vector<std::unique_ptr<Tunnel>> g_tunnels;
// The requests being served; a second one for the same target waits for the first.
std::set<Key> g_in_flight;

// The order matters: the kill closes ssh's end of stderr, which gives the reader its end of file.
// Joining first would wait for as long as the tunnel lives.
void end_tunnel(Tunnel& tunnel) {
    (void)tunnel.child.kill_group();
    if (tunnel.input) tunnel.input->close();
    if (tunnel.reader.joinable()) tunnel.reader.join();
}

// A wait that succeeds without a status means the process still runs; a failed wait counts as
// ended.
bool running(Tunnel& tunnel) {
    auto status = tunnel.child.try_wait();
    return status && !status->has_value();
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Tries the wanted port, then port 0, which lets the kernel choose. If 3000 is taken, or 80 is not
// permitted, the caller gets some other free port. The socket is closed again before returning, so
// the port is not reserved.
base::Result<std::uint16_t> free_port(std::uint16_t wanted) {
    for (std::uint16_t port : {wanted, std::uint16_t{0}}) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        sockaddr_in address = loopback(port);
        socklen_t length = sizeof address;
        // getsockname overwrites `address` with the port really bound, which is the only way to
        // learn it after asking for 0.
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        ::close(fd);
        if (bound) return ntohs(address.sin_port);
    }
    return base::fail(base::errno_error(RunsErrorKind::Forward, "finding a free port", errno));
}

bool answers(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The outcome of an ssh that did start: either `tunnel` is set, or ssh ended by itself and
// `error_output` holds what it printed. open_tunnel relies on one of the two being there.
struct Attempt {
    std::unique_ptr<Tunnel> tunnel;
    std::optional<std::string> error_output;
};

base::Result<Attempt> try_forward(const remote::NetworkDrive& drive, const Key& key, std::uint16_t local_port) {
    const auto& [host, ssh_port, target, remote_port] = key;
    platform::ProcessSpec spec = remote::ssh_base();
    spec.arguments = remote::ssh_options(drive, false, true);
    for (std::string argument : {std::string("-o"), std::string("ExitOnForwardFailure=yes"), std::string("-L"),
                                 fmt::format("127.0.0.1:{}:{}:{}", local_port, target, remote_port), std::string("--"),
                                 drive.host, std::string("cat >/dev/null")})
        spec.arguments.push_back(std::move(argument));
    spec.stdin_mode = platform::Stdio::Piped;
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Piped;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) return base::fail(base::Error(RunsErrorKind::Forward, "running ssh").with_cause(child.error()));
    auto tunnel = std::make_unique<Tunnel>(
        Tunnel{.key = key, .local_port = local_port, .child = std::move(*child), .input = std::nullopt, .reader = {}});
    tunnel->input = tunnel->child.take_stdin();
    if (!tunnel->input) {
        end_tunnel(*tunnel);
        return base::fail(base::Error(RunsErrorKind::Forward, "ssh stdin"));
    }
    auto tail = std::make_shared<ErrorTail>();
    if (auto pipe = tunnel->child.take_stderr()) {
        // Reads for the whole life of the tunnel, not just while it opens, since ssh would stall
        // on a full stderr pipe. The thread shares ownership of `tail`, because it outlives this
        // call when the tunnel opens.
        tunnel->reader = std::jthread([tail, pipe = std::move(*pipe)]() mutable {
            base::set_current_thread_name("ssh-tunnel-stderr");
            char buffer[1024];
            while (true) {
                auto read = pipe.read_some(buffer);
                if (!read || *read == 0) break;
                tail->append(std::string_view(buffer, *read));
            }
            pipe.close();
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (true) {
        if (answers(local_port)) return Attempt{.tunnel = std::move(tunnel), .error_output = std::nullopt};
        if (!running(*tunnel)) {
            // The join comes before the text is taken, so that the last lines ssh wrote, usually
            // the reason it failed, are in it.
            if (tunnel->reader.joinable()) tunnel->reader.join();
            end_tunnel(*tunnel);
            return Attempt{.tunnel = nullptr, .error_output = tail->take_text()};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            end_tunnel(*tunnel);
            return base::fail(
                base::Error(RunsErrorKind::Forward,
                            fmt::format("the tunnel to {}:{} did not open in time", drive.host, remote_port)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

base::Result<std::uint16_t> open_tunnel(const remote::NetworkDrive& drive, const Key& key) {
    const std::uint16_t remote_port = std::get<3>(key);
    // The remote number is preferred locally too, so a server on port 3000 there normally appears
    // on 3000 here.
    std::uint16_t wanted = remote_port;
    for (int round = 0; round < 2; ++round) {
        const std::uint16_t local_port = QM_TRY(free_port(wanted));
        Attempt attempt = QM_TRY(try_forward(drive, key, local_port));
        if (attempt.tunnel) {
            // Only a tunnel that already accepts connections is listed, so a port found in
            // g_tunnels can be handed out at once.
            std::lock_guard lock(g_lock);
            g_tunnels.push_back(std::move(attempt.tunnel));
            return local_port;
        }
        // The port was taken between the probe and ssh's own bind: once more at any port.
        if (round == 0 && attempt.error_output->find("Address already in use") != std::string::npos) {
            wanted = 0;
            continue;
        }
        return base::fail(
            base::Error(RunsErrorKind::Forward,
                        remote::ssh_failure(255, *attempt.error_output, drive.host).value_or("ssh failed")));
    }
    return base::fail(base::Error(RunsErrorKind::Forward, "finding a free port"));
}

}  // namespace

std::string forward_target(std::string_view address) {
    while (!address.empty() && (address.front() == '[' || address.front() == ']')) address.remove_prefix(1);
    while (!address.empty() && (address.back() == '[' || address.back() == ']')) address.remove_suffix(1);
    if (address.empty() || address == "*" || address == "::" || address == "0.0.0.0" || address == "127.0.0.1")
        return "127.0.0.1";
    if (address.find(':') != std::string_view::npos) return fmt::format("[{}]", address);
    return std::string(address);
}

base::Result<std::uint16_t> forward_port(const remote::NetworkDrive& drive, std::uint16_t remote_port,
                                         std::string_view address) {
    const Key key{drive.host, drive.port, forward_target(address), remote_port};
    {
        std::unique_lock lock(g_lock);
        // After the wait the list is searched again: the first request's tunnel is found there,
        // or, if that request failed, this one makes its own attempt.
        g_done.wait(lock, [&] { return !g_in_flight.contains(key); });
        std::vector<std::unique_ptr<Tunnel>> ended;
        // Ended tunnels leave the list before the search, so the port of a dead ssh is not
        // returned.
        std::erase_if(g_tunnels, [&](std::unique_ptr<Tunnel>& t) {
            if (running(*t)) return false;
            ended.push_back(std::move(t));
            return true;
        });
        for (const auto& t : g_tunnels)
            if (t->key == key) return t->local_port;
        // Done under the same lock as the search; otherwise two threads could both find nothing
        // and start ssh for one target.
        g_in_flight.insert(key);
        lock.unlock();
        for (auto& t : ended) end_tunnel(*t);
    }
    // The result is kept rather than returned at once, because the key must leave g_in_flight
    // after a failure too, or later requests for it would wait forever.
    auto result = open_tunnel(drive, key);
    {
        std::lock_guard lock(g_lock);
        g_in_flight.erase(key);
    }
    // Waiters for different keys share this condition, so waking just one might wake the wrong
    // one.
    g_done.notify_all();
    return result;
}

void close_tunnels() {
    std::vector<std::unique_ptr<Tunnel>> all;
    {
        // The lock covers only the swap; killing and joining follow without it.
        std::lock_guard lock(g_lock);
        all.swap(g_tunnels);
    }
    for (auto& tunnel : all) end_tunnel(*tunnel);
}

std::size_t tunnel_count() {
    std::lock_guard lock(g_lock);
    return g_tunnels.size();
}

void ErrorTail::append(std::string_view bytes) {
    std::lock_guard guard(lock);
    std::string chunk = std::move(pending) + std::string(bytes);
    pending.clear();
    // A character cut at the end of a read is finished by the next one.
    std::size_t start = chunk.size() >= 3 ? chunk.size() - 3 : 0;
    // Looks back over at most three bytes, since a cut character lacks at least one of its four.
    // If a read ends in C3, the first byte of "é", two bytes are needed and one is there, so C3
    // waits in `pending` and leads the next chunk.
    for (std::size_t i = chunk.size(); i-- > start;) {
        const unsigned char c = static_cast<unsigned char>(chunk[i]);
        if ((c & 0xC0) == 0x80) continue;
        if (c >= 0xC0) {
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (chunk.size() - i < need) {
                pending = chunk.substr(i);
                chunk.resize(i);
            }
        }
        break;
    }
    text += base::lossy_utf8(chunk);
    // Cuts to about the last 2048 bytes only once 4096 are passed, so not every append moves the
    // text. At 5000 bytes the cut starts at 2952 and moves on past continuation bytes, so no
    // character is split.
    if (text.size() > 4096) {
        std::size_t from = text.size() - 2048;
        while (from < text.size() && base::is_utf8_continuation(text, from)) ++from;
        text.erase(0, from);
    }
}

// Returns a copy and clears nothing. Bytes of a character that was never finished are included in
// lossy form.
std::string ErrorTail::take_text() {
    std::lock_guard guard(lock);
    return text + base::lossy_utf8(pending);
}

}  // namespace runs
