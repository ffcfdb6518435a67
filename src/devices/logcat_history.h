#pragma once

// What the live log keeps of a device: the newest lines, the process names
// learnt on the way, the crashes found in it, and the matches of the last
// filter asked for, grown incrementally. Lives on the UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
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

// Lines live in blocks that share one count: a list of thousands of lines
// then holds a few counts, not one far away per line. A block no one holds
// once its lines have left the ring takes the next lines into the same
// memory.
struct LogLineBlock {
    static constexpr std::size_t size = 256;
    std::array<LogLine, size> lines;
};

// Lines to read, cheap to copy however many they are: their sequence
// numbers, shared with the log's cache of matches, and the blocks that hold
// them. Neither changes under a list once it is handed out.
class LogLines {
public:
    LogLines() = default;
    // A list that owns copies of `lines`, for text that never was in a ring.
    explicit LogLines(const std::vector<LogLine>& lines);

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const LogLine& operator[](std::size_t i) const {
        const std::uint64_t seq = m_seqs ? (*m_seqs)[m_first + i] : m_first + i;
        const std::uint64_t at = seq - m_blocks->base;
        return m_blocks->blocks[static_cast<std::size_t>(at / LogLineBlock::size)]
            ->lines[static_cast<std::size_t>(at % LogLineBlock::size)];
    }
    const LogLine& front() const { return (*this)[0]; }
    const LogLine& back() const { return (*this)[m_count - 1]; }
    // One line, held for as long as the caller keeps it.
    SharedLine share(std::size_t i) const;

    class iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = LogLine;
        using difference_type = std::ptrdiff_t;
        using pointer = const LogLine*;
        using reference = const LogLine&;
        iterator() = default;
        iterator(const LogLines* lines, std::size_t at) : m_lines(lines), m_at(at) {}
        reference operator*() const { return (*m_lines)[m_at]; }
        pointer operator->() const { return &(*m_lines)[m_at]; }
        iterator& operator++() {
            ++m_at;
            return *this;
        }
        iterator operator++(int) { return {m_lines, m_at++}; }
        iterator& operator--() {
            --m_at;
            return *this;
        }
        iterator operator--(int) { return {m_lines, m_at--}; }
        bool operator==(const iterator& other) const { return m_at == other.m_at; }

    private:
        const LogLines* m_lines = nullptr;
        std::size_t m_at = 0;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, m_count}; }

private:
    friend class LogHistory;
    struct Blocks {
        std::vector<std::shared_ptr<const LogLineBlock>> blocks;
        // The sequence number of the first line of the first block.
        std::uint64_t base = 0;
    };

    // Null for a run of consecutive lines starting at `m_first`.
    std::shared_ptr<const std::vector<std::uint64_t>> m_seqs;
    std::uint64_t m_first = 0;
    std::size_t m_count = 0;
    std::shared_ptr<const Blocks> m_blocks;
};

struct Crash {
    std::vector<std::string> lines;
    std::optional<std::string> process;
    std::uint32_t pid = 0;

    bool operator==(const Crash&) const = default;
};

struct FilteredLines {
    LogLines lines;
    std::uint64_t generation = 0;
    std::uint64_t evicted = 0;
};

class LogHistory {
public:
    // Applies one batch in arrival order; returns the crashes it finished.
    std::vector<Crash> ingest(const std::vector<std::string>& batch);
    // The reader fell quiet: the backlog is over, or a quiet crash ends.
    std::vector<Crash> on_idle();
    // A crash is still open: it ends with a line of its process that is not
    // its own, or once the log stays quiet for another pause.
    bool crash_open() const { return open_crash_.has_value(); }
    void clear();
    void set_process_name(std::uint32_t pid, std::string name);

    FilteredLines filtered(const LogFilter& filter, const std::vector<std::string>& own_packages);

    // Every line in the ring, oldest first.
    LogLines lines() const;
    std::size_t size() const { return static_cast<std::size_t>(total_lines_ - oldest_); }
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
        // update for each match on every refilter. Lists handed out share the
        // vector and read only the part that was there when they were made,
        // so it is only ever appended to while they hold it.
        std::shared_ptr<std::vector<std::uint64_t>> matches;
        // Matches before this one have left the ring.
        std::size_t first = 0;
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

    void detect_crash(const LogLine& line);
    void close_crash();
    std::vector<Crash> take_crashes();
    LogLine& next_slot();
    void push_line(const LogLine& line);
    void pop_oldest();
    std::shared_ptr<const LogLines::Blocks> blocks_snapshot() const;

    // Lines from `oldest_` to `total_lines_` are in the ring.
    std::uint64_t oldest_ = 0;
    std::deque<SearchKey> keys_;
    std::string search_text_;
    std::uint64_t search_base_ = 0;
    std::deque<std::shared_ptr<LogLineBlock>> blocks_;
    // The sequence number of the first line of the first block.
    std::uint64_t block_base_ = 0;
    std::shared_ptr<LogLineBlock> spare_block_;
    // The blocks as lists hold them, until a block comes or goes.
    mutable std::shared_ptr<const LogLines::Blocks> blocks_snapshot_;
    std::uint64_t total_lines_ = 0;
    std::unordered_map<std::uint32_t, std::string> process_names_;
    std::unordered_set<std::uint32_t> unnamed_pids_;
    // Each pid that was looked up, plus one, at its place modulo the size.
    std::array<std::uint64_t, 64> seen_pids_{};
    std::uint64_t names_version_ = 0;
    std::optional<OpenCrash> open_crash_;
    std::vector<Crash> pending_crashes_;
    bool replaying_ = true;
    std::optional<FilterCache> cache_;
    std::uint64_t generation_counter_ = 0;
};

}  // namespace devices::logcat
