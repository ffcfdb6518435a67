#pragma once

// Starting an emulator without a window, waiting for its boot, and stopping it.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "devices/adb.h"
#include "platform/process.h"

namespace devices {

struct LaunchRequest {
    std::string name;
    std::filesystem::path adb;
    std::filesystem::path emulator;
    bool already_starting = false;
    bool avds_were_empty = false;
};

// The folder of our emulator start logs: 0700 and ours, under the temporary
// folder, since a fixed name in a shared folder invites a planted file.
base::Result<std::filesystem::path> start_log_folder();
// Makes a new start log there, refusing anything that already stands at
// its name (links included); its path.
base::Result<std::filesystem::path> make_start_log();

// The last lines worth quoting from an emulator's start log: trimmed, not
// empty, each cut to 300 characters, at most 6.
std::vector<std::string> start_log_tail(std::string_view log);

struct BootWait {
    std::chrono::seconds limit = std::chrono::seconds(240);
    std::chrono::milliseconds poll = std::chrono::seconds(1);
    // Called once the emulator ended with a failure, before its log is read:
    // lets what it wrote last reach the log.
    std::function<void()> settle = {};
};

// Waits until the emulator named `name` is online and has booted; fails
// early when its process ends with a failure, quoting its start log.
base::Result<DeviceSerial> wait_for_boot(const std::filesystem::path& adb, const std::string& name,
                                         platform::ChildProcess* process,
                                         const std::optional<std::filesystem::path>& log, const BootWait& wait = {});

base::Result<DeviceSerial> launch_emulator(const LaunchRequest& request);

std::string no_such_avd_message(std::string_view name, const std::vector<std::string>& avds);

}  // namespace devices
