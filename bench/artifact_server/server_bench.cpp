// The artifact server beside bare loops on the same input: a keep-alive GET
// of a 4 KB and a 1 MB file against a blocking loop that reads the request
// and sends the same file with sendfile, and a broadcast of a 1 KB message
// to 100 open streams against writing the same frame to 100 sockets (Unix
// socket pairs, and loopback TCP connections as the streams use).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>

#include "artifact_server/server.h"
#include "artifacts/manifest.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;
using artifacts::Fd;

struct Site {
    fs::path root;
    std::shared_ptr<artifacts::Servers> servers;
    std::uint16_t port = 0;
    Site() {
        std::string pattern = (fs::temp_directory_path() / "qm-artifact-server-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        bench_support::scratch_folders(root / "Bench/site");
        bench_support::scratch_stream(root / "Bench/site/small.bin") << std::string(4096, 'x');
        bench_support::scratch_stream(root / "Bench/site/large.bin") << std::string(1 << 20, 'y');
        artifacts::Artifact artifact{root / "Bench", {}, false};
        artifact.manifest.id = "bench2";
        artifact.manifest.entry = "index.html";
        (void)artifacts::write_manifest(artifact);
        artifacts::ServerSettings settings;
        settings.ports = {0, 0};
        servers = std::make_shared<artifacts::Servers>(settings);
        servers->serve_listed(root, {"bench2"}, 0);
        port = servers->served_port("bench2").value_or(0);
    }
    ~Site() {
        servers->stop_all();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Site& site() {
    static Site s;
    return s;
}

Fd connect_to(std::uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) return {};
    return fd;
}

// Reads one answer: its head, then Content-Length bytes.
bool read_answer(int fd, std::string& buffer) {
    buffer.clear();
    char piece[65536];
    std::size_t wanted = std::string::npos;
    for (;;) {
        if (wanted == std::string::npos) {
            const std::size_t end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::size_t at = buffer.find("Content-Length: ");
                wanted = end + 4 + std::stoull(buffer.substr(at + 16));
            }
        }
        if (wanted != std::string::npos && buffer.size() >= wanted) return true;
        const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got <= 0) return false;
        buffer.append(piece, std::size_t(got));
    }
}

void get_loop(benchmark::State& state, std::uint16_t port, const std::string& path) {
    Fd fd = connect_to(port);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    std::string buffer;
    for (auto _ : state) {
        if (!artifacts::send_all(fd.get(), request) || !read_answer(fd.get(), buffer)) {
            state.SkipWithError("the answer did not come");
            return;
        }
    }
}

// The bare loop: one blocking connection, the request read up to its empty
// line, a fixed head and the file by sendfile.
struct BareServer {
    Fd listener;
    std::uint16_t port = 0;
    std::thread thread;
    explicit BareServer(const fs::path& file) {
        listener = artifacts::bind_listener({127, 0, 0, 1}, 0);
        sockaddr_in in{};
        socklen_t length = sizeof in;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&in), &length);
        port = ntohs(in.sin_port);
        thread = std::thread([this, file] {
            Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            const int on = 1;
            ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            const std::uintmax_t size = bench_support::scratch_size(file);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
            std::string buffer;
            char piece[8192];
            for (;;) {
                const ssize_t got = ::recv(connection.get(), piece, sizeof piece, 0);
                if (got <= 0) return;
                buffer.append(piece, std::size_t(got));
                if (buffer.find("\r\n\r\n") == std::string::npos) continue;
                buffer.clear();
                Fd data(bench_support::bare_open(file, O_RDONLY | O_CLOEXEC));
                if (!artifacts::send_all(connection.get(), head)) return;
                off_t at = 0;
                while (std::uintmax_t(at) < size)
                    if (::sendfile(connection.get(), data.get(), &at, size - std::size_t(at)) <= 0) return;
            }
        });
    }
    ~BareServer() {
        ::shutdown(listener.get(), SHUT_RDWR);
        thread.join();
    }
};

void BM_ServerGetSmall(benchmark::State& state) { get_loop(state, site().port, "/small.bin"); }
void BM_BareGetSmall(benchmark::State& state) {
    BareServer bare(site().root / "Bench/site/small.bin");
    get_loop(state, bare.port, "/small.bin");
}
void BM_ServerGetLarge(benchmark::State& state) { get_loop(state, site().port, "/large.bin"); }
void BM_BareGetLarge(benchmark::State& state) {
    BareServer bare(site().root / "Bench/site/large.bin");
    get_loop(state, bare.port, "/large.bin");
}

