#pragma once

// Reminder times: the moments a to-do's reminder is set to, from a menu's
// ready-made choice or from a short phrase the user types ("in 20 min",
// "tomorrow 9am", "fri 10:00"). Wall-clock choices are read in the system's
// time zone (the process's TZ), and every moment leaves here as milliseconds
// since 1970 UTC. Nothing here reads the store or draws.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace workspace::inbox {

// The most of a to-do's text a row or a notice shows.
inline constexpr std::size_t todo_shown_chars = 500;
// A to-do's text as rows and notices show it: its first `todo_shown_chars`
// characters with an ellipsis after, so that a to-do stored before its text
// was bounded is never laid out whole, and what it hides written out.
std::string todo_shown_text(std::string_view text);

// An instant; the zone it is read in is always the system's.
struct ZonedTime {
    std::int64_t seconds = 0;
    // 0 to 999,999,999.
    std::int32_t nanoseconds = 0;
    friend auto operator<=>(const ZonedTime&, const ZonedTime&) = default;
};

// The first and last years a reminder can name.
inline constexpr int earliest_year = -9999;
inline constexpr int latest_year = 9999;

ZonedTime local_now();
// Rounded toward zero.
std::int64_t to_millis(ZonedTime time);

// The local date of an instant, and its wall clock.
std::chrono::year_month_day local_date(ZonedTime time);

// Hour and minute (second 0) on a date, in the system's zone. A wall time
// the clocks skip lands as far past the gap's start as it was asked past it;
// one they repeat takes the earlier instant. None outside the years above.
std::optional<ZonedTime> local_time_on_date(std::chrono::year_month_day date, int hour, int minute);

// The hour (minute and second 0) on the local date `days` calendar days
// after today's; a repeated wall time keeps the offset of `now` moved by
// those days when that is one of the two.
std::optional<ZonedTime> local_time_at_hour(ZonedTime now, int days, int hour);

// The menu's ready-made reminders, one byte each.
enum class ReminderPreset : std::uint8_t {
    None = 0,
    InTenMinutes = 1,
    InOneHour = 2,
    TodayEvening = 3,
    TomorrowMorning = 4,
};
// What the add menu sends for "Pick a time": a typed time, no preset.
inline constexpr std::uint8_t pick_a_time = 255;

// Milliseconds since 1970; none for no reminder, or when it cannot be formed.
std::optional<std::int64_t> preset_reminder_time(ReminderPreset preset, ZonedTime now);

// The moment a typed phrase names, read against `now`; none when the phrase
// cannot be read.
std::optional<ZonedTime> parse_reminder_time(std::string_view text, ZonedTime now);

}  // namespace workspace::inbox
