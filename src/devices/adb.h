#pragma once

// Every command sent to a device is one run of the adb program: a child of
// its own, its output collected, given up after a limit that depends on the
// command.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace devices {

enum class DevicesErrorKind {
    // adb ran out of its time limit.
    TimedOut = 1,
    // adb could not be started or waited for.
    NotRun = 2,
    // adb ended with a non-zero exit code.
    Failed = 3,
};
constexpr std::string_view error_domain(DevicesErrorKind) { return "devices"; }

// The text by which adb names one device, compared byte for byte.
using DeviceSerial = std::string;

struct AdbOutput {
    std::string stdout_bytes;
    std::string stderr_bytes;
    std::uint32_t exit_code = 0;
};

// The limit of a run, by its first argument (never the serial).
std::chrono::seconds adb_time_limit(const std::vector<std::string>& arguments);

// Runs adb, with "-s SERIAL" first when a serial is given. A non-zero exit is
// not an error here. Blocks; never call it on the UI thread.
[[nodiscard]] base::Result<AdbOutput> run_adb(const std::filesystem::path& adb,
                                              const std::optional<DeviceSerial>& serial,
                                              const std::vector<std::string>& arguments);
// The standard output; a non-zero exit is "adb {first argument}: {detail}".
[[nodiscard]] base::Result<std::string> adb_output(const std::filesystem::path& adb,
                                                   const std::optional<DeviceSerial>& serial,
                                                   const std::vector<std::string>& arguments);
// As adb_output, decoded as UTF-8 with each bad sequence replaced.
[[nodiscard]] base::Result<std::string> adb_text(const std::filesystem::path& adb,
                                                 const std::optional<DeviceSerial>& serial,
                                                 const std::vector<std::string>& arguments);
// "shell" and one line that the device's shell interprets.
[[nodiscard]] base::Result<std::string> adb_shell(const std::filesystem::path& adb, const DeviceSerial& serial,
                                                  std::string line);

// The port of the adb server: ANDROID_ADB_SERVER_PORT of our own environment
// when it is a port number ("+" allowed), else 5037.
std::uint16_t adb_server_port();
std::uint16_t adb_server_port_from(std::optional<std::string_view> value);

}  // namespace devices
