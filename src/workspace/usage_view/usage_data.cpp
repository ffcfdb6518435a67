/*
 * Does the date arithmetic, the date texts and the summing of figures that the usage view builds
 * on. Instants in milliseconds become local calendar dates through the C library, and periods and
 * weeks are then worked out on whole days, free of clock changes. Formatting goes through one
 * shared C locale, and dates that cannot be worked out come back as none or as a fallback, not as
 * an error.
 */
#include "workspace/usage_view/usage_data.h"

#include <locale.h>
#include <clocale>
#include <ctime>

#include <fmt/format.h>

namespace workspace {

namespace {

using namespace std::chrono;

// The library's year type reaches beyond 9999 in both directions, so ok() alone would let through
// dates outside these bounds.
bool in_calendar(UsageDate day) { return day.ok() && day.year() >= year(-9999) && day.year() <= year(9999); }

// The C locale, made once: month and weekday names stay English whatever the
// user's locale says.
locale_t c_locale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::string strftime_c(const std::tm& parts, const char* pattern) {
    char buffer[128];
    // strftime_l returns 0 when the result does not fit in the buffer, so a text too long for 128
    // bytes comes back empty, not cut.
    const std::size_t n = ::strftime_l(buffer, sizeof buffer, pattern, &parts, c_locale());
    return std::string(buffer, n);
}

}  // namespace

void UsageAmounts::add(const UsageAmounts& other) {
    if (!currency && other.currency) currency = other.currency;
    input_tokens = add_counts(input_tokens, other.input_tokens);
    cached_tokens = add_counts(cached_tokens, other.cached_tokens);
    output_tokens = add_counts(output_tokens, other.output_tokens);
    cost += other.cost;
    estimate += other.estimate;
    unpriced_tokens = add_counts(unpriced_tokens, other.unpriced_tokens);
}

std::string_view range_label(UsageRange range) {
    switch (range) {
        case UsageRange::Last7Days:
            return "Last 7 days";
        case UsageRange::Last30Days:
            return "Last 30 days";
        case UsageRange::Last90Days:
            return "Last 90 days";
        case UsageRange::Last12Months:
            return "Last 12 months";
    }
    // Reached only by a value outside the enum, which then reads as 30 days.
    return "Last 30 days";
}

std::string range_sentence(UsageRange range) {
    std::string label(range_label(range));
    // Works because each label starts with a capital L: "Last 7 days" becomes "in the last 7
    // days".
    label.front() = 'l';
    return "in the " + label;
}

std::string_view range_unit(UsageRange range) {
    switch (range) {
        case UsageRange::Last7Days:
        case UsageRange::Last30Days:
            return "day";
        case UsageRange::Last90Days:
            return "week";
        case UsageRange::Last12Months:
            return "month";
    }
    return "day";
}

UsageDate usage_range_start(UsageRange range, UsageDate today) {
    UsageDate start = today;
    switch (range) {
        case UsageRange::Last7Days:
            // Today counts as one of the days, so 7 days go back 6: from 2025-03-31 to 2025-03-25.
            start = UsageDate(sys_days(today) - days(6));
            break;
        case UsageRange::Last30Days:
            start = UsageDate(sys_days(today) - days(29));
            break;
        case UsageRange::Last90Days:
            start = UsageDate(sys_days(today) - days(89));
            break;
        case UsageRange::Last12Months:
            // Moves to the first of the month before stepping back, since a month step keeps the
            // day: 31 March less 11 months would be 31 April. From 2025-03-31 this gives
            // 2024-04-01, twelve calendar months with the current one.
            start = UsageDate(today.year() / today.month() / 1) - months(11);
            break;
    }
    return in_calendar(start) ? start : today;
}

UsageDate week_start(UsageDate date) {
    const weekday day{sys_days(date)};
    // c_encoding is 0 for Sunday to 6 for Saturday. Monday 2025-03-31 gives 1, so its week starts
    // on 2025-03-30.
    return UsageDate(sys_days(date) - days(day.c_encoding()));
}

std::optional<UsageDate> local_date(std::int64_t ms) {
    // Rounds down for instants before 1970 too: -1 ms becomes second -1, where plain division
    // would give 0 and could land on the next day.
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm parts{};
    if (!::localtime_r(&seconds, &parts) && !::gmtime_r(&seconds, &parts)) return std::nullopt;
    const UsageDate day{year(parts.tm_year + 1900), month(static_cast<unsigned>(parts.tm_mon + 1)),
                        std::chrono::day(static_cast<unsigned>(parts.tm_mday))};
    if (!day.ok()) return std::nullopt;
    return day;
}

std::optional<std::int64_t> local_day_start_ms(UsageDate day) {
    if (!in_calendar(day)) return std::nullopt;
    std::tm parts{};
    parts.tm_year = static_cast<int>(day.year()) - 1900;
    parts.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    parts.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    // A negative value lets mktime work out whether summer time applies on that day.
    parts.tm_isdst = -1;
    const std::time_t at = ::mktime(&parts);
    if (at == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(at) * 1000;
}

std::string date_text(UsageDate day) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()));
}

std::optional<UsageDate> parse_date_text(std::string_view text) {
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    // The length is checked first, so the fixed positions read below are in bounds. "2025-3-15"
    // has nine characters and is refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto digits = [&](std::size_t from, std::size_t count) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return value;
    };
    auto yy = digits(0, 4);
    auto mm = digits(5, 2);
    auto dd = digits(8, 2);
    if (!yy || !mm || !dd) return std::nullopt;
    y = static_cast<int>(*yy);
    m = *mm;
    d = *dd;
    const UsageDate day{year(y), month(m), std::chrono::day(d)};
    // Digits alone do not make a date: "2025-02-30" gets this far and is refused here.
    if (!day.ok()) return std::nullopt;
    return day;
}

std::string format_date(UsageDate day, const char* pattern) {
    std::tm parts{};
    parts.tm_year = static_cast<int>(day.year()) - 1900;
    parts.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    parts.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    parts.tm_hour = 12;
    // strftime reads these fields as given and does not derive them from the date. For 2025-03-31
    // the weekday is 1 and the day of the year 89, counted from 0.
    parts.tm_wday = static_cast<int>(weekday(sys_days(day)).c_encoding());
    parts.tm_yday = static_cast<int>((sys_days(day) - sys_days(day.year() / January / 1)).count());
    return strftime_c(parts, pattern);
}

std::string format_local_time(std::int64_t ms, const char* pattern) {
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm parts{};
    if (!::localtime_r(&seconds, &parts) && !::gmtime_r(&seconds, &parts)) return {};
    return strftime_c(parts, pattern);
}

}  // namespace workspace
