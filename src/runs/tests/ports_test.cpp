/*
 * Tests port listing from the text parsers up to live processes. Fixed samples of ss output and
 * kernel socket tables go through the parsers first, then come the address and label helpers and
 * the buffer that keeps the end of an error stream. The last test starts real python servers,
 * finds one in the local listing and stops it by pid and port together.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/process.h"
#include "runs/forward.h"
#include "runs/panel_model.h"
#include "runs/ports.h"
#include "test_support/ssh_server.h"

namespace {

namespace fs = std::filesystem;
using runs::ListeningPort;

// Maps the server's /home/dev to /mnt/app here, so /home/dev/app/web becomes /mnt/app/app/web. A
// folder outside /home/dev has no local path.
const remote::NetworkDrive drive{
    .local = "/mnt/app", .resolved = {}, .host = "dev@box", .port = {}, .remote = "/home/dev"};

TEST(Ports, the_servers_listing_reads_ss_and_the_folders_after_it) {
    const std::string output =
        "LISTEN 0 511 0.0.0.0:5173 0.0.0.0:* users:((\"node\",pid=812,fd=20))\n"
        "LISTEN 0 511 [::]:5173 [::]:* users:((\"node\",pid=812,fd=21))\n"
        "LISTEN 0 128 127.0.0.1%lo:5191 0.0.0.0:* users:((\"python3\",pid=900,fd=3))\n"
        "LISTEN 0 128 *:22 *:*\n"
        "LISTEN 0 128 [::1]:3000 [::]:* users:((\"srv\",pid=77,fd=3))\n"
        "short line\n"
        "LISTEN 0 1 0.0.0.0:notaport 0.0.0.0:*\n"
        "--- cwd\n812 /home/dev/app/web\n900 /opt/elsewhere\n77 \nbad line\n";
    const auto ports = runs::parse_server_ports(output, drive);
    // Rows come sorted by port. The two 5173 lines share pid 812 and merge into one with the first
    // address. A line without a users column gets pid 0 and "(another user)". The "%lo" suffix and
    // the IPv6 brackets are removed, and pid 77 has a blank folder, so no cwd.
    const std::vector<ListeningPort> expected = {
        {22, "*", 0, "(another user)", std::nullopt},
        {3000, "::1", 77, "srv", std::nullopt},
        {5173, "0.0.0.0", 812, "node", fs::path("/mnt/app/app/web")},
        {5191, "127.0.0.1", 900, "python3", std::nullopt},
    };
    EXPECT_EQ(ports, expected);
    EXPECT_TRUE(runs::parse_server_ports("", drive).empty());
    // Without the "--- cwd" section the port is still listed, just without a folder.
    EXPECT_EQ(runs::parse_server_ports("LISTEN 0 5 0.0.0.0:80 0.0.0.0:* users:((\"a\",pid=1,fd=1))\n", drive)[0].cwd,
              std::nullopt);
}

TEST(Ports, the_kernel_tables_give_listening_sockets_only) {
    std::string v4 =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0\n"
        "   1: 0100007F:1F91 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 4243 1 0\n"
        "   2: garbage\n";
    // State 0A is a listening socket and 01 an established one, so just the first row is kept. The
    // address is hex with its bytes reversed: 0100007F reads as 7F.00.00.01, or 127.0.0.1. The
    // port is plain hex, 1F90 being 8080.
    auto sockets = runs::parse_tcp_table(v4, false);
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(sockets[0].port, 8080);
    EXPECT_EQ(sockets[0].address, "127.0.0.1");
    EXPECT_EQ(sockets[0].inode, 4242u);

    std::string v6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue "
        "tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:0016 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000     0        0 99 1 0\n";
    // In IPv6 rows each group of eight hex digits is reversed separately: the last, 01000000,
    // becomes 00000001, which gives ::1.
    sockets = runs::parse_tcp_table(v6, true);
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(sockets[0].address, "::1");
    EXPECT_EQ(sockets[0].port, 22);
}

TEST(Ports, forward_targets_and_the_panels_labels) {
    // A wildcard is an address to bind, not one to connect to, so all three forms become IPv4
    // loopback. Other IPv6 addresses get brackets unless they have them, which keeps their colons
    // apart from the port's.
    EXPECT_EQ(runs::forward_target("0.0.0.0"), "127.0.0.1");
    EXPECT_EQ(runs::forward_target("*"), "127.0.0.1");
    EXPECT_EQ(runs::forward_target("[::]"), "127.0.0.1");
    EXPECT_EQ(runs::forward_target("::1"), "[::1]");
    EXPECT_EQ(runs::forward_target("[fe80::1]"), "[fe80::1]");
    EXPECT_EQ(runs::forward_target("192.168.1.20"), "192.168.1.20");
    EXPECT_EQ(runs::ports_label({8080}), ":8080");
    EXPECT_EQ(runs::ports_label({8080, 3000}), ":8080 :3000");
    EXPECT_EQ(runs::ports_label({8080, 3000, 1, 2}), ":8080 :3000 +2");
    const std::vector<runs::RunsFolder> folders{{"shop", "/code/shop"}};
    EXPECT_EQ(runs::folder_label(folders, "/code/shop/web"), "in web");
    EXPECT_EQ(runs::folder_label(folders, "/tools/mock"), "in /tools/mock");
    // Folders match by whole path components: /code/shopx begins with the same text as /code/shop
    // but is not inside it. A port without a cwd counts as other.
    auto split = runs::split_ports({{1, "", 1, "a", fs::path("/code/shop/x")},
                                    {2, "", 2, "b", fs::path("/code/shopx")},
                                    {3, "", 3, "c", std::nullopt}},
                                   folders);
    EXPECT_EQ(split.own.size(), 1u);
    EXPECT_EQ(split.other.size(), 2u);
}

TEST(Ports, the_error_tail_keeps_the_last_part_whole_characters_only) {
    runs::ErrorTail tail;
    // Exactly 4096 bytes are kept whole. The next 904 make 5000, which is cut to the last 2048:
    // 1144 a's and 904 b's. The a's are still there because take_text does not empty the buffer.
    tail.append(std::string(4096, 'a'));
    EXPECT_EQ(tail.take_text().size(), 4096u);
    tail.append(std::string(904, 'b'));
    EXPECT_EQ(tail.take_text(), std::string(1144, 'a') + std::string(904, 'b'));
    runs::ErrorTail split;
    split.append("caf\xc3");
    split.append("\xa9!");
    EXPECT_EQ(split.take_text(), "caf\u00e9!");
    runs::ErrorTail wide;
    // The total is 5049 bytes, so the 2048-byte cut falls between the two bytes of the é. Its
    // stray second byte is dropped, leaving 2047.
    wide.append(std::string(3000, 'x') + "\u00e9" + std::string(2047, 'y'));
    EXPECT_EQ(wide.take_text(), std::string(2047, 'y'));
}

// A real listener: python's one-line HTTP server in a folder of the test's.
struct Listener {
    qm_test::TempDir folder;
    std::uint16_t port = qm_test::free_tcp_port();
    // Empty until start() has spawned the process, so check start() before using it.
    std::optional<platform::ChildProcess> child;
    bool start() {
        platform::ProcessSpec spec{.program = "python3",
                                   .arguments = {"-m", "http.server", std::to_string(port), "--bind", "127.0.0.1"},
                                   .working_dir = folder.path(),
                                   .environment = platform::current_environment(),
                                   .stdout_mode = platform::Stdio::Null,
                                   .stderr_mode = platform::Stdio::Null};
        auto spawned = platform::ChildProcess::spawn(spec);
        if (!spawned) return false;
        child.emplace(std::move(*spawned));
        // Python needs time to bind, so the port is tried up to 300 times with 10 ms pauses. The
        // loop also ends when the tries run out, which is why the result comes from a fresh probe.
        for (int i = 0; i < 300 && !qm_test::port_answers(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return qm_test::port_answers(port);
    }
};

TEST(Ports, a_listening_child_is_listed_with_its_folder_and_stopped) {
    Listener listener;
    ASSERT_TRUE(listener.start());
    auto ports = runs::list_local_ports();
    auto found = std::ranges::find(ports, listener.port, &ListeningPort::port);
    ASSERT_NE(found, ports.end());
    EXPECT_EQ(found->pid, static_cast<std::uint32_t>(listener.child->pid()));
    EXPECT_EQ(found->cwd, listener.folder.path());
    EXPECT_TRUE(std::ranges::is_sorted(ports, {}, &ListeningPort::port));

    // A pid that does not hold the port is never signalled.
    Listener other;
    ASSERT_TRUE(other.start());
    // This pid is alive and belongs to the test, but it holds a different port. Pid and port must
    // match, or a stale row could stop an unrelated process.
    EXPECT_FALSE(runs::stop_local_process(found->pid, other.port));
    EXPECT_FALSE(runs::stop_local_process(1, listener.port));
    ASSERT_TRUE(runs::stop_local_process(found->pid, listener.port));
    auto ended = listener.child->wait_for(std::chrono::seconds(5));
    ASSERT_TRUE(ended && ended->has_value());
    EXPECT_FALSE(qm_test::port_answers(listener.port));
    // The second server still answers, so neither the refused calls nor the real stop reached it.
    EXPECT_TRUE(qm_test::port_answers(other.port));
}

}  // namespace
