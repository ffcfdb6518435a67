#pragma once

// The adb work behind the connect dialog: pairing with a code, the phones'
// announced services, and moving a phone on a cable to Wi-Fi. Each blocks
// while adb runs; call them off the UI thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "devices/adb.h"
#include "devices/connect_rules.h"

namespace devices {

// adb's answer when it paired; anything else is the error, in adb's words.
base::Result<std::string> adb_pair(const std::filesystem::path& adb, std::string_view address, std::string_view code);
// Empty when adb cannot list them (an adb older than 30 knows no "mdns").
std::vector<NearbyService> mdns_services(const std::filesystem::path& adb);
// The connect address a phone at `host` announces, asked for a few rounds
// since a freshly paired phone takes a moment to announce it.
std::optional<std::string> find_connect_service(const std::filesystem::path& adb, std::string_view host);

// Dotted-decimal IPv4, written again in its plain form.
std::optional<std::string> ipv4_text(std::string_view text);
// The phone's address on its wireless network, from wlan0, else the routes.
std::optional<std::string> wifi_address(const std::filesystem::path& adb, const DeviceSerial& serial);
std::optional<std::string> wifi_address_from_ip_addr(std::string_view output);
std::optional<std::string> wifi_address_from_routes(std::string_view output);
// The network address the phone now answers at.
base::Result<std::string> switch_to_wifi(const std::filesystem::path& adb, const DeviceSerial& serial,
                                         std::uint16_t port);

}  // namespace devices
