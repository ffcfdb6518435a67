/*
 * Checks the choice of the local network address twice, first on made-up lists of interfaces and
 * then on real ones. The real ones live in a child process with a network namespace of its own, so
 * the computer's own network is left alone. The child sends one line of text back through a pipe,
 * and the parent turns it into a skip or compares it with the expected address. Both tests use the
 * same text form of the result, the address followed by " vpn" when a tunnel is up.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "artifacts/serving.h"

namespace artifacts {
namespace {

using Octets = std::array<std::uint8_t, 4>;

// By default an interface that is up and is not a tunnel, so the table spells out just the
// exceptions.
InterfaceAddress entry(std::string name, Octets address, bool up = true, bool point_to_point = false) {
    return {.name = std::move(name), .address = address, .up = up, .point_to_point = point_to_point};
}

std::string shown(const LanAddress& lan) {
    const std::string address = lan.address ? fmt::format("{}.{}.{}.{}", (*lan.address)[0], (*lan.address)[1],
                                                          (*lan.address)[2], (*lan.address)[3])
                                            : "none";
    return address + (lan.vpn_on ? " vpn" : "");
}

TEST(LanAddress, the_network_people_are_on_wins_over_links_tunnels_and_the_internet) {
    struct Case {
        const char* what;
        std::vector<InterfaceAddress> entries;
        const char* chosen;
    };
    // Up, but with no IPv4 address, so it must be passed over without its empty address being
    // read.
    const InterfaceAddress ipv6_only{.name = "eth0", .address = std::nullopt, .up = true, .point_to_point = false};
    const Case cases[] = {
        {"a virtual machine's switch",
         {entry("vEthernet (Default Switch)", {172, 20, 0, 1}), entry("Wi-Fi", {192, 168, 1, 20})},
         "192.168.1.20"},
        {"a VPN is passed over and noted",
         {entry("ppp0", {10, 8, 0, 2}, true, true), entry("wlan0", {192, 168, 1, 20})},
         "192.168.1.20 vpn"},
        {"only a VPN", {entry("tun0", {10, 8, 0, 2}, true, true)}, "10.8.0.2 vpn"},
        {"an adapter that is down",
         {entry("eth1", {192, 168, 0, 9}, false), entry("eth0", {203, 0, 113, 5})},
         "203.0.113.5"},
        {"link-local never, loopback never",
         {entry("eth0", {169, 254, 3, 4}), entry("lo", {127, 0, 0, 1}), ipv6_only},
         "none"},
        {"link-local sets no VPN", {entry("ppp0", {169, 254, 3, 4}, true, true)}, "none"},
        {"a virtual name loses to a public address",
         {entry("docker0", {172, 17, 0, 1}), entry("enp3s0", {203, 0, 113, 5})},
         "203.0.113.5"},
        {"Linux's own virtual links",
         {entry("lxcbr0", {10, 0, 3, 1}), entry("incusbr0", {10, 1, 0, 1}), entry("cni0", {10, 2, 0, 1}),
          entry("flannel.1", {10, 3, 0, 1}), entry("podman0", {10, 4, 0, 1}), entry("dummy0", {10, 5, 0, 1}),
          entry("ifb0", {10, 6, 0, 1}), entry("lxdbr0", {10, 7, 0, 1}), entry("enp3s0", {192, 168, 0, 4})},
         "192.168.0.4"},
        {"private ranges to their edges",
         {entry("eth0", {172, 32, 0, 1}), entry("eth1", {172, 31, 255, 1})},
         "172.31.255.1"},
        {"the earlier of equals", {entry("eth0", {10, 0, 0, 1}), entry("eth1", {10, 0, 0, 2})}, "10.0.0.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(choose_lan_address(c.entries)), c.chosen) << c.what;
}

// The real interfaces of a network namespace of the test's own: a veth pair
// on a TEST-NET address, a container's link, a link-local one and one down.
TEST(LanAddress, reads_the_interfaces_of_a_network_of_its_own) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Read before the fork: once the child is in a new user namespace and before the ids are
    // mapped, these calls no longer give the real ids.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        // Each report ends the child on the spot with _exit, so it does not return into the test
        // runner or flush output buffers copied from the parent. The status is 0 even for an
        // error, as the parent judges by the text.
        auto say = [&](const std::string& text) {
            (void)!::write(pipe_fds[1], text.data(), text.size());
            ::_exit(0);
        };
        // The user namespace comes along because it lets an ordinary user create the network
        // namespace.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) say("skip: user and network namespaces are off here");
        auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            if (fd < 0) return false;
            // The kernel takes an id map in a single write, so a short write counts as a failure.
            const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            ::close(fd);
            return ok;
        };
        // Maps the user's own id to 0 inside the namespace, which `ip` needs for its work. An
        // ordinary user may write gid_map only after setgroups is denied, hence the order.
        if (!put("/proc/self/uid_map", fmt::format("0 {} 1", uid)) || !put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/gid_map", fmt::format("0 {} 1", gid)))
            say("skip: the namespace's ids cannot be mapped");
        // eth9 gets an address but is missing from the list of links set up, which makes it the
        // one that is down. docker0 has a private address and still loses to lan0 by its name.
        const char* script =
            "ip link add lan0 type veth peer name lan1 && ip link add docker0 type veth peer name docker1 && "
            "ip link add wlan0 type veth peer name wlan1 && ip link add eth9 type veth peer name eth8 && "
            "ip addr add 192.0.2.10/24 dev lan0 && ip addr add 10.0.0.1/24 dev docker0 && "
            "ip addr add 169.254.1.1/16 dev wlan0 && ip addr add 198.51.100.7/24 dev eth9 && "
            "for l in lo lan0 lan1 docker0 docker1 wlan0 wlan1; do ip link set $l up || exit 1; done";
        if (std::system(script) != 0) say("skip: the test network could not be made");
        // A veth reports running once both ends are up.
        for (int i = 0; i < 50; ++i) {
            auto lan = lan_address();
            if (!lan) say("error: " + lan.error().with_causes());
            // Tries up to 50 times, 20 ms apart, so about a second. The last try reports whatever
            // it has, so the child does not leave the loop silently.
            if (lan->address || i == 49) say(shown(*lan));
            ::usleep(20000);
        }
    }
    ::close(pipe_fds[1]);
    // The parent closed its own writing end first; while it stayed open, the read loop would not
    // see the end of the text.
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The six characters of "skip: " are cut off, leaving the reason. A computer that forbids
    // namespaces skips the test and does not fail it.
    if (said.starts_with("skip: ")) GTEST_SKIP() << said.substr(6);
    EXPECT_EQ(said, "192.0.2.10");
}

}  // namespace
}  // namespace artifacts
