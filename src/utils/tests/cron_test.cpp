/*
 * Covers a cron line from text to run times: reading its fields, describing them in English, and
 * finding the next runs in a time zone. Reading comes first and rejects malformed lines; a
 * well-formed line whose date does not exist passes it and is turned down when runs are sought.
 * The run tests pass the current time and the zone explicitly, so their expected dates do not
 * depend on the machine. The last test uses the run function, which takes the local time, and
 * therefore checks the shape of its output.
 */
#include "utils/cron.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <date/date.h>

#include "utils/catalogue.h"
#include "utils/unix_time.h"

namespace utils {
namespace {

// The fixed word "(read)" stands for success, so accepted lines can sit in the same table as
// refused ones.
std::string error_of(std::string_view line) {
    auto schedule = cron_schedule(line);
    return schedule ? std::string("(read)") : schedule.error().with_causes();
}

TEST(CronReading, lines_and_their_errors) {
    struct Case {
        std::string_view line;
        std::string_view error;
    };
    // Errors quote the field after names have been replaced, so "monday" shows up as 1DAY: MON
    // became 1 and the rest was left over. Single values are treated as ranges of one, hence
    // "25-25 is outside 0-23". The 30th of February is read without complaint, since each field is
    // within its own range.
    const Case cases[] = {
        {"@reboot", "@reboot runs when the computer starts, not at a time."},
        {"@daily 5", "A cron line has five fields: minute hour day month weekday."},
        {"0 */5 * * * ?",
         "This line has six fields; the first is probably seconds (Quartz, Spring). Cron's five are: minute hour day "
         "month weekday."},
        {"0 0 * * monday", "`1DAY`: `D` is not read here (L, W and # are Quartz's, not cron's)."},
        {"0 0 l * *", "`l`: `l` is not read here (L, W and # are Quartz's, not cron's)."},
        {"0 0 * * 5l", "`5L`: `L` is not read here (L, W and # are Quartz's, not cron's)."},
        {"0 0 ? * 1#2", "`1#2`: `#` is not read here (L, W and # are Quartz's, not cron's)."},
        {"*/0 * * * *", "the minute (`*/0`): a step of 0"},
        {"0 25 * * *", "the hour (`25`): 25-25 is outside 0-23"},
        {"60 * * * *", "the minute (`60`): 60-60 is outside 0-59"},
        {"5-3 * * * *", "the minute (`5-3`): 5-3 is outside 0-59"},
        {"1,,2 * * * *", "the minute (`1,,2`): not a number: cannot parse integer from empty string"},
        {"*/? * * * *", "the minute (`*/?`): a step is a number: invalid digit found in string"},
        {"** * * * *", "the minute (`**`): not a number: invalid digit found in string"},
        {"9- * * * *", "the minute (`9-`): not a number: cannot parse integer from empty string"},
        {"99999999999999999999 * * * *",
         "the minute (`99999999999999999999`): not a number: number too large to fit in target type"},
        {"0 0 0 * *", "the day (`0`): 0-0 is outside 1-31"},
        {"0 0 30 2 *", "(read)"},
        {"+5 */+5 * * *", "(read)"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.line), c.error) << c.line;
}

TEST(CronReading, shortcuts_names_and_sundays) {
    for (std::string_view line : {"@DAILY", " @daily ", "@Midnight", "0 0 * * *"}) {
        auto fields = cron_fields(line);
        ASSERT_TRUE(fields) << line;
        // The five fields joined together: two zeros and three stars. Case and surrounding spaces
        // in a shortcut make no difference.
        EXPECT_EQ(fields->minute + fields->hour + fields->day + fields->month + fields->weekday, "00***") << line;
    }
    auto monday = cron_schedule("0 0 ? * MON");
    ASSERT_TRUE(monday);
    // A question mark counts as a star, so the day of the month sets no condition of its own and
    // the weekday decides alone.
    EXPECT_FALSE(monday->day_or);
    EXPECT_TRUE(monday->weekdays[1]);
    EXPECT_FALSE(monday->weekdays[2]);
    for (std::string_view line : {"0 0 * * SUN", "0 0 * * 7", "0 0 * * */7"}) {
        auto sunday = cron_schedule(line);
        ASSERT_TRUE(sunday) << line;
        EXPECT_TRUE(sunday->weekdays[0] && !sunday->weekdays[1] && !sunday->weekdays[6]) << line;
    }
    auto weekend = cron_schedule("0 0 * * 5-7");
    ASSERT_TRUE(weekend);
    EXPECT_TRUE(weekend->weekdays[5] && weekend->weekdays[6] && weekend->weekdays[0] && !weekend->weekdays[4]);
    // A start with a step but no end runs to the end of the field: 5/15 gives the minutes 5, 20,
    // 35 and 50.
    auto months = cron_schedule("5/15 0 1 JAN,jul *");
    ASSERT_TRUE(months);
    EXPECT_TRUE(months->months[1] && months->months[7] && !months->months[2]);
    EXPECT_TRUE(months->minutes[5] && months->minutes[20] && months->minutes[50] && !months->minutes[6]);
    EXPECT_TRUE(cron_schedule("0 0 */1 * 5")->day_or);
}

TEST(CronDescription, lines_read_in_english) {
    struct Case {
        std::string_view line;
        std::string_view words;
    };
    const Case cases[] = {
        {"* * * * *", "Every minute"},
        {"0 * * * *", "At minute 0 of every hour"},
        {"*/5 * * * *", "Every 5 minutes"},
        {"*/1 * * * *", "Every 1 minutes"},
        {"* 9 * * *", "Every minute of hour 9"},
        {"0,30 * * * *", "At minute 0 and 30 of every hour"},
        {"0 */1 * * *", "Every 1 hours, on the hour"},
        {"0 9 * * 1-5", "At 09:00, on Monday through Friday"},
        {"*/15 9-17 * * 1-5", "Every 15 minutes of hours 9 through 17, on Monday through Friday"},
        {"0 0 1 1 *", "At 00:00, on day 1, in January"},
        {"0 9 1 * 1", "At 09:00, on day 1 or on Monday"},
        {"0 12 */2 1-3 6,0", "At 12:00, on every 2 days or on Saturday and Sunday, in January through March"},
        {"0 9,12,18 * * *", "At 09:00, 12:00 and 18:00"},
        {"0 9-17 * * *", "Every hour from 09:00 through 17:00"},
        {"30 8-18/2 * * *", "Every 2 hours from 08:30 through 18:30, at minute 30"},
        {"0 9 * * 1-5/2", "At 09:00, on Monday through 5/2"},
        {"0 0 * 010 *", "At 00:00, in October"},
        {"*/10 1-3,5 * * MON,wed,Fri", "Every 10 minutes of hours 1 through 3 and 5, on Monday, Wednesday and Friday"},
    };
    for (const Case& c : cases) {
        auto words = describe_cron(c.line);
        ASSERT_TRUE(words) << c.line << ": " << words.error().with_causes();
        EXPECT_EQ(*words, c.words) << c.line;
    }
}

std::int64_t utc_seconds(date::sys_days day, int hour, int minute, int second = 0) {
    return (date::sys_seconds{day} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
            std::chrono::seconds{second})
        .time_since_epoch()
        .count();
}

// Gives the runs as text, or the error as the one entry of the list, so both compare against the
// same type. The checks use EXPECT because gtest's ASSERT macros need a function that returns
// void.
std::vector<std::string> runs_of(std::string_view line, std::string_view zone, std::int64_t now, std::size_t count) {
    auto schedule = cron_schedule(line);
    EXPECT_TRUE(schedule) << line;
    const date::time_zone* place = find_zone(zone);
    EXPECT_NE(place, nullptr) << zone;
    auto runs = cron_runs_after(*schedule, count, place, now);
    if (!runs) return {runs.error().with_causes()};
    std::vector<std::string> out;
    for (const CronRun& run : *runs) out.push_back(format_cron_run(run));
    return out;
}

using namespace date::literals;
using Runs = std::vector<std::string>;

TEST(CronRuns, the_current_minute_is_never_a_run) {
    const std::int64_t now = utc_seconds(2026_y / 12 / 21, 9, 0, 30);
    EXPECT_EQ(runs_of("* * * * *", "UTC", now, 3),
              (Runs{"Mon 2026-12-21 09:01", "Mon 2026-12-21 09:02", "Mon 2026-12-21 09:03"}));
    // At 09:00:30 the 09:00 run is already past, so the next is tomorrow's. One second before
    // nine, in the check below, it is still to come.
    EXPECT_EQ(runs_of("0 9 * * *", "UTC", now, 1), (Runs{"Tue 2026-12-22 09:00"}));
    EXPECT_EQ(runs_of("0 9 * * *", "UTC", utc_seconds(2026_y / 12 / 21, 8, 59, 59), 1), (Runs{"Mon 2026-12-21 09:00"}));
    // New York is five hours behind UTC in December, so it is 04:00 there and nine o'clock is
    // still ahead on the same day.
    EXPECT_EQ(runs_of("0 9 * * *", "America/New_York", now, 1), (Runs{"Mon 2026-12-21 09:00"}));
}

TEST(CronRuns, day_rules_leap_days_and_days_that_never_come) {
    const std::int64_t now = utc_seconds(2026_y / 2 / 1, 0, 0);
    // Fires on Fridays and on the 13th. 13 February 2026 is both, and must be listed once.
    EXPECT_EQ(runs_of("0 0 13 * 5", "UTC", now, 3),
              (Runs{"Fri 2026-02-06 00:00", "Fri 2026-02-13 00:00", "Fri 2026-02-20 00:00"}));
    EXPECT_EQ(runs_of("0 0 */1 * 5", "UTC", now, 2), (Runs{"Mon 2026-02-02 00:00", "Tue 2026-02-03 00:00"}));
    EXPECT_EQ(runs_of("0 9 * * 1-5/2", "UTC", now, 3),
              (Runs{"Mon 2026-02-02 09:00", "Wed 2026-02-04 09:00", "Fri 2026-02-06 09:00"}));
    // Five runs are asked for, but the search covers five years and 2028 is the one leap year in
    // them. Starting from March 2027, the window just reaches 29 February 2032 and finds two.
    EXPECT_EQ(runs_of("0 0 29 2 *", "Europe/Berlin", now, 5), (Runs{"Tue 2028-02-29 00:00"}));
    EXPECT_EQ(runs_of("0 0 29 2 *", "UTC", utc_seconds(2027_y / 3 / 1, 0, 0), 5),
              (Runs{"Tue 2028-02-29 00:00", "Sun 2032-02-29 00:00"}));
    EXPECT_EQ(runs_of("0 0 30 2 *", "UTC", now, 5), (Runs{"It never fires in the next five years."}));
    EXPECT_EQ(runs_of("0 0 31 4 *", "America/New_York", now, 5), (Runs{"It never fires in the next five years."}));
}

TEST(CronRuns, changeover_nights_repeat_and_skip_the_hour) {
    // Berlin sets its clocks back on 2026-10-25 and forward on 2026-03-29.
    EXPECT_EQ(runs_of("30 2 * * *", "Europe/Berlin", utc_seconds(2026_y / 10 / 24, 12, 0), 3),
              (Runs{"Sun 2026-10-25 02:30", "Sun 2026-10-25 02:30", "Mon 2026-10-26 02:30"}));
    // 02:30 does not exist on 29 March, so that day is skipped instead of the run being moved to
    // another hour.
    EXPECT_EQ(runs_of("30 2 * * *", "Europe/Berlin", utc_seconds(2026_y / 3 / 28, 12, 0), 2),
              (Runs{"Mon 2026-03-30 02:30", "Tue 2026-03-31 02:30"}));
    EXPECT_EQ(runs_of("30 1 * * *", "America/New_York", utc_seconds(2026_y / 10 / 31, 12, 0), 3),
              (Runs{"Sun 2026-11-01 01:30", "Sun 2026-11-01 01:30", "Mon 2026-11-02 01:30"}));
    EXPECT_EQ(runs_of("30 2 * * *", "America/New_York", utc_seconds(2026_y / 3 / 7, 12, 0), 1),
              (Runs{"Mon 2026-03-09 02:30"}));
    // The two 02:30 runs print alike, so their timestamps are compared: they must be separate
    // moments an hour apart.
    auto twice = cron_runs_after(*cron_schedule("30 2 25 10 *"), 2, find_zone("Europe/Berlin"),
                                 utc_seconds(2026_y / 10 / 24, 12, 0));
    ASSERT_TRUE(twice);
    ASSERT_EQ(twice->size(), 2u);
    EXPECT_EQ((*twice)[1].seconds - (*twice)[0].seconds, 3600);
}

TEST(CronRuns, run_function_describes_and_lists_five) {
    UtilityRequest request{" 0 9 * * 1-5 ", "", 0};
    auto out = run_cron(request);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->starts_with("At 09:00, on Monday through Friday\nNext runs (local time):\n")) << *out;
    // Seven lines, namely the description, the heading and five runs, make six line breaks with
    // none at the end. The dates themselves depend on the clock and are left unchecked.
    EXPECT_EQ(std::count(out->begin(), out->end(), '\n'), 6);
    EXPECT_FALSE(out->ends_with("\n"));
    EXPECT_EQ(run_cron({"0 0 30 2 *", "", 0}).error().message(), "It never fires in the next five years.");
}

}  // namespace
}  // namespace utils
