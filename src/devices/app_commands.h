#pragma once

// What the run bar's app menu asks of an app on a device, one adb command
// each, the package checked before anything runs. Each blocks while adb runs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "devices/adb.h"

namespace devices {

// Fails unless the package is a package name; with a `word`, unless adb's
// output holds it (the output, trimmed, is then the error).
base::Result<void> adb_app_command(const std::filesystem::path& adb, const DeviceSerial& serial,
                                   std::string_view package, const std::vector<std::string>& arguments,
                                   std::string_view word);
// How many of the permissions the app asks for were granted.
base::Result<std::uint32_t> grant_all_permissions(const std::filesystem::path& adb, const DeviceSerial& serial,
                                                  std::string_view package);
base::Result<void> open_app_settings(const std::filesystem::path& adb, const DeviceSerial& serial,
                                     std::string_view package);
// Only this app is asked to open the link, which reaches it as one word.
base::Result<void> open_link_in_app(const std::filesystem::path& adb, const DeviceSerial& serial, std::string_view link,
                                    std::string_view package);
// The device shell's command for opening the link in the app.
std::string open_link_command(std::string_view link, std::string_view package);

}  // namespace devices
