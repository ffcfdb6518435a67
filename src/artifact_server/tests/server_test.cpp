#include "artifact_server/server.h"

#include <gtest/gtest.h>

#include <thread>

#include "artifact_server/connections.h"
#include "artifacts/library.h"
#include "artifacts/library_folder.h"
#include "served.h"

namespace artifacts {
namespace {

using testing::ask;
using testing::closed_within;
using testing::connect_to;
using testing::read_until_closed;
using testing::Served;

std::string get_data(const Served& served) {
    return ask(served.port, "GET /data.txt HTTP/1.1\r\nHost: " + served.host() + "\r\n\r\n");
}

TEST(Servers, a_restart_keeps_the_port_while_old_connections_linger) {
    Served served;
    served.site("data.txt", "x");
    const std::uint16_t port = served.port;
    ASSERT_NE(port, 0);
    // The server closes this one first, which leaves the port in TIME_WAIT.
    EXPECT_TRUE(get_data(served).starts_with("HTTP/1.1 200 "));
    const Artifact noted = *read_artifact(served.folder);
    EXPECT_EQ(noted.manifest.port, port);
    served.servers->stop_serving("abc234");
    EXPECT_EQ(served.servers->served_port("abc234"), std::nullopt);
    ASSERT_TRUE(closed_within(port)) << "the stopped server's port stays open";
    served.serve();
    EXPECT_EQ(served.port, port);
    EXPECT_TRUE(get_data(served).starts_with("HTTP/1.1 200 "));
}

TEST(Servers, a_stopped_server_answers_nothing_more_on_an_open_connection) {
    Served served;
    served.site("data.txt", "x");
    Fd open = connect_to(served.port);
    const std::string request = "GET /data.txt HTTP/1.1\r\nHost: " + served.host() + "\r\n\r\n";
    ASSERT_TRUE(send_all(open.get(), request));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    served.servers->stop_serving("abc234");
    ASSERT_TRUE(send_all(open.get(), request));
    const std::string answers = read_until_closed(open.get());
    EXPECT_EQ(answers.find("HTTP/1.1"), answers.rfind("HTTP/1.1")) << answers;
    EXPECT_EQ(connect_to(served.port).get() >= 0 ? ask(served.port, request) : "", "");
}

TEST(Servers, slow_clients_make_room_for_a_new_one) {
    // Only the pool's bound acts here, not the head's time.
    ServerSettings settings = testing::test_settings();
    settings.head_time = std::chrono::minutes(10);
    Served served(settings);
    served.site("data.txt", "x");
    // Each has begun a request it never ends, as a client that sends a byte
    // every few seconds does; the server takes them in the order they came.
    std::vector<Fd> slow;
    for (std::size_t i = 0; i < connection_limit + 8; ++i) {
        slow.push_back(connect_to(served.port));
        ASSERT_TRUE(slow.back()) << i;
        ASSERT_TRUE(send_all(slow.back().get(), "G"));
    }
    EXPECT_TRUE(get_data(served).starts_with("HTTP/1.1 200 "));
    EXPECT_LE(held_connections(false), connection_limit);
    // Those that waited longest were let go without a word.
    EXPECT_EQ(read_until_closed(slow.front().get()), "");
    EXPECT_EQ(read_until_closed(slow[8].get()), "");
}

// Waits, within a bound that only stops a hang, until the pool holds
// `count` places for `use`.
bool pool_reaches(SlotUse use, std::size_t count) {
    for (int look = 0; look < 6000; ++look) {
        if (local_connections().count(use) == count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Whether the server reset the connection, which a client that reads
// nothing sees without reading.
bool was_reset(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, int(limit.count())) > 0 && (p.revents & (POLLHUP | POLLERR));
}

std::string get_root(const Served& served) {
    return ask(served.port, "GET / HTTP/1.1\r\nHost: " + served.host() + "\r\n\r\n");
}

TEST(Servers, open_streams_leave_room_for_a_new_request) {
    struct Case {
        const char* name;
        std::size_t streams;
    };
    // Below the pool the bound lets the oldest stream go for a newer one; a
    // bound as large as the pool lets it go for the request.
    for (const Case c : {Case{"streams bounded below the pool", 16}, Case{"streams bounded by the pool", 24}}) {
        SCOPED_TRACE(c.name);
        ServerSettings settings = testing::test_settings();
        settings.connections = 24;
        settings.streams = c.streams;
        std::vector<std::unique_ptr<Served>> artifacts;
        std::vector<Fd> streams;
        for (int a = 0; a < 3; ++a) {
            artifacts.push_back(std::make_unique<Served>(settings, "index.html", "art" + std::to_string(a)));
            artifacts.back()->site("index.html", "<p>plan</p>");
            // Each stream is open before the next one asks.
            for (int i = 0; i < 8; ++i) {
                streams.push_back(
                    testing::open_stream(artifacts.back()->port, "p" + std::to_string(i), artifacts.back()->host()));
                ASSERT_TRUE(streams.back()) << a << " " << i;
            }
        }
        EXPECT_LE(local_connections().count(SlotUse::stream), std::min<std::size_t>(c.streams, 24));
        for (const auto& artifact : artifacts) {
            const std::string page = get_root(*artifact);
            EXPECT_TRUE(page.starts_with("HTTP/1.1 200 ")) << page.substr(0, 200);
        }
        // The oldest stream went, as a page's stream ends when it closes;
        // the newest is still open.
        EXPECT_TRUE(testing::ended_by_server(streams.front().get()));
        char peeked = 0;
        EXPECT_NE(::recv(streams.back().get(), &peeked, 1, MSG_PEEK | MSG_DONTWAIT), 0);
    }
}

TEST(Servers, clients_that_never_read_make_room_and_are_cut_off) {
    ServerSettings settings = testing::test_settings();
    settings.connections = 8;
    // Only the pool acts here, not the write's time.
    settings.write_time = std::chrono::minutes(10);
    Served served(settings);
    served.site("index.html", "<p>plan</p>");
    served.site("big.bin", "");
    std::filesystem::resize_file(served.folder / "site/big.bin", 64 << 20);
    auto never_reading = [&](const Served& to) {
        Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int small = 4096;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(to.port);
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&in), sizeof in), 0);
        EXPECT_TRUE(send_all(fd.get(), "GET /big.bin HTTP/1.1\r\nHost: " + to.host() + "\r\n\r\n"));
        return fd;
    };
    std::vector<Fd> readers;
    for (int i = 0; i < 8; ++i) readers.push_back(never_reading(served));
    ASSERT_TRUE(pool_reaches(SlotUse::awaiting_client, 8));
    EXPECT_TRUE(get_root(served).starts_with("HTTP/1.1 200 "));
    // One of them was let go for it, and only one.
    std::vector<pollfd> waiting;
    for (const Fd& reader : readers) waiting.push_back({reader.get(), 0, 0});
    ASSERT_GT(::poll(waiting.data(), waiting.size(), 30000), 0);
    std::size_t cut = 0;
    for (const Fd& reader : readers) cut += was_reset(reader.get(), std::chrono::milliseconds(0)) ? 1 : 0;
    EXPECT_EQ(cut, 1u);

