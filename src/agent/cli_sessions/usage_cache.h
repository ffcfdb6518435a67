#pragma once

// What the usage scan remembers of each log file, in memory for the life of
// the process and on disk in "usage-files.json", so that an unchanged file is
// never opened again and a growing Claude log is read on where it stopped.
// Losing the file costs only a full re-read of the logs.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent/cli_sessions/usage_rows.h"
#include "base/error.h"

namespace agent {

enum class UsageCacheErrorKind { Io = 1, Malformed, Version, NotUnicode };
constexpr std::string_view error_domain(UsageCacheErrorKind) { return "usage_cache"; }

inline constexpr std::uint32_t usage_cache_version = 2;

using UsageFiles = std::unordered_map<std::string, FileUsage>;

// One record as the cache file holds it: {"len":..,"modified":..,"read_to":..,"names":[..],"rows":[[9 numbers]..]}.
std::string file_usage_json(const FileUsage& usage);
[[nodiscard]] base::Result<FileUsage> read_file_usage_json(std::string_view text);

// The whole file: {"version":2,"files":{path:record,...}}, without white space.
[[nodiscard]] base::Result<std::string> usage_cache_text(const UsageFiles& files);
// A file of another version, or one that breaks any rule, is refused whole.
[[nodiscard]] base::Result<UsageFiles> read_usage_cache_text(std::string_view text);

// The process's cache. Only the usage scan touches it, under its lock.
struct UsageCache {
    bool loaded = false;
    UsageFiles files;

    // Reads the file the first time only, also when that fails.
    void load_once(const std::filesystem::path& cache_path);
    // Writes "<name>.part" beside the file, then moves it over the file.
    [[nodiscard]] base::Result<void> save(const std::filesystem::path& cache_path) const;
};

}  // namespace agent
