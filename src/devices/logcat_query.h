#pragma once

// The agents' one-off read of a device's log, narrowed to an app, a lowest
// level and a word.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "devices/adb.h"
#include "devices/logcat_line.h"

namespace devices::logcat {

struct AppProcesses {
    std::string package;
    // The processes running when asked; the log's own announcements add more.
    std::set<std::uint32_t> pids;
};

// The kept lines of a thread-time dump, the last `max_lines` of them,
// joined with line feeds. `word` is already lower-cased.
std::string filter_log(std::string_view dump, std::optional<LogLevel> lowest, const std::optional<std::string>& word,
                       std::optional<AppProcesses> app, std::size_t max_lines);

// `device.logcat`: {"text": ...}.
base::Result<base::Json> device_logcat(const std::filesystem::path& adb, const DeviceSerial& serial,
                                       const base::Json& params);

}  // namespace devices::logcat
