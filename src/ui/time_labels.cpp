/*
 * Turns the distance between a given clock's time and a past instant into a short label. Both
 * functions compare the elapsed seconds with rising limits and divide by the largest unit that
 * fits, dropping the remainder. The stamp turns to the calendar from one day on.
 */
#include "ui/time_labels.h"

#include <ctime>

#include <fmt/format.h>

namespace ui {

namespace {

constexpr std::int64_t minute = 60;
constexpr std::int64_t hour = 3'600;
constexpr std::int64_t day = 86'400;
// Months and years are fixed lengths, not calendar ones: 360 to 364 days read "12 months ago", and
// 365 days "1 year ago".
constexpr std::int64_t month = 30 * day;
constexpr std::int64_t year = 365 * day;

// The range the date library of the stamp represents: the years -9999 to 9999.
constexpr std::int64_t earliest_ms = -377'705'023'201'000;
constexpr std::int64_t latest_ms = 253'402'207'200'000;

std::int64_t now_seconds(const runtime::Clock& clock) {
    auto since = clock.system_now().time_since_epoch();
    return std::chrono::floor<std::chrono::seconds>(since).count();
}

// English names whatever the locale: the stamp is part of the program's own
// wording.
constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string relative_time_label(const runtime::Clock& clock, std::int64_t seconds) {
    // A clock set before 1970 counts as 1970 here.
    std::int64_t now = std::max<std::int64_t>(now_seconds(clock), 0);
    std::int64_t elapsed = now - seconds;
    if (elapsed < minute) return "just now";
    std::int64_t n;
    const char* unit;
    if (elapsed < hour) {
        n = elapsed / minute;
        unit = "minute";
    } else if (elapsed < day) {
        n = elapsed / hour;
        unit = "hour";
    } else if (elapsed < month) {
        n = elapsed / day;
        unit = "day";
    } else if (elapsed < year) {
        n = elapsed / month;
        unit = "month";
    } else {
        n = elapsed / year;
        unit = "year";
    }
    return fmt::format("{} {}{} ago", n, unit, n == 1 ? "" : "s");
}

std::string short_date_label(const runtime::Clock& clock, std::int64_t ms) {
    if (ms < earliest_ms || ms > latest_ms) return {};
    // Division drops towards zero, so -1500 ms gives -1 here, while the day below is taken from
    // -2, the second that holds the instant.
    std::int64_t s = ms / 1000;
    std::int64_t elapsed = now_seconds(clock) - s;
    if (elapsed < minute) return "now";
    if (elapsed < hour) return fmt::format("{}m", elapsed / minute);
    if (elapsed < day) return fmt::format("{}h", elapsed / hour);
    // The instant itself (not the whole seconds) decides the local day.
    std::time_t t = static_cast<std::time_t>(ms >= 0 || ms % 1000 == 0 ? ms / 1000 : ms / 1000 - 1);
    // When the local time cannot be worked out the fields are those of UTC; if that fails too the
    // label is empty.
    std::tm local{};
    if (!localtime_r(&t, &local) && !gmtime_r(&t, &local)) return {};
    // A weekday is unambiguous for under seven days; from then on the date stands without its
    // year.
    if (elapsed < 7 * day) return weekdays[local.tm_wday];
    return fmt::format("{} {}", months[local.tm_mon], local.tm_mday);
}

}  // namespace ui
