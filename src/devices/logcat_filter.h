#pragma once

// The log view's filter text as terms, and which lines it shows. Plain data
// with field-wise equality, so the reader can tell whether its cached
// matches still hold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/logcat_line.h"

namespace devices::logcat {

struct LogFilter {
    std::vector<std::string> words;
    std::vector<std::string> not_words;
    std::vector<std::string> tags;
    std::vector<std::string> not_tags;
    // As typed: process names are case-sensitive.
    std::vector<std::string> packages;
    std::vector<std::uint32_t> pids;
    bool crash = false;
    bool stack_trace = false;
    std::optional<LogLevel> level;

    bool operator==(const LogFilter&) const = default;

    static LogFilter parse(std::string_view text);
    // `process` is the name known for the line's pid; "mine" stands for
    // `own_packages`.
    bool matches(const LogLine& line, const std::string* process, const std::vector<std::string>& own_packages) const;
    // Whether the filter reads more of a line than its level, pid and
    // lower-case texts.
    bool reads_whole_line() const { return crash || stack_trace || !packages.empty(); }
    // `matches` for a filter that does not read the whole line, given the
    // lower-case tag, then a line feed, then the lower-case message: no term
    // holds a line feed, so none can match across the two.
    bool matches_text(LogLevel line_level, std::uint32_t pid, std::string_view tag_and_message,
                      std::size_t tag_size) const;
};

// Where `needle` first starts in `haystack`, as `std::string_view::find`;
// quicker for the short words a filter is typed with.
std::size_t find_text(std::string_view haystack, std::string_view needle);

bool is_crash_line(const LogLine& line);
bool is_stack_trace_line(std::string_view message);

}  // namespace devices::logcat
