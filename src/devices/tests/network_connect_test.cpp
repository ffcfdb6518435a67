// Pairing, the announced services and the switch to Wi-Fi through adb: the
// system's adb 29 for what it knows, a newer adb's recorded answers for
// "pair" and "mdns services", which it does not.

#include "devices/network_connect.h"

#include <gtest/gtest.h>

#include "devices/commands.h"
#include "test_support/fake_phone.h"
#include "test_support/newer_adb.h"

namespace devices {
namespace {

// The tests that use this path need adb installed there.
const std::filesystem::path system_adb = "/usr/bin/adb";

TEST(Pairing, a_newer_adb_pairs_with_the_right_code_and_lists_services) {
    qm_test::TempDir dir;
    const auto adb = qm_test::write_newer_adb(dir);
    auto paired = adb_pair(adb, "192.168.1.20:41231", "123456");
    ASSERT_TRUE(paired) << paired.error().with_causes();
    EXPECT_TRUE(paired->starts_with("Successfully paired to 192.168.1.20:41231"));

    auto refused = adb_pair(adb, "192.168.1.20:41231", "654321");
    ASSERT_FALSE(refused);
    // The explanation is worked out from the error's whole chain of causes, not just its outer
    // message.
    EXPECT_TRUE(explain_connect_failure("192.168.1.20:41231", refused.error().with_causes())
                    .starts_with("The phone did not take the code."));

    // The right line stands last. Matching the address alone would pick the pairing port 41231,
    // and matching the service type alone would pick the other phone.
    qm_test::set_mdns_listing(dir,
                              "adb-HW1-Ab12\t_adb-tls-pairing._tcp.\t192.168.1.20:41231\n"
                              "adb-HW2-Cd34\t_adb-tls-connect._tcp.\t192.168.1.21:40000\n"
                              "adb-HW1-Ab12\t_adb-tls-connect._tcp.\t192.168.1.20:43567\n");
    EXPECT_EQ(mdns_services(adb).size(), 3u);
    EXPECT_EQ(find_connect_service(adb, "192.168.1.20"), "192.168.1.20:43567")
        << "not another phone's, nor a pairing service";
}

TEST(Pairing, adb_29_cannot_pair_and_finds_nothing_nearby) {
    // Lives to the end of the test so that the system's adb has a server to talk to.
    qm_test::AdbServer server;
    auto refused = adb_pair(system_adb, "192.168.1.20:41231", "123456");
    ASSERT_FALSE(refused);
    EXPECT_EQ(explain_connect_failure("192.168.1.20:41231", refused.error().with_causes()),
              "This adb cannot pair phones: pairing needs Android platform tools 30 or newer.");
    EXPECT_TRUE(mdns_services(system_adb).empty());
}

TEST(WifiSwitch, the_phone_restarts_in_tcp_mode_and_is_connected_at_its_wireless_address) {
    qm_test::AdbServer server;
    qm_test::FakePhone phone({"--listen-on-tcpip"});
    ASSERT_TRUE(phone.ready());
    ASSERT_TRUE(adb_connect(system_adb, phone.address()));
    // A port that is free now keeps the test from clashing with others on the same machine.
    const auto port = static_cast<std::uint16_t>(qm_test::free_tcp_port());

    // The first question fails with status 1, so the address has to come from the routes.
    phone.answer("ip -f inet addr show wlan0", "Device \"wlan0\" does not exist.\n", 1);
    // The address after src is loopback, where the fake phone listens, so the reconnect can
    // succeed. The interface is wlan1, so the name need not be wlan0.
    phone.answer("ip route", "127.0.0.0/8 dev wlan1 proto kernel scope link src 127.0.0.1\n");
    auto switched = switch_to_wifi(system_adb, phone.address(), port);
    ASSERT_TRUE(switched) << switched.error().with_causes();
    EXPECT_EQ(*switched, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(phone.lines("tcpip"), std::vector<std::string>{"tcpip:" + std::to_string(port)});
    auto listed = list_devices(system_adb);
    ASSERT_TRUE(listed);
    // The new address must be listed as online, not merely reported by the switch.
    EXPECT_TRUE(std::ranges::any_of(*listed, [&](const Device& d) { return d.serial == *switched && d.online(); }));

    // Now the one route runs over rmnet0, which is not a wireless network interface, although it
    // has an address.
    phone.answer("ip route", "default via 10.0.0.1 dev rmnet0 src 10.0.0.2\n");
    // The record still holds the first switch's tcpip line, which would spoil the check for
    // emptiness below.
    phone.clear_record();
    auto nowhere = switch_to_wifi(system_adb, phone.address(), port);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().message(), "The phone is not on Wi-Fi (no address on its wireless network)");
    EXPECT_TRUE(phone.lines("tcpip").empty()) << "nothing is sent to a phone off Wi-Fi";
}

}  // namespace
}  // namespace devices
