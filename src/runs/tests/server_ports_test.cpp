// Ports, stops and forwards against a real sshd on 127.0.0.1, whose
// "server" is this machine.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/process.h"
#include "remote/keys.h"
#include "remote/ssh.h"
#include "runs/forward.h"
#include "runs/ports.h"
#include "test_support/ssh_server.h"

namespace {

namespace fs = std::filesystem;

// Returns the start of the answer, at most 512 bytes from a single read, or an empty string when
// the connection or the read fails. That is enough for callers that compare the status line.
std::string http_get(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET / HTTP/1.0\r\nHost: x\r\n\r\n";
        (void)::send(fd, request.data(), request.size(), 0);
        char buffer[512];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // recv gives 0 on a closed connection and -1 on an error, so the cast to an unsigned size
        // must stay behind this check.
        if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// Shares one sshd among the tests of the suite. A setup problem is stored as text in
// suite->skipped, and SetUp turns it into a skip for each test.
class ServerPorts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Must come first, because drive() reads the host and port from suite. The ssh folder is
        // then switched to the suite's own before any host key is scanned or trusted.
        suite = new qm_test::SuiteServer();
        remote::set_ssh_folder(suite->folder.path() / "ssh");
        if (suite->skipped) return;
        auto keys = remote::scan_host_keys(drive(""));
        if (!keys || !remote::trust_host_keys(*keys)) suite->skipped = "the server's key could not be trusted";
    }
    static void TearDownTestSuite() {
        // Tunnels and shared connections are closed while the server they lead to still exists.
        runs::close_tunnels();
        remote::close_shared_connections();
        delete suite;
    }
    void SetUp() override {
        if (suite->skipped) GTEST_SKIP() << *suite->skipped;
    }
    // Whatever remote folder is given appears locally as /mnt/quillmarch-test. An empty host means
    // the suite's server; another host string still uses that server's port.
    static remote::NetworkDrive drive(std::string remote_folder, std::string host = {}) {
        return {.local = "/mnt/quillmarch-test",
                .resolved = {},
                .host = host.empty() ? suite->server.host() : host,
                .port = suite->server.port(),
                .remote = std::move(remote_folder)};
    }
    // python's HTTP server listening in a folder of its own.
    std::optional<platform::ChildProcess> listen(const fs::path& in, std::uint16_t port) {
        platform::ProcessSpec spec{.program = "python3",
                                   .arguments = {"-m", "http.server", std::to_string(port), "--bind", "127.0.0.1"},
                                   .working_dir = in,
                                   .environment = platform::current_environment(),
                                   .stdout_mode = platform::Stdio::Null,
                                   .stderr_mode = platform::Stdio::Null};
        auto child = platform::ChildProcess::spawn(spec);
        if (!child) return std::nullopt;
        for (int i = 0; i < 300 && !qm_test::port_answers(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::move(*child);
    }

    // Static because gtest creates a new fixture object for each test, while the server has to
    // outlive them.
    static inline qm_test::SuiteServer* suite = nullptr;
};

TEST_F(ServerPorts, the_servers_ports_name_their_folders_here_and_stop_there) {
    qm_test::TempDir project;
    const std::uint16_t port = qm_test::free_tcp_port();
    auto child = listen(project.path(), port);
    ASSERT_TRUE(child);
    // The drive's remote folder is the listener's own working folder, so its cwd maps to exactly
    // the drive's local root.
    const auto d = drive(project.path().string());
    auto ports = runs::list_server_ports(d);
    auto found = std::ranges::find(ports, port, &runs::ListeningPort::port);
    ASSERT_NE(found, ports.end());
    EXPECT_EQ(found->process, "python3");
    EXPECT_EQ(found->cwd, fs::path("/mnt/quillmarch-test"));
    ASSERT_TRUE(runs::stop_server_process(d, found->pid));
    // The server is this machine, so the process is the test's own child and has to be waited for.
    // Until then its pid would still exist as a zombie and the second stop could not find it gone.
    auto ended = child->wait_for(std::chrono::seconds(5));
    EXPECT_TRUE(ended && ended->has_value());
    auto gone = runs::stop_server_process(d, found->pid);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().message().starts_with("could not stop process")) << gone.error().message();
    // Pid 0 stands for an owner the listing could not see. It must be refused before any signal,
    // since kill with 0 addresses the caller's whole process group.
    EXPECT_EQ(runs::stop_server_process(d, 0).error().message(), "that port's process belongs to another user");
}

TEST_F(ServerPorts, a_forward_answers_is_reused_and_ends_with_the_program) {
    qm_test::TempDir site;
    site.write("index.html", "hello");
    const std::uint16_t port = qm_test::free_tcp_port();
    auto child = listen(site.path(), port);
    ASSERT_TRUE(child);
    auto local = runs::forward_port(drive("/"), port, "0.0.0.0");
    ASSERT_TRUE(local) << local.error().with_causes();
    // The same port is busy here (the server is this machine), so another is chosen.
    EXPECT_NE(*local, port);
    EXPECT_TRUE(http_get(*local).starts_with("HTTP/1.0 200")) << http_get(*local);
    auto reused = runs::forward_port(drive("/"), port, "*");
    ASSERT_TRUE(reused);
    EXPECT_EQ(*reused, *local);
    EXPECT_EQ(runs::tunnel_count(), 1u);

    // The port is the same sshd's, but the key was trusted under the suite's host and not under
    // this one, so the call fails with a message instead of opening a tunnel.
    auto untrusted = runs::forward_port(drive("/", "root@localhost"), port, "127.0.0.1");
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().message(), "root@localhost is not trusted yet. Check it in Settings → Network drives.");

    runs::close_tunnels();
    EXPECT_EQ(runs::tunnel_count(), 0u);
    // Python is still serving on its own port; it is the tunnel's local end that has to fall
    // silent.
    EXPECT_FALSE(qm_test::port_answers(*local));
}

}  // namespace
