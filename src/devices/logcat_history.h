#pragma once

// What the live log keeps of a device: the newest lines, the process names
// learnt on the way, the crashes found in it, and the matches of the last
// filter asked for, grown incrementally. Lives on the UI thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
        // Sequence numbers: holding the lines themselves would cost a count
        // update for each match on every refilter.
        std::deque<std::uint64_t> matches;
        std::uint64_t generation = 0;
        std::uint64_t names_version = 0;
        std::uint64_t scanned_to = 0;
        std::uint64_t evicted = 0;
    };

    // The parts of a line most filters read, kept side by side so that a
    // refilter scans one block of text instead of visiting every line.
    struct SearchKey {
        std::uint64_t at = 0;  // in search_text_, counted from search_base_
        std::uint32_t tag_size = 0;
        std::uint32_t size = 0;  // the tag, a line feed, the message
        std::uint32_t pid = 0;
        LogLevel level = LogLevel::Info;
    };

    // Lines live in blocks that share one count: handing out the filtered
    // lines then updates a few counts that stay in cache, not one far away
    // per line. A block no one holds once its lines have left the ring takes
    // the next lines into the same memory.
    static constexpr std::size_t block_lines = 256;
    struct LineBlock {
        std::array<LogLine, block_lines> lines;
    };

    void detect_crash(const LogLine& line);
    void close_crash();
    std::vector<Crash> take_crashes();
    LogLine& next_slot(const std::shared_ptr<LineBlock>*& block);
    void push_line(const std::shared_ptr<LineBlock>& block, const LogLine& line);
    void pop_oldest();

    std::deque<SharedLine> lines_;
    std::deque<SearchKey> keys_;
    std::string search_text_;
    std::uint64_t search_base_ = 0;
    std::deque<std::shared_ptr<LineBlock>> blocks_;
    // The sequence number of the first line of the first block.
    std::uint64_t block_base_ = 0;
    std::shared_ptr<LineBlock> spare_block_;
    std::uint64_t total_lines_ = 0;
    std::unordered_map<std::uint32_t, std::string> process_names_;
    std::unordered_set<std::uint32_t> unnamed_pids_;
    std::uint64_t names_version_ = 0;
    std::optional<OpenCrash> open_crash_;
    std::vector<Crash> pending_crashes_;
    bool replaying_ = true;
    std::optional<FilterCache> cache_;
    std::uint64_t generation_counter_ = 0;
};

}  // namespace devices::logcat
