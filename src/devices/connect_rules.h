#pragma once

// What the connect dialog decides without adb: which typed text is an
// address, which phones it lists and under which names. Plain data in,
// plain data out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/commands.h"
#include "devices/manager.h"

namespace devices {

inline constexpr std::uint16_t default_adb_port = 5555;

enum class NearbyKind : std::uint8_t { Pairing = 0, Connect = 1 };

// One service a phone announces on the local network.
struct NearbyService {
    std::string name;
    std::string address;
    NearbyKind kind = NearbyKind::Connect;
    friend bool operator==(const NearbyService&, const NearbyService&) = default;
};

// A host of letters, digits and ".-[]:" before the last colon, a port of
// 0 to 65535 after it (one "+" allowed). Names and IPv6 forms are left to adb.
bool is_valid_address(std::string_view text);
// ":5555" appended when the text names no port.
std::string with_default_port(std::string_view text);
// Reached over the network: an adb TLS service name, or a colon in a
// serial that is no emulator's.
bool is_network_serial(std::string_view serial);
// Online now, by its address or, for a phone that came back on another
// port or under its service name, by its hardware identity.
bool is_saved_device_connected(const std::vector<Device>& devices, const SavedDevice& saved);

// One line of adb's mDNS listing; nothing for its heading and other lines.
std::optional<NearbyService> parse_mdns_line(std::string_view line);
std::vector<NearbyService> parse_nearby_services(std::string_view text);

struct UsbPhone {
    DeviceSerial serial;
    std::string model;
};
// Online phones on a cable, which can be switched to Wi-Fi.
std::vector<UsbPhone> usb_phones(const std::vector<Device>& devices);
// Every identity under which an online network phone is known.
std::vector<std::string> network_serials(const std::vector<Device>& devices);
// The serial-number part of an instance name ("adb-SERIAL-suffix").
std::string nearby_key(std::string_view name);
// The services worth offering: none of a phone already connected, and a
// phone that still waits to be paired only for pairing.
std::vector<NearbyService> visible_nearby(const std::vector<NearbyService>& nearby,
                                          const std::vector<std::string>& serials);
std::string nearby_title(const NearbyService& service, const std::vector<SavedDevice>& saved);
std::string saved_title(const SavedDevice& saved);
std::string saved_subtitle(const SavedDevice& saved);

}  // namespace devices