    // With no newcomer, an answer nobody reads ends at the write's time.
    settings.connections = connection_limit;
    settings.write_time = std::chrono::milliseconds(200);
    Served hurried(settings, "index.html", "hurried");
    hurried.site("big.bin", "");
    std::filesystem::resize_file(hurried.folder / "site/big.bin", 64 << 20);
    Fd idle = never_reading(hurried);
    EXPECT_TRUE(was_reset(idle.get(), std::chrono::seconds(30)));
}

TEST(Servers, a_request_head_that_trickles_in_is_cut_off) {
    ServerSettings settings = testing::test_settings();
    settings.head_time = std::chrono::milliseconds(200);
    Served served(settings);
    served.site("data.txt", "x");
    // An idle connection, as a kept-alive one between requests, goes quietly.
    Fd idle = connect_to(served.port);
    EXPECT_EQ(read_until_closed(idle.get()), "");

    Fd slow = connect_to(served.port);
    ASSERT_TRUE(send_all(slow.get(), "GET /data.txt HTTP/1.1\r\nX-Slow: "));
    std::atomic<bool> done = false;
    std::thread trickle([&] {
        for (int i = 0; i < 10000 && !done; ++i) {
            if (!send_all(slow.get(), "a")) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const std::string answer = read_until_closed(slow.get());
    done = true;
    trickle.join();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 ")) << answer;
    EXPECT_NE(answer.find("the request took too long to arrive"), std::string::npos);
    EXPECT_TRUE(get_data(served).starts_with("HTTP/1.1 200 "));
}

TEST(Servers, a_refresh_keeps_the_port_and_announces_only_a_new_version) {
    Served served;
    auto server = served.server();
    auto outbox = std::make_shared<Outbox>();
    {
        std::lock_guard lock(server->room.lock);
        server->room.contents.members.emplace(1, RoomMember{"a", "", true, outbox, false});
    }
    const std::uint16_t port = served.port;
    served.serve();
    EXPECT_TRUE(outbox->queue.empty());
    Artifact artifact = *read_artifact(served.folder);
    artifact.manifest.version = 2;
    artifact.manifest.entry = "main.html";
    ASSERT_TRUE(write_manifest(artifact));
    served.serve();
    EXPECT_EQ(served.port, port);
    EXPECT_EQ(server->entry_now(), "main.html");
    ASSERT_EQ(outbox->queue.size(), 1u);
    EXPECT_EQ(*outbox->queue.front(), "event: version\ndata: 2\n\n");
}

TEST(Servers, listing_follows_the_library) {
    Served served;
    std::filesystem::remove_all(served.folder);
    served.servers->serve_listed(served.dir.path(), {}, 0);
    EXPECT_TRUE(served.servers->served_ids().empty());
}

TEST(Servers, the_least_recently_used_of_thirty_three_is_stopped) {
    qm_test::TempDir dir;
    ASSERT_TRUE(hold_library(dir.path()));
    auto servers = std::make_shared<Servers>(testing::test_settings());
    std::vector<Artifact> made;
    for (int i = 0; i < 33; ++i) {
        Artifact artifact{dir.path() / ("a" + std::to_string(i)), {}, false};
        dir.write("a" + std::to_string(i) + "/site/index.html", "x");
        artifact.manifest.id = "id" + std::to_string(i);
        made.push_back(artifact);
    }
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(servers->start_serving(made[std::size_t(i)], {}));
    // The first one answers a request, so the second is the oldest.
    ASSERT_TRUE(servers->start_serving(made[0], {}));
    ASSERT_TRUE(servers->start_serving(made[32], {}));
    const auto ids = servers->served_ids();
    EXPECT_EQ(ids.size(), 32u);
    EXPECT_TRUE(servers->find_room("id0"));
    EXPECT_FALSE(servers->find_room("id1"));
    servers->stop_all();
}

TEST(Servers, no_free_port_is_an_error_naming_the_range) {
    ServerSettings settings = testing::test_settings();
    Fd busy = bind_listener(settings.loopback, 0);
    sockaddr_in in{};
    socklen_t length = sizeof in;
    ASSERT_EQ(::getsockname(busy.get(), reinterpret_cast<sockaddr*>(&in), &length), 0);
    const std::uint16_t port = ntohs(in.sin_port);
    settings.ports = {port, port};
    auto picked = pick_port(settings, 0, {});
    ASSERT_FALSE(picked);
    EXPECT_EQ(picked.error().message(),
              fmt::format("no port between {} and {} is free to serve the artifact on", port, port));
    // A wanted port that another artifact noted is passed over.
    settings.ports = {0, 0};
    busy = Fd();
    auto other = pick_port(settings, port, {port});
    ASSERT_TRUE(other);
    EXPECT_NE(other->second, port);
}

}  // namespace
}  // namespace artifacts
