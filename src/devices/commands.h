#pragma once

// The program's vocabulary of device commands: one function per thing asked
// of a device through adb, each with its exact argument list, and the pure
// readers of their answers. The command functions block while adb runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "devices/adb.h"

namespace devices {

struct DeviceDetails {
    std::string hardware;  // ro.serialno
    std::string release;   // ro.build.version.release
    std::optional<std::uint32_t> sdk;
    friend bool operator==(const DeviceDetails&, const DeviceDetails&) = default;
};

struct Device {
    DeviceSerial serial;
    // adb's state word; only "device" is online. A USB phone that the
    // system's rules keep from us reads "no permissions".
    std::string state;
    std::string name;
    std::optional<DeviceDetails> details;
    bool emulator = false;
    // Advice for a state the user can mend; empty otherwise.
    std::string hint;
    bool online() const { return state == "device"; }
    friend bool operator==(const Device&, const Device&) = default;
};

inline constexpr std::string_view no_permissions_hint =
    "This computer may not use the phone yet: install android-sdk-platform-tools-common, whose rule grants "
    "access, then plug the phone in again.";

struct StatusBarFrame {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const StatusBarFrame&, const StatusBarFrame&) = default;
};

struct ScreenSize {
    std::int32_t width = 0, height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// Four bytes a pixel, blue-green-red-alpha.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::string bgra;
};

struct UiNode;

struct DeviceCrash {
    std::vector<std::string> lines;
    std::optional<std::string> package;
};

// ---- readers of adb's answers, pure

std::optional<Device> parse_device_line(std::string_view line);
// The lines after the "List of devices" header; nothing without it.
std::vector<Device> parse_device_list(std::string_view output);
std::optional<DeviceDetails> parse_device_details(std::string_view output);
// The signed numbers of a text, in order; numbers beyond 32 bits are skipped.
std::vector<std::int32_t> numbers_in(std::string_view text);
std::optional<StatusBarFrame> parse_status_bar(std::string_view output);
std::optional<ScreenSize> parse_screen_size(std::string_view output);
std::set<std::uint32_t> parse_pids(std::string_view output);
std::optional<std::string> parse_front_app(std::string_view output);
// The emulator console's answer to "avd name", or none when it names nothing.
std::optional<std::string> parse_avd_name(std::string_view output);
// A raw screencap: 12 or 16 header bytes, then RGBA or RGBX pixels.
std::optional<Picture> parse_raw_screencap(std::string_view bytes);
bool is_package_name(std::string_view package);
// "input text '...'", spaces as %s and apostrophes closed and reopened.
std::string input_text_command(std::string_view text);
std::string ui_node_line(const UiNode& node);
std::string crash_title(const DeviceCrash& crash);
std::string crash_report(const DeviceCrash& crash);
// The words the connect form shows for a failed connect or pairing.
std::string explain_connect_failure(std::string_view address, std::string_view failure);

// ---- commands, blocking

std::optional<StatusBarFrame> status_bar_frame(const std::filesystem::path& adb, const DeviceSerial& serial);
base::Result<std::string> logcat_dump(const std::filesystem::path& adb, const DeviceSerial& serial,
                                      std::uint32_t lines);
std::optional<ScreenSize> screen_size(const std::filesystem::path& adb, const DeviceSerial& serial);
// Stops the app and starts its launcher activity afresh.
base::Result<void> launch_app(const std::filesystem::path& adb, const DeviceSerial& serial, std::string_view package);
base::Result<void> launch_with_monkey(const std::filesystem::path& adb, const DeviceSerial& serial,
                                      std::string_view package);
base::Result<void> press_key(const std::filesystem::path& adb, const DeviceSerial& serial, std::uint32_t code);
base::Result<void> tap(const std::filesystem::path& adb, const DeviceSerial& serial, std::int32_t x, std::int32_t y);
base::Result<void> swipe(const std::filesystem::path& adb, const DeviceSerial& serial, std::int32_t x1, std::int32_t y1,
                         std::int32_t x2, std::int32_t y2, std::uint32_t duration_ms);
base::Result<void> type_text(const std::filesystem::path& adb, const DeviceSerial& serial, std::string_view text);
std::optional<DeviceDetails> device_details(const std::filesystem::path& adb, const DeviceSerial& serial);
base::Result<std::string> adb_connect(const std::filesystem::path& adb, std::string_view address);
base::Result<std::vector<Device>> list_devices(const std::filesystem::path& adb);
std::set<std::uint32_t> app_pids(const std::filesystem::path& adb, const DeviceSerial& serial,
                                 std::string_view package);
std::optional<std::string> front_app(const std::filesystem::path& adb, const DeviceSerial& serial);
base::Result<Picture> screenshot(const std::filesystem::path& adb, const DeviceSerial& serial, bool raw_first);
// The window hierarchy's XML.
base::Result<std::string> dump_ui(const std::filesystem::path& adb, const DeviceSerial& serial);
// "install -r -t PATH"; an answer holding "Failure" is its error.
base::Result<void> install_apk(const std::filesystem::path& adb, const DeviceSerial& serial,
                               const std::filesystem::path& apk);
// Runs adb and fails unless the output holds `expected`.
base::Result<void> adb_expect(const std::filesystem::path& adb, const DeviceSerial& serial,
                              const std::vector<std::string>& arguments, std::string_view expected);

// For each online device whose serial is not known yet, its details; a
// device whose details cannot be read is left out.
std::vector<std::pair<DeviceSerial, DeviceDetails>> fetch_new_details(const std::filesystem::path& adb,
                                                                      const std::vector<Device>& devices,
                                                                      const std::set<DeviceSerial>& known);

// Decodes a PNG (or any picture Qt reads) into blue-green-red-alpha pixels.
base::Result<Picture> decode_picture(std::string_view bytes);
// Picture from red-green-blue-alpha bytes.
Picture picture_from_rgba(std::uint32_t width, std::uint32_t height, std::string_view rgba);

}  // namespace devices
