#pragma once

// Classic five-field cron lines: reading them into the sets of minutes,
// hours, days, months and weekdays they allow, saying them in English and
// finding their next runs in a zone.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "utils/unix_time.h"

namespace utils {

// The five field texts, prepared: "?" is `*` in the day and weekday, and
// the month and weekday are in capitals with names turned into numbers.
struct CronFields {
    std::string minute;
    std::string hour;
    std::string day;
    std::string month;
    std::string weekday;
};

struct CronSchedule {
    std::array<bool, 60> minutes{};
    std::array<bool, 24> hours{};
    std::array<bool, 32> days{};
    std::array<bool, 13> months{};
    // 0 and 7 are both Sunday; 0 is set whenever 7 is.
    std::array<bool, 8> weekdays{};
    // Both the day and the weekday are restricted: either one lets a day in.
    bool day_or = false;
};

[[nodiscard]] base::Result<CronFields> cron_fields(std::string_view line);
[[nodiscard]] base::Result<CronSchedule> cron_schedule(std::string_view line);

// The text in ASCII capitals with every name's first three letters, in
// capitals, replaced by its number (the first name is `first`).
std::string replace_names(std::string_view text, std::span<const std::string_view> names, int first);

// The description's pieces; `names` may be empty.
std::string item_name(std::string_view text, std::span<const std::string_view> names);
std::string describe_item(std::string_view item, std::span<const std::string_view> names);
std::string describe_list(std::string_view text, std::span<const std::string_view> names);
std::string describe_field(std::string_view text, std::string_view unit);
std::string hour_times(std::string_view hours, std::string_view minute);

[[nodiscard]] base::Result<std::string> describe_cron(std::string_view line);

// A run: its instant and its wall-clock reading in the zone it was found in.
struct CronRun {
    std::int64_t seconds = 0;
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // Sunday 0 to Saturday 6.
    unsigned weekday = 0;
    int hour = 0;
    int minute = 0;
    friend bool operator==(const CronRun&, const CronRun&) = default;
};

// Whether a day passes the schedule's rule joining day and weekday.
bool cron_day_matches(const CronSchedule& schedule, unsigned day, unsigned weekday);

// At most `count` runs after the minute of `now`, within 1830 days in the zone.
[[nodiscard]] base::Result<std::vector<CronRun>> cron_runs_after(const CronSchedule& schedule, std::size_t count,
                                                                 const Zone& zone, std::int64_t now);
// The same from the clock, in UTC or the computer's zone.
[[nodiscard]] base::Result<std::vector<CronRun>> cron_next_runs(std::string_view line, std::size_t count, bool utc);

// "Mon 2026-12-21 09:00".
std::string format_cron_run(const CronRun& run);

struct UtilityRequest;
[[nodiscard]] base::Result<std::string> run_cron(const UtilityRequest& request);

}  // namespace utils
