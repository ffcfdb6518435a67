#pragma once

// What the live log keeps of a device: the newest lines, the process names
// learnt on the way, the crashes found in it, and the matches of the last
// filter asked for, grown incrementally. Lives on the UI thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devices/logcat_filter.h"
#include "devices/logcat_line.h"

namespace devices::logcat {

using SharedLine = std::shared_ptr<const LogLine>;

inline constexpr std::size_t history_limit = 20000;
inline constexpr std::size_t crash_line_limit = 120;
// adb prints this many old lines first; crashes among them are old news.
inline constexpr std::uint64_t backlog_lines = 1000;

struct Crash {
    std::vector<std::string> lines;
    std::optional<std::string> process;
    std::uint32_t pid = 0;

    bool operator==(const Crash&) const = default;
};

struct FilteredLines {
    std::vector<SharedLine> lines;
    std::uint64_t generation = 0;
    std::uint64_t evicted = 0;
};

class LogHistory {
public:
    // Applies one batch in arrival order; returns the crashes it finished.
    std::vector<Crash> ingest(const std::vector<std::string>& batch);
    // The reader fell quiet: the backlog is over, or a quiet crash ends.
    std::vector<Crash> on_idle();
    void clear();
    void set_process_name(std::uint32_t pid, std::string name);

    FilteredLines filtered(const LogFilter& filter, const std::vector<std::string>& own_packages);

    const std::deque<SharedLine>& lines() const { return lines_; }
    std::uint64_t total_lines() const { return total_lines_; }
    std::uint64_t names_version() const { return names_version_; }
    bool replaying() const { return replaying_; }
    const std::string* process_name(std::uint32_t pid) const;

private:
    struct OpenCrash {
        std::vector<std::string> lines;
        std::optional<std::string> process;
        std::uint32_t pid = 0;
        bool active = true;
    };
    struct FilterCache {
        LogFilter filter;
        std::vector<std::string> own_packages;
        std::deque<std::pair<std::uint64_t, SharedLine>> matches;
        std::uint64_t generation = 0;
        std::uint64_t names_version = 0;
        std::uint64_t scanned_to = 0;
        std::uint64_t evicted = 0;
    };

    void detect_crash(const LogLine& line);
    void close_crash();
    std::vector<Crash> take_crashes();

    std::deque<SharedLine> lines_;
    std::uint64_t total_lines_ = 0;
    std::map<std::uint32_t, std::string> process_names_;
    std::set<std::uint32_t> unnamed_pids_;
    std::uint64_t names_version_ = 0;
    std::optional<OpenCrash> open_crash_;
    std::vector<Crash> pending_crashes_;
    bool replaying_ = true;
    std::optional<FilterCache> cache_;
    std::uint64_t generation_counter_ = 0;
};

}  // namespace devices::logcat
