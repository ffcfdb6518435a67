#pragma once

// A `TZ` value that names no zone of the database but spells out a rule
// ("CET-1CEST,M3.5.0,M10.5.0/3", "JST-9", "<+0330>-3:30"), read as the C
// library reads it, and the offset that rule gives at an instant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace utils {

// One change between standard and daylight time, in the local time in
// force before it.
struct PosixChange {
    // "Jn": day 1 to 365, February 29 never counted; "n": day 0 to 365,
    // counted; "Mm.w.d": weekday d (0 Sunday) of week w (5 the last) of
    // month m.
    enum class Kind : std::uint8_t { Julian, Day, Month };
    Kind kind = Kind::Day;
    int day = 0;
    int week = 0;
    int month = 0;
    // The local time of day; may be negative or past a day.
    std::int64_t seconds = 0;
    friend bool operator==(const PosixChange&, const PosixChange&) = default;
};

struct PosixZone {
    // The value as `TZ` held it.
    std::string text;
    std::string standard_name;
    // Seconds east of Greenwich (the rule writes them west).
    std::int64_t standard_offset = 0;
    std::string daylight_name;
    std::int64_t daylight_offset = 0;
    bool has_daylight = false;
    // Daylight time's start and end.
    PosixChange start;
    PosixChange end;
};

// None when the value does not begin with a standard time's name and
// offset, which the C library reads as universal time.
std::optional<PosixZone> read_posix_tz(std::string_view text);

struct PosixOffset {
    std::int64_t offset = 0;
    bool daylight = false;
};
// At a Unix time, the year of its changes taken in universal time.
PosixOffset posix_offset_at(const PosixZone& zone, std::int64_t seconds);

}  // namespace utils
