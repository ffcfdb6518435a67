/*
 * Checks the rules for connecting phones over the network, feeding them fixed text and hand-built
 * device lists. Addresses are parsed and completed first, then connected devices are matched
 * against saved ones. The longest test carries one mDNS listing through parsing, through hiding
 * the services of phones already connected, and on to the titles shown. The last two tests cover
 * finding a phone's Wi-Fi address in command output and turning adb's failure text into advice.
 */
#include "devices/connect_rules.h"

#include <gtest/gtest.h>

#include "devices/network_connect.h"

namespace devices {
namespace {

// The hardware argument decides whether the device has details at all: left empty, they stay
// unset, as for a phone whose properties are not known. Tests use this to tell matching by address
// from matching by hardware.
Device device(std::string serial, std::string state = "device", std::string hardware = {}) {
    Device d{.serial = std::move(serial),
             .state = std::move(state),
             .name = "Pixel_8",
             .details = {},
             .emulator = false,
             .hint = {}};
    // The flag follows from the serial, so a test cannot build an emulator whose serial and flag
    // disagree.
    d.emulator = d.serial.starts_with("emulator-");
    if (!hardware.empty()) d.details = DeviceDetails{.hardware = std::move(hardware), .release = "14", .sdk = 34};
    return d;
}

// An empty hardware means that none was recorded, and the device can then be matched by address
// only.
SavedDevice saved(std::string address, std::string hardware = {}, std::optional<std::string> label = {}) {
    return {.address = std::move(address),
            .name = "Pixel 8",
            .label = std::move(label),
            .hardware = std::move(hardware),
            .last_used = 0};
}

TEST(ConnectAddress, the_last_colon_parts_host_and_port) {
    // Splitting at the last colon is what lets "a:b:5555" pass with "a:b" as its host. The port
    // may have one leading plus and any of the leading zeros shown, and runs from 0 to 65535. A
    // missing host or port, a minus sign, an underscore or a non-ASCII letter in the host makes
    // the address invalid.
    const std::vector<std::pair<std::string, bool>> cases = {{"192.168.1.20:5555", true},
                                                             {"phone.local:37123", true},
                                                             {"[fe80::1]:40000", true},
                                                             {"a:b:5555", true},
                                                             {"host:+80", true},
                                                             {"host:0080", true},
                                                             {"host:0", true},
                                                             {"host:000000080", true},
                                                             {"192.168.1.20", false},
                                                             {":5555", false},
                                                             {"host:", false},
                                                             {"host:+", false},
                                                             {"host:-", false},
                                                             {"host:-1", false},
                                                             {"host:65536", false},
                                                             {"host:12a", false},
                                                             {"host_name:5555", false},
                                                             {"h\u00f6st:5555", false},
                                                             {"host:++1", false}};
    for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_address(text), valid) << text;

    // The default port is added to a host without a colon or to a closed bracket. A bare "fe80::1"
    // stays as it is, since its last colon could already part off a port. Completing does not
    // validate: empty text becomes ":5555", which the table above refuses.
    const std::vector<std::pair<std::string, std::string>> ports = {{"192.168.1.20", "192.168.1.20:5555"},
                                                                    {"192.168.1.20:37123", "192.168.1.20:37123"},
                                                                    {"[fe80::1]", "[fe80::1]:5555"},
                                                                    {"[fe80::1]:40000", "[fe80::1]:40000"},
                                                                    {"fe80::1", "fe80::1"},
                                                                    {"", ":5555"}};
    for (const auto& [text, completed] : ports) EXPECT_EQ(with_default_port(text), completed) << text;
}

TEST(ConnectLists, saved_devices_count_as_connected_by_address_or_hardware_on_the_network) {
    // A network serial is either host and port or an mDNS service name. The emulator prefix wins
    // over a colon, and a plain serial means a cable.
    EXPECT_TRUE(is_network_serial("phone.local:5555"));
    EXPECT_TRUE(is_network_serial("adb-R5CT-x._adb-tls-connect._tcp"));
    EXPECT_FALSE(is_network_serial("emulator-5554:1"));
    EXPECT_FALSE(is_network_serial("R5CT1234"));

    const SavedDevice at_home = saved("192.168.1.20:5555", "HW1");
    // The address matches, but the state is "offline", and only a device in the state "device"
    // counts here.
    EXPECT_FALSE(is_saved_device_connected({device("192.168.1.20:5555", "offline")}, at_home));
    EXPECT_TRUE(is_saved_device_connected({device("192.168.1.20:5555")}, saved("192.168.1.20:5555")));
    EXPECT_TRUE(is_saved_device_connected({device("192.168.1.20:41555", "device", "HW1")}, at_home))
        << "a phone back on another port";
    // The serial equals the saved hardware, so the match has to look at how the phone is attached
    // before it compares hardware.
    EXPECT_FALSE(is_saved_device_connected({device("HW1")}, at_home)) << "on a cable, not the network";
    EXPECT_FALSE(is_saved_device_connected({device("emulator-5554", "device", "HW1")}, at_home));
    EXPECT_FALSE(is_saved_device_connected({device("192.168.1.20:41555", "device", "HW1")}, saved("192.168.1.20:5555")))
        << "without a saved hardware only the address counts";
}

TEST(ConnectLists, mdns_lines_give_services_and_the_dialog_shows_those_not_connected) {
    // The lines mix tabs with blanks, and one has words after the address. The heading, the
    // unknown service type and the two-word line must be skipped, which leaves three services.
    const std::string listing =
        "List of discovered mdns services\n"
        "adb-HW1-Ab12\t_adb-tls-connect._tcp.\t192.168.1.20:43567\n"
        "adb-HW1-Ab12\t_adb-tls-pairing._tcp.\t192.168.1.20:41231\n"
        "adb-HW2-Cd34 _adb-tls-connect._tcp. 192.168.1.21:40000 extra words\n"
        "adb-HW3 _adb-tls-pair 192.168.1.22:1\n"
        "two words\n";
    const std::vector<NearbyService> found = parse_nearby_services(listing);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (NearbyService{"adb-HW1-Ab12", "192.168.1.20:43567", NearbyKind::Connect}));
    EXPECT_EQ(found[1].kind, NearbyKind::Pairing);
    EXPECT_EQ(found[2].address, "192.168.1.21:40000");

