/*
 * Plays both sides of an artifact shared on the local network, with real sockets and raw HTTP. A
 * Served instance answers the owner on its loopback port, and share_on_network opens a second
 * port, on the address in `lan`, where requests count as a guest's. The tests follow a guest from
 * the invitation link to the cookie and on to what that cookie opens, then read the share's status
 * and fill the places one guest address may hold. The manifest is read from disk just before
 * sharing, so an artifact must be served first and shared second.
 */
#include <thread>

#include <gtest/gtest.h>

#include "artifact_server/connections.h"
#include "artifact_server/share_status.h"
#include "artifacts/library.h"
#include "served.h"

namespace artifacts {
namespace {

using testing::closed_within;
using testing::connect_to;
using testing::read_until_closed;
using testing::Served;

// 127.0.0.2 stands in for the machine's address on the local network.
constexpr std::array<std::uint8_t, 4> lan{127, 0, 0, 2};

// The ports stay at 0 from test_settings, so the system also picks the port guests use, and a test
// must take it from the result of share_on_network.
ServerSettings shared_settings() {
    ServerSettings settings = testing::test_settings();
    settings.network = lan;
    return settings;
}

// Keeps two failures apart: "(refused)" means no connection was made, while an empty string means
// the connection was made but no byte of an answer came back.
std::string ask_lan(std::uint16_t port, const std::string& bytes) {
    Fd fd = connect_to(port, lan);
    if (!fd) return "(refused)";
    (void)send_all(fd.get(), bytes);
    ::shutdown(fd.get(), SHUT_WR);
    return read_until_closed(fd.get());
}

// `extra` holds whole header lines, each with its own CRLF, because the blank line that ends the
// head follows it directly. The Host matches neither the address nor the port being asked, and
// guests are answered all the same.
std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 192.0.2.1:1\r\n" + extra + "\r\n";
}

class Sharing : public ::testing::Test {
protected:
    void SetUp() override { served.site("index.html", "<head><title>Poll</title></head>"); }
    // Calling this again while the artifact is shared replaces the key and the right to change but
    // keeps the port, which the first test relies on.
    base::Result<std::uint16_t> share(const std::string& key, bool may_change) {
        const Artifact artifact = *read_artifact(served.folder);
        return served.servers->share_on_network({artifact}, artifact, key, may_change);
    }
    // Built anew for each test before SetUp runs, so no share or key carries over from one test to
    // the next.
    Served served{shared_settings()};
};

TEST_F(Sharing, the_invitation_sets_the_cookie_that_admits_a_guest) {
    const std::string key = "kkkkkkkkkkkkkkkkkkkkkkkkkk";
    auto port = share(key, true);
    ASSERT_TRUE(port) << port.error().with_causes();
    EXPECT_NE(*port, served.port);
    // The cookie's name ends in the artifact's id. Another cookie stands before it, so the server
    // has to find its own among several.
    const std::string cookie = "Cookie: other=1; artifact_abc234=" + key + "\r\n";

    const std::string stranger = ask_lan(*port, get("/"));
    EXPECT_TRUE(stranger.starts_with("HTTP/1.1 403 ")) << stranger;
    EXPECT_NE(stranger.find("This page is shared by a link. Ask the person who shared it for the link.</p>"),
              std::string::npos);
    EXPECT_NE(stranger.find("<title>Shared with Quillmarch</title>"), std::string::npos);
    EXPECT_TRUE(ask_lan(*port, get("/_artifact/events?who=x")).starts_with("HTTP/1.1 403 "));
    // The invitation here is only the beginning of the real key, so a comparison that stopped at
    // the shorter text would let it in.
    EXPECT_TRUE(ask_lan(*port, get("/?invite=kkk")).starts_with("HTTP/1.1 403 "));

    // The redirect drops the invitation from the address but must leave the path as it was sent:
    // %20 stays escaped in Location.
    const std::string invited = ask_lan(*port, get("/my%20page?invite=" + key));
    EXPECT_TRUE(invited.starts_with("HTTP/1.1 302 ")) << invited;
    EXPECT_NE(invited.find("Location: /my%20page\r\n"), std::string::npos);
    // Max-Age is one year in seconds: 365 * 86400 = 31536000.
    EXPECT_NE(invited.find("Set-Cookie: artifact_abc234=" + key + "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax"),
              std::string::npos);

    const std::string page = ask_lan(*port, get("/", cookie));
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 ")) << page;
    EXPECT_NE(page.find("<script src=\"/_artifact/client.js?guest\"></script>"), std::string::npos);
    EXPECT_NE(page.find("-g\""), std::string::npos);
    // A valid cookie opens only the shared values; the other store stays closed to a guest even
    // for reading.
    EXPECT_TRUE(ask_lan(*port, get("/_artifact/storage?key=a", cookie)).starts_with("HTTP/1.1 403 "));
    EXPECT_TRUE(ask_lan(*port, get("/_artifact/shared?key=a", cookie)).starts_with("HTTP/1.1 200 "));

    // Look-only: reading stays, writing is refused.
    ASSERT_EQ(share(key, false).value_or(0), *port);
    // The key has not changed, so the cookie still admits this guest and the refusal can come only
    // from the share being look-only. Content-Length matches the one byte of the body.
    const std::string put =
        "PUT /_artifact/shared?key=a HTTP/1.1\r\nHost: x\r\n" + cookie + "Content-Length: 1\r\n\r\n1";
    const std::string refused = ask_lan(*port, put);
    EXPECT_NE(refused.find("this artifact is shared to look at only"), std::string::npos) << refused;

    // A new key turns the old cookie away; stopping closes the door.
    ASSERT_EQ(share("nnnnnnnnnnnnnnnnnnnnnnnnnn", true).value_or(0), *port);
    EXPECT_TRUE(ask_lan(*port, get("/", cookie)).starts_with("HTTP/1.1 403 "));
    EXPECT_TRUE(served.servers->stop_share("abc234"));
    // The second stop finds no share left and says so with false, without failing.
    EXPECT_FALSE(served.servers->stop_share("abc234"));
    EXPECT_TRUE(closed_within(*port, lan));
}

TEST_F(Sharing, the_status_counts_guests_not_the_owners_pages_and_ends_with_the_share) {
    ASSERT_NE(served.server(), nullptr);
    EXPECT_EQ(share_status(*served.servers, "abc234"), std::nullopt) << "served, not shared";
    EXPECT_FALSE(any_shared(*served.servers));
    auto port = share("kkkkkkkkkkkkkkkkkkkkkkkkkk", false);
    ASSERT_TRUE(port) << port.error().with_causes();
    // Looked up before the room is locked: the registry's lock comes first.
    const auto server = served.server();
    ASSERT_NE(server, nullptr);
    {
        // The members are put in by hand, with no page connected. The block gives the lock back
        // before share_status runs, since that looks the artifact up by id and would otherwise
        // take the two locks in the wrong order.
        std::lock_guard lock(server->room.lock);
        server->room.contents.members[1] = RoomMember{
            .who = "owner", .name = "Me", .host = true, .outbox = std::make_shared<Outbox>(), .guest = false};
        server->room.contents.members[2] = RoomMember{
            .who = "guest", .name = "Ann", .host = false, .outbox = std::make_shared<Outbox>(), .guest = true};
    }
    // Two members are in the room, but only the one marked as guest counts, so guests is 1.
    EXPECT_EQ(
        share_status(*served.servers, "abc234"),
        (ShareStatus{
            .key = "kkkkkkkkkkkkkkkkkkkkkkkkkk", .guests_may_change = false, .guests = 1, .network_port = *port}));
    EXPECT_TRUE(any_shared(*served.servers));
    EXPECT_EQ(invitation_link({192, 168, 1, 20}, 23105, "abc"), "http://192.168.1.20:23105/?invite=abc");
    EXPECT_TRUE(served.servers->stop_share("abc234"));
    EXPECT_EQ(share_status(*served.servers, "abc234"), std::nullopt);
    EXPECT_FALSE(any_shared(*served.servers));
    // An id that was never served gives the same empty status as one that is served but not
    // shared.
    EXPECT_EQ(share_status(*served.servers, "not-served"), std::nullopt);
}

TEST(SharedConnections, one_guest_address_holds_a_bounded_share) {
    // Only the bound per address acts here, not the head's time.
    ServerSettings settings = shared_settings();
    settings.head_time = std::chrono::minutes(10);
    Served served(settings);
    served.site("index.html", "<head><title>Poll</title></head>");
    const Artifact artifact = *read_artifact(served.folder);
    auto port = served.servers->share_on_network({artifact}, artifact, "kkkkkkkkkkkkkkkkkkkkkkkkkk", true);
    ASSERT_TRUE(port) << port.error().with_causes();
    // The server takes connections in the order they came: these first.
    std::vector<Fd> held;
    // These connections send nothing; each just occupies one of the places allowed to its address.
    for (std::size_t i = 0; i < connections_per_peer; ++i) {
        held.push_back(connect_to(*port, lan));
        ASSERT_TRUE(held.back()) << i;
    }
    // One connection over the bound: it is made, then ends without any HTTP answer, not even a
    // 403.
    EXPECT_EQ(ask_lan(*port, get("/")), "");
    // Another guest's address, and the owner's own pages, are still answered.
    Fd other(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000003);
    ASSERT_EQ(::bind(other.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(*port);
    std::memcpy(&to.sin_addr.s_addr, lan.data(), 4);
    ASSERT_EQ(::connect(other.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(send_all(other.get(), get("/")));
    ::shutdown(other.get(), SHUT_WR);
    // A 403 is the good outcome here: the request carries no cookie, and a refusal in HTTP shows
    // that the connection was given a place.
    EXPECT_TRUE(read_until_closed(other.get()).starts_with("HTTP/1.1 403 "));
    const std::string own = testing::ask(served.port, "GET / HTTP/1.1\r\nHost: " + served.host() + "\r\n\r\n");
    EXPECT_TRUE(own.starts_with("HTTP/1.1 200 ")) << own.substr(0, 200);
}

TEST(SharedConnections, a_guests_streams_leave_it_room_to_load_a_page) {
    Served served(shared_settings());
    served.site("index.html", "<head><title>Poll</title></head>");
    const std::string key = "kkkkkkkkkkkkkkkkkkkkkkkkkk";
    const Artifact artifact = *read_artifact(served.folder);
    auto port = served.servers->share_on_network({artifact}, artifact, key, true);
    ASSERT_TRUE(port) << port.error().with_causes();
    const std::string cookie = "Cookie: artifact_abc234=" + key + "\r\n";
    // As many pages as the guest has places, each with its stream.
    std::vector<Fd> streams;
    for (std::size_t i = 0; i < connections_per_peer; ++i) {
        // Each stream has said hello before the next one asks, so the first in the list is also
        // the oldest. Every one must open, even past the bound on streams, which works only if
        // older ones are let go.
        streams.push_back(testing::open_stream(*port, "g" + std::to_string(i), "192.0.2.1:1", lan, cookie));
        ASSERT_TRUE(streams.back()) << i;
    }
    EXPECT_LE(network_connections().count(SlotUse::stream), streams_per_peer);
    EXPECT_TRUE(ask_lan(*port, get("/", cookie)).starts_with("HTTP/1.1 200 "));
    // The page was answered because streams hold fewer places than the address has; the oldest
    // stream paid for a newer one.
    EXPECT_TRUE(testing::ended_by_server(streams.front().get()));
}

// The wrong keys are one character too long, one too short, and of equal length but different in
// the last character.
TEST(ShareKeys, compare_whole_keys_only) {
    EXPECT_TRUE(same_key("abc", "abc"));
    EXPECT_FALSE(same_key("abcd", "abc"));
    EXPECT_FALSE(same_key("ab", "abc"));
    EXPECT_FALSE(same_key("abd", "abc"));
    EXPECT_FALSE(same_key("", ""));
}

}  // namespace
}  // namespace artifacts
