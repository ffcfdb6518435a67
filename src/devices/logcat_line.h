#pragma once

// One line of the device log in its thread-time form, parsed once: the
// filter, the live reader and the agents' one-off query all read these
// fields and never lower-case a line again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace devices::logcat {

enum class LogLevel : std::uint8_t { Verbose = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5 };

// "Verbose", "Debug", "Info", "Warning", "Error", "Fatal".
std::string_view level_name(LogLevel level);
// A level's name or any non-empty prefix of it, in any letter case, or
// "assert"; the first level in order whose name fits wins.
std::optional<LogLevel> parse_level_name(std::string_view value);

// Where a part of a line lies in its text.
struct TextSpan {
    std::uint32_t at = 0;
    std::uint32_t size = 0;

    bool operator==(const TextSpan&) const = default;
};

// The time, tag and message are parts of `text`, kept as their places in
// it: a line then holds its text twice (as shown and lower-cased), not five
// times.
struct LogLine {
    std::string text;
    std::string tag_lower;
    std::string message_lower;
    std::uint32_t pid = 0;
    std::uint32_t tid = 0;
    LogLevel level = LogLevel::Info;
    TextSpan time_span;
    TextSpan tag_span;
    TextSpan message_span;

    std::string_view time() const { return part(time_span); }
    std::string_view tag() const { return part(tag_span); }
    std::string_view message() const { return part(message_span); }
    std::string_view part(TextSpan span) const { return std::string_view(text).substr(span.at, span.size); }

    // By what the line says: an empty part may lie anywhere.
    bool operator==(const LogLine& other) const {
        return text == other.text && time() == other.time() && tag() == other.tag() && message() == other.message() &&
               tag_lower == other.tag_lower && message_lower == other.message_lower && pid == other.pid &&
               tid == other.tid && level == other.level;
    }
};

// Full Unicode lower-casing, final sigma included.
std::string lower(std::string_view text);
// The same into `out`, whose memory is reused.
void lower_into(std::string_view text, std::string& out);

// adb's marker where a log buffer begins; callers drop these unparsed.
bool is_separator(std::string_view raw);

// Never fails: a line off the format keeps its whole cleaned text.
LogLine parse_line(std::string_view raw);
// The same into a line whose strings' memory is reused, as the ring does
// with the line it drops for each one it takes.
void parse_line_into(std::string_view raw, LogLine& line);

// Leading white space goes; the word is returned only when white space
// follows it, and the text then starts at that white space.
std::optional<std::string_view> next_word(std::string_view& text);

// A decimal unsigned 32-bit number, one optional leading "+".
std::optional<std::uint32_t> parse_id(std::string_view text);

// The system's announcements of a process starting, being killed, crashing
// or dying, as (pid, name).
std::optional<std::pair<std::uint32_t, std::string>> process_from_message(std::string_view message);

}  // namespace devices::logcat