    // The connect service of a phone that still waits to be paired is left out.
    std::vector<NearbyService> shown = visible_nearby(found, {});
    // HW1 offers both pairing and connecting, so only its pairing entry stays. HW2 has no pairing
    // entry and keeps its connect entry, which makes two.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, NearbyKind::Pairing);
    EXPECT_EQ(visible_nearby({found[0]}, {}).size(), 1u) << "once the pairing service is gone";
    // A phone on the network hides its services by address and by its alias.
    const std::vector<std::string> serials =
        network_serials({device("192.168.1.21:40000"), device("10.0.0.9:5555", "device", "HW1"), device("R5CT"),
                         device("10.0.0.8:5555", "offline")});
    EXPECT_EQ(serials, (std::vector<std::string>{"192.168.1.21:40000", "192.168.1.21:40000", "10.0.0.9:5555", "HW1"}));
    EXPECT_TRUE(visible_nearby(found, serials).empty());

    ASSERT_EQ(usb_phones({device("R5CT"), device("10.0.0.9:5555"), device("emulator-5554")}).size(), 1u);
    // The device's name is "Pixel_8"; the underscore is turned into a blank for display.
    EXPECT_EQ(usb_phones({device("R5CT")})[0].model, "Pixel 8");

    // The key is the part between "adb-" and the next dash, or all the rest when there is no other
    // dash. It is compared with the saved hardware, which ties a service to a saved phone.
    EXPECT_EQ(nearby_key("adb-HW1-Ab12"), "HW1");
    EXPECT_EQ(nearby_key("adb-plain"), "plain");
    // The title falls back in steps: the user's label, then the saved name, then "Phone" with the
    // key for a phone that is not saved.
    const std::vector<SavedDevice> known = {saved("a:1", "HW1", "Kitchen phone"), saved("b:1", "HW2")};
    EXPECT_EQ(nearby_title(found[0], known), "Kitchen phone");
    EXPECT_EQ(nearby_title(found[2], known), "Pixel 8");
    EXPECT_EQ(nearby_title(NearbyService{"adb-HW9-x", "c:1", NearbyKind::Connect}, known), "Phone HW9");
    EXPECT_EQ(saved_title(known[0]), "Kitchen phone");
    // With a label as the title, the name moves into the subtitle. Without one the subtitle is the
    // address alone, so the name is not shown twice.
    EXPECT_EQ(saved_subtitle(known[0]), "Pixel 8 \u00b7 a:1");
    EXPECT_EQ(saved_subtitle(known[1]), "b:1");
}

TEST(WifiAddress, from_the_interface_else_from_a_wireless_route) {
    EXPECT_EQ(wifi_address_from_ip_addr("31: wlan0: <UP>\n    inet 192.168.1.20/24 brd 192.168.1.255 scope global"),
              "192.168.1.20");
    // Leading zeros are dropped and the number is read as decimal: 020 means 20, not octal 16.
    EXPECT_EQ(wifi_address_from_ip_addr("inet 192.168.001.020/24"), "192.168.1.20");
    EXPECT_EQ(wifi_address_from_ip_addr("Device \"wlan0\" does not exist."), std::nullopt);
    // A part above 255 rejects the address instead of being cut to fit a byte.
    EXPECT_EQ(wifi_address_from_ip_addr("inet 300.1.1.1/24"), std::nullopt);
    // The first route has a source address too, but it belongs to rmnet0. The wlan interface name
    // decides, not the order of the lines, and wlan1 serves as well as wlan0.
    EXPECT_EQ(wifi_address_from_routes("10.0.0.0/8 dev rmnet0 proto kernel scope link src 10.1.2.3\n"
                                       "192.168.1.0/24 dev wlan1 proto kernel scope link src 192.168.1.20\n"),
              "192.168.1.20");
    EXPECT_EQ(wifi_address_from_routes("10.0.0.0/8 dev rmnet0 src 10.1.2.3\n"), std::nullopt);
}

TEST(ConnectFailure, adb_without_pairing_asks_for_newer_platform_tools) {
    EXPECT_EQ(explain_connect_failure("192.168.1.20:41231", "adb pair: adb: unknown command pair"),
              "This adb cannot pair phones: pairing needs Android platform tools 30 or newer.");
    // Only the opening sentence is compared, so the advice after it can be reworded without
    // breaking the test.
    EXPECT_TRUE(explain_connect_failure("192.168.1.20:41231", "Failed: Wrong password or connection was dropped.")
                    .starts_with("The phone did not take the code."));
}

}  // namespace
}  // namespace devices
