#pragma once

// Gathers the token usage that the agent programs log below their folders:
// every new or changed log file is read on a few worker threads, what was
// read is kept in the usage cache, and the rows of the period come back with
// each reply counted once. Blocking; scans of several threads run in turn.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/cli_sessions/usage_rows.h"

namespace agent {

struct UsageProgress {
    // Log files found by the scan.
    std::atomic<std::uint64_t> total{0};
    // Log files handled so far.
    std::atomic<std::uint64_t> done{0};
};

struct UsageRecord {
    // One of the usage agents' names, which live for the whole program.
    std::string_view agent;
    // Shared by every record of the same file.
    std::shared_ptr<const std::string> model;
    std::shared_ptr<const std::string> session;
    std::shared_ptr<const std::string> cwd;
    std::int64_t time = 0;
    std::uint64_t input = 0;
    std::uint64_t cache_creation = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t output = 0;
    std::uint64_t key = 0;
};

struct UsageScan {
    std::vector<UsageRecord> records;
    // (agent name, its first existing log folder), in agent order.
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
};

// The log folders of each agent, in the order of `UsageAgent`.
using UsageRoots4 = std::array<std::vector<std::filesystem::path>, 4>;

// Whether a file of that name in a folder of that name is one of the agent's logs.
bool is_usage_log(UsageAgent agent, std::string_view name, std::string_view folder_name);

// `since` is milliseconds since 1970; rows before it are left out, files
// last written before it are neither read nor kept.
UsageScan scan_usage_files(const UsageRoots4& roots, std::int64_t since, UsageProgress& progress,
                           const std::filesystem::path& cache_path);

struct UsageJob {
    std::filesystem::path path;
    UsageAgent agent = UsageAgent::Claude;
    std::optional<FileUsage> previous;
    std::uint64_t len = 0;
    std::int64_t modified = 0;
};

// The body of each worker: takes jobs by the shared counter until none are
// left and appends (path, result) under the list's lock.
void usage_worker(const std::vector<UsageJob>& jobs, std::atomic<std::size_t>& next, std::atomic<std::uint64_t>& done,
                  std::mutex& results_lock, std::vector<std::pair<std::string, FileUsage>>& results);

}  // namespace agent