// Streams that read what they are sent, so no outbox fills.
// Waits until `ready` holds of the room, at most ten seconds.
template <typename Ready>
bool wait_for_room(artifacts::Room& room, Ready ready) {
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard lock(room.lock);
            if (ready(room.contents)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void BM_RoomBroadcastHundred(benchmark::State& state) {
    Site& s = site();
    auto server = s.servers->find_room("bench2");
    // The pages of an earlier repetition leave first, or some of the new
    // ones would find the room full.
    if (!wait_for_room(server->room, [](const artifacts::RoomContents& c) { return c.members.empty(); })) {
        state.SkipWithError("the earlier pages did not leave");
        return;
    }
    std::vector<Fd> pages;
    for (int i = 0; i < 100; ++i) {
        pages.push_back(connect_to(s.port));
        const std::string join = "GET /_artifact/events?who=p" + std::to_string(i) +
                                 " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) + "\r\n\r\n";
        (void)artifacts::send_all(pages.back().get(), join);
    }
    std::atomic<bool> done = false;
    std::thread drain([&] {
        char piece[65536];
        while (!done)
            for (const Fd& page : pages) (void)::recv(page.get(), piece, sizeof piece, MSG_DONTWAIT);
    });
    // Every page has joined before the clock starts.
    if (!wait_for_room(server->room, [](const artifacts::RoomContents& c) { return c.members.size() >= 100; })) {
        done = true;
        drain.join();
        state.SkipWithError("not every page joined");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const base::Json message = std::string(1024, 'm');
    for (auto _ : state) artifacts::room_broadcast(server->room, "message", message);
    // A stream that fell behind leaves the room, and fewer pages would make
    // the broadcast look cheaper than it is.
    {
        std::lock_guard lock(server->room.lock);
        if (server->room.contents.members.size() < 100) state.SkipWithError("a page fell behind and left");
    }
    done = true;
    drain.join();
}

// Writes one room frame to every pair's first end while a thread empties
// their second ends: the bare loops the broadcast is measured against.
void broadcast_over(benchmark::State& state, const std::vector<std::pair<Fd, Fd>>& pairs) {
    std::atomic<bool> done = false;
    std::thread drain([&] {
        char piece[65536];
        while (!done)
            for (auto& pair : pairs) (void)::recv(pair.second.get(), piece, sizeof piece, MSG_DONTWAIT);
    });
    const std::string frame = artifacts::room_frame("message", base::Json(std::string(1024, 'm')));
    for (auto _ : state)
        for (auto& pair : pairs) (void)::send(pair.first.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
    done = true;
    drain.join();
}

void BM_BareBroadcastHundred(benchmark::State& state) {
    std::vector<std::pair<Fd, Fd>> pairs;
    for (int i = 0; i < 100; ++i) {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds);
        pairs.emplace_back(Fd(fds[0]), Fd(fds[1]));
    }
    broadcast_over(state, pairs);
}

// The same loop over loopback TCP connections, the streams' own transport.
void BM_BareBroadcastHundredTcp(benchmark::State& state) {
    Fd listener = artifacts::bind_listener({127, 0, 0, 1}, 0);
    sockaddr_in in{};
    socklen_t length = sizeof in;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&in), &length);
    std::vector<std::pair<Fd, Fd>> pairs;
    for (int i = 0; i < 100; ++i) {
        Fd reader = connect_to(ntohs(in.sin_port));
        Fd writer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        const int on = 1;
        ::setsockopt(writer.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        pairs.emplace_back(std::move(writer), std::move(reader));
    }
    broadcast_over(state, pairs);
}

}  // namespace

BENCHMARK(BM_ServerGetSmall);
BENCHMARK(BM_BareGetSmall);
BENCHMARK(BM_ServerGetLarge);
BENCHMARK(BM_BareGetLarge);
BENCHMARK(BM_RoomBroadcastHundred);
BENCHMARK(BM_BareBroadcastHundred);
BENCHMARK(BM_BareBroadcastHundredTcp);
BENCHMARK_MAIN();
