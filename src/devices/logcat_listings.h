#pragma once

// Lists read from a device for the log: which pid runs which process, and
// the apps the user installed. Blocking; run them on the background executor.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "devices/adb.h"

namespace devices::logcat {

using ProcessList = std::vector<std::pair<std::uint32_t, std::string>>;

// The header's "PID" column decides, so both ps forms read alike.
ProcessList parse_process_list(std::string_view output);
// Every failure is an empty list: names then come from the log alone.
ProcessList list_processes(const std::filesystem::path& adb, const DeviceSerial& serial);

std::vector<std::string> parse_package_lines(std::string_view output);
base::Result<std::vector<std::string>> shell_package_lines(const std::filesystem::path& adb, const DeviceSerial& serial,
                                                           std::string command);
// The current user's own apps, sorted; the plain listing when that says nothing.
base::Result<std::vector<std::string>> installed_packages(const std::filesystem::path& adb, const DeviceSerial& serial);

}  // namespace devices::logcat
