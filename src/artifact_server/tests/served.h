#pragma once

// A served artifact on a real loopback socket, and a raw client for it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "artifact_server/server.h"
#include "artifacts/manifest.h"
#include "test_support/temp_dir.h"

namespace artifacts::testing {

inline ServerSettings test_settings() {
    ServerSettings settings;
    settings.ports = {0, 0};
    settings.stream.idle_check = std::chrono::milliseconds(50);
    return settings;
}

// One artifact in a library of its own, served on a port the system picks.
class Served {
public:
    explicit Served(ServerSettings settings = test_settings(), std::string entry = "index.html",
                    std::string artifact_id = "abc234")
        : id(std::move(artifact_id)), servers(std::make_shared<Servers>(settings)) {
        folder = dir.path() / "Plan";
        dir.write("Plan/site/.keep");
        Artifact artifact{folder, {}, false};
        artifact.manifest.id = id;
        artifact.manifest.title = "Plan";
        artifact.manifest.entry = std::move(entry);
        artifact.manifest.version = 1;
        (void)write_manifest(artifact);
        auto [sender, receiver] = runtime::bounded_channel<ChangeSignal>(1);
        changes = std::move(receiver);
        servers->attach(std::make_shared<KindRegistry>(), sender);
        serve();
    }
    ~Served() { servers->stop_all(); }

    void serve() {
        auto listed = servers->serve_listed(dir.path(), {id}, 0);
        port = servers->served_port(id).value_or(0);
    }
    void site(const std::string& relative, std::string_view content) const {
        dir.write("Plan/site/" + relative, content);
    }
    std::shared_ptr<ArtifactServer> server() const { return servers->find_room(id); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    std::string id;
    qm_test::TempDir dir;
    std::filesystem::path folder;
    std::shared_ptr<Servers> servers;
    runtime::Receiver<ChangeSignal> changes;
    std::uint16_t port = 0;
};

inline Fd connect_to(std::uint16_t port, std::array<std::uint8_t, 4> address = {127, 0, 0, 1}) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::memcpy(&in.sin_addr.s_addr, address.data(), 4);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) return {};
    return fd;
}

// Whether nothing listens on the port any more within `limit`: a stopped
// listener is closed by its accept loop as that ends, on its own thread,
// which a loaded machine may run late.
inline bool closed_within(std::uint16_t port, std::array<std::uint8_t, 4> address = {127, 0, 0, 1},
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (connect_to(port, address)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        ::usleep(5000);
    }
    return true;
}

// Everything the server sends until it closes, or until `limit` passes.
// The limit only bounds a hang: a busy machine may take seconds to move and
// answer a body of hundreds of megabytes.
inline std::string read_until_closed(int fd, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return out;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return out;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return out;
        out.append(buffer, std::size_t(got));
    }
}

// A page's stream, open once its hello has come; empty when it never came.
inline Fd open_stream(std::uint16_t port, const std::string& who, const std::string& host,
                      std::array<std::uint8_t, 4> address = {127, 0, 0, 1}, const std::string& extra = "") {
    Fd fd = connect_to(port, address);
    if (!fd || !send_all(fd.get(),
                         "GET /_artifact/events?who=" + who + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n"))
        return {};
    std::string read;
    char buffer[4096];
    while (read.find("event: hello") == std::string::npos) {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) return {};
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got <= 0) return {};
        read.append(buffer, std::size_t(got));
    }
    return fd;
}

// Whether the server has ended the connection: what it sent before is read
// and dropped.
inline bool ended_by_server(int fd) {
    (void)read_until_closed(fd);
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Sends the bytes, half-closes, and reads the whole answer.
inline std::string ask(std::uint16_t port, std::string_view bytes) {
    Fd fd = connect_to(port);
    if (!fd) return "(no connection)";
    (void)send_all(fd.get(), bytes);
    ::shutdown(fd.get(), SHUT_WR);
    return read_until_closed(fd.get());
}

}  // namespace artifacts::testing
