/*
 * Tests the reminder phrase parser, the reminder presets and the shortened to-do text. Each time
 * test first puts the process under a named zone, then builds "now" with at(), parses, and reads
 * the answer back with wall(). Both helpers depend on the process's zone, so InZone has to be
 * constructed before either is called and must outlive the checks. The table of phrases runs once
 * per zone, while clock changes have their own list of exact UTC instants.
 */
#include "workspace/inbox/reminder_time.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace workspace::inbox {
namespace {

using namespace std::chrono;

// Runs under a named zone and puts the process's own back after.
class InZone {
public:
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // may no longer be valid afterwards. tzset is called by hand since localtime_r is not required
    // to look at TZ again itself.
    explicit InZone(const char* zone) {
        if (const char* tz = std::getenv("TZ")) m_before = tz;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An empty m_before means TZ was not set at all, so it is removed rather than given a value.
    // The second tzset makes the restored zone take effect for the tests that follow.
    ~InZone() {
        if (m_before)
            ::setenv("TZ", m_before->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would put the old zone back a second time, possibly while another InZone is in force.
    InZone(const InZone&) = delete;
    InZone& operator=(const InZone&) = delete;

private:
    std::optional<std::string> m_before;
};

// The seconds default to 0 so that table rows can stop at the minute and still demand a whole
// minute from the parser.
struct WallTime {
    int year, month, day, hour, minute, second = 0;
    friend bool operator==(const WallTime&, const WallTime&) = default;
};

// Reads whole seconds only, so a test that cares about nanoseconds has to check them on the
// ZonedTime itself. tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 2 comes
// back as March 2025.
WallTime wall(ZonedTime t) {
    const std::time_t s = t.seconds;
    std::tm tm{};
    localtime_r(&s, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Places hour and minute on the date in the current zone, then adds s as elapsed seconds and
// stores ns untouched.
ZonedTime at(int y, int m, int d, int h, int min, int s = 0, std::int32_t ns = 0) {
    auto placed = local_time_on_date(year_month_day{year{y}, month{unsigned(m)}, day{unsigned(d)}}, h, min);
    EXPECT_TRUE(placed);
    return ZonedTime{placed->seconds + s, ns};
}

// An empty expected value means that the phrase must be refused.
struct Row {
    const char* typed;
    std::optional<WallTime> expected;
};

// Now is Wednesday 12 March 2025, 15:00:00 local time.
const Row phrase_rows[] = {
    {"in 10 min", WallTime{2025, 3, 12, 15, 10}},
    {"in 10min", WallTime{2025, 3, 12, 15, 10}},
    {"In 10 Minutes", WallTime{2025, 3, 12, 15, 10}},
    {"in 10 m", WallTime{2025, 3, 12, 15, 10}},
    {"in 2 hrs", WallTime{2025, 3, 12, 17, 0}},
    {"in 1 day", WallTime{2025, 3, 13, 15, 0}},
    {"in 1d", WallTime{2025, 3, 13, 15, 0}},
    {"in -5 min", WallTime{2025, 3, 12, 14, 55}},
    {"in +5 min", WallTime{2025, 3, 12, 15, 5}},
    {"in +5min", std::nullopt},
    {"in ten min", std::nullopt},
    {"in 10", std::nullopt},
    {"in 5 sec", std::nullopt},
    {"in 5 weeks", std::nullopt},
    {"in 1h30m", std::nullopt},
    {"in 10 more min", std::nullopt},
    {"in 99999999999999999999 min", std::nullopt},
    {"in 10518456960 min", std::nullopt},
    {"in 10518456961 min", std::nullopt},
    {"in -7304485 days", std::nullopt},
    {"14:30", WallTime{2025, 3, 13, 14, 30}},
    {"16:00", WallTime{2025, 3, 12, 16, 0}},
    {"15:00", WallTime{2025, 3, 13, 15, 0}},
    {"9am", WallTime{2025, 3, 13, 9, 0}},
    {"9 am", WallTime{2025, 3, 13, 9, 0}},
    {"9AM", WallTime{2025, 3, 13, 9, 0}},
    {"9", WallTime{2025, 3, 13, 9, 0}},
    {"9 pm", WallTime{2025, 3, 12, 21, 0}},
    {"9:30pm", WallTime{2025, 3, 12, 21, 30}},
    {"9.30 pm", WallTime{2025, 3, 12, 21, 30}},
    {"21:30", WallTime{2025, 3, 12, 21, 30}},
    {"12am", WallTime{2025, 3, 13, 0, 0}},
    {"12pm", WallTime{2025, 3, 13, 12, 0}},
    {"9:5", WallTime{2025, 3, 13, 9, 5}},
    {"+9", WallTime{2025, 3, 13, 9, 0}},
    {"0am", std::nullopt},
    {"13pm", std::nullopt},
    {"24:00", std::nullopt},
    {"9:60", std::nullopt},
    {":30", std::nullopt},
    {"9:", std::nullopt},
    {"9:30:00", std::nullopt},
    {"-1:00", std::nullopt},
    {"noon", std::nullopt},
    {"am", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"today 9am", WallTime{2025, 3, 12, 9, 0}},
    {"today 16:00", WallTime{2025, 3, 12, 16, 0}},
    {"tomorrow 9am", WallTime{2025, 3, 13, 9, 0}},
    {"tom 9", WallTime{2025, 3, 13, 9, 0}},
    {"tmr 9:00", WallTime{2025, 3, 13, 9, 0}},
    {"tomorrow 9 am", WallTime{2025, 3, 13, 9, 0}},
    {"TOMORROW 9 AM", WallTime{2025, 3, 13, 9, 0}},
    {"tomorrow", std::nullopt},
    {"tomorrow at 9", std::nullopt},
    {"9am tomorrow", std::nullopt},
    {"wed 9am", WallTime{2025, 3, 19, 9, 0}},
    {"thurs 9", WallTime{2025, 3, 13, 9, 0}},
    {"fri 10:00", WallTime{2025, 3, 14, 10, 0}},
    {"mon 8:15", WallTime{2025, 3, 17, 8, 15}},
    {"sunday 7pm", WallTime{2025, 3, 16, 19, 0}},
    {"mo 9", std::nullopt},
    {"next monday 9am", std::nullopt},
    {"2025-03-15 8:00", WallTime{2025, 3, 15, 8, 0}},
    {"2024-01-01 8:00", WallTime{2024, 1, 1, 8, 0}},
    {"2025-02-30 8:00", std::nullopt},
    {"2025/03/15 8:00", std::nullopt},
    {"2025-3-15x 8:00", std::nullopt},
};

class ReminderPhrases : public testing::TestWithParam<const char*> {};

// No tested zone changes its clock between 12 and 19 March 2025, so one table of wall times fits
// them all, and "in 1 day" lands on 15:00 again everywhere.
TEST_P(ReminderPhrases, read_every_form_of_the_grammar) {
    InZone zone(GetParam());
    const ZonedTime now = at(2025, 3, 12, 15, 0);
    // An answer may lie in the past: "today 9am" is six hours before now and is kept. A bare clock
    // time is different: "9am" moves on to the 13th.
    for (const Row& row : phrase_rows) {
        auto got = parse_reminder_time(row.typed, now);
        // This ends the test at the first row that is wrongly read or refused, which also makes
        // the dereference of row.expected below valid. A wrong time only records a failure and
        // lets the remaining rows run.
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.typed;
        if (got) {
            EXPECT_EQ(wall(*got), *row.expected) << row.typed;
        }
    }
}

TEST_P(ReminderPhrases, relative_times_keep_the_seconds_and_clock_forms_drop_them) {
    InZone zone(GetParam());
    const ZonedTime now = at(2025, 3, 12, 14, 3, 27, 500'000'000);
    auto later = parse_reminder_time("in 10 min", now);
    ASSERT_TRUE(later);
    // Compares instants, not wall times: 14:03:27.5 becomes 14:13:27.5, exactly 600 seconds on
    // with the half second kept.
    EXPECT_EQ(later->seconds - now.seconds, 600);
    EXPECT_EQ(later->nanoseconds, 500'000'000);
    auto clock = parse_reminder_time("16:00", now);
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->nanoseconds, 0);
    EXPECT_EQ(wall(*clock).second, 0);
}

// A bare clock time counts as today only while it is strictly later than now. At 14:30:00 sharp it
// moves to the 13th; one nanosecond earlier it stays on the 12th.
TEST_P(ReminderPhrases, a_time_equal_to_now_rolls_to_tomorrow_to_the_nanosecond) {
    InZone zone(GetParam());
    const ZonedTime exactly = at(2025, 3, 12, 14, 30);
    EXPECT_EQ(wall(*parse_reminder_time("14:30", exactly)), (WallTime{2025, 3, 13, 14, 30}));
    const ZonedTime just_before{exactly.seconds - 1, 999'999'999};
    EXPECT_EQ(wall(*parse_reminder_time("14:30", just_before)), (WallTime{2025, 3, 12, 14, 30}));
}

TEST_P(ReminderPhrases, stop_at_the_last_day_the_calendar_can_name) {
    InZone zone(GetParam());
    const ZonedTime last_day = at(9999, 12, 31, 15, 0);
    // The first three phrases would all need 1 January 10000: 14:00 has already passed at 15:00
    // and would have to roll over. 16:00 is still ahead, so it fits on the last day.
    EXPECT_FALSE(parse_reminder_time("tomorrow 9am", last_day));
    EXPECT_FALSE(parse_reminder_time("14:00", last_day));
    EXPECT_FALSE(parse_reminder_time("in 1 day", last_day));
    EXPECT_EQ(wall(*parse_reminder_time("16:00", last_day)), (WallTime{9999, 12, 31, 16, 0}));
    const ZonedTime first_day = at(-9999, 1, 1, 15, 0);
    // The years -9999 to 9999 hold 7,304,484 days, so 7,304,483 days after the first one is 31
    // December 9999, the furthest day that can be reached.
    EXPECT_TRUE(parse_reminder_time("in 7304483 days", first_day));
    EXPECT_FALSE(parse_reminder_time("in -1 day", first_day));
}

INSTANTIATE_TEST_SUITE_P(Zones, ReminderPhrases, testing::Values("Europe/Berlin", "America/New_York", "UTC"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, so "Europe/Berlin" becomes "Europe_Berlin".
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name;
                         });

// Berlin skips from 2:00 to 3:00 on 30 March. Reading 2:30 with the offset from before the change
// gives 01:30 UTC, which the wall shows as 3:30. In October the second 2:30 would be 3600 seconds
// after the expected one.
TEST(ReminderPhrasesAcrossClockChanges, take_the_earlier_of_a_repeated_time_and_move_a_skipped_one_later) {
    struct Change {
        const char* zone;
        const char* typed;
        std::int64_t utc;
    };
    // The UTC instants: 01:30 UTC is 03:30 CEST; 00:30 UTC is the first
    // 02:30 (CEST); 07:30 UTC is 03:30 EDT; 05:30 UTC the first 01:30 (EDT).
    const Change changes[] = {
        {"Europe/Berlin", "2025-03-30 2:30", 1743298200},
        {"Europe/Berlin", "2025-10-26 2:30", 1761438600},
        {"America/New_York", "2025-03-09 2:30", 1741505400},
        {"America/New_York", "2025-11-02 1:30", 1762061400},
    };
    for (const Change& change : changes) {
        // Constructed inside the loop so that each zone is undone before the next one is set.
        InZone zone(change.zone);
        auto got = parse_reminder_time(change.typed, ZonedTime{1735689600, 0});
        ASSERT_TRUE(got) << change.zone << " " << change.typed;
        EXPECT_EQ(got->seconds, change.utc) << change.zone << " " << change.typed;
    }
}

TEST(ReminderPresets, follow_the_wall_clock_and_elapsed_time) {
    InZone zone("Europe/Berlin");
    // Presets answer in milliseconds. value_or keeps an empty answer from being dereferenced after
    // the expectation has recorded it.
    auto wall_of_ms = [](std::optional<std::int64_t> ms) {
        EXPECT_TRUE(ms);
        return wall(ZonedTime{ms.value_or(0) / 1000, 0});
    };
    const ZonedTime before_six = at(2025, 3, 12, 17, 59);
    EXPECT_EQ(wall_of_ms(preset_reminder_time(ReminderPreset::TodayEvening, before_six)),
              (WallTime{2025, 3, 12, 18, 0}));
    // Six o'clock sharp is no longer ahead, so the evening preset moves on a day, as a typed clock
    // time does.
    EXPECT_EQ(wall_of_ms(preset_reminder_time(ReminderPreset::TodayEvening, at(2025, 3, 12, 18, 0))),
              (WallTime{2025, 3, 13, 18, 0}));
    // Tomorrow means the next calendar date: at 00:30 on the 12th the answer is the 13th, not the
    // 9:00 still to come that day.
    EXPECT_EQ(wall_of_ms(preset_reminder_time(ReminderPreset::TomorrowMorning, at(2025, 3, 12, 0, 30))),
              (WallTime{2025, 3, 13, 9, 0}));
    EXPECT_FALSE(preset_reminder_time(ReminderPreset::None, before_six));
    // Across the spring change one hour is one hour elapsed, while the
    // morning reminder keeps its 09:00 on the wall.
    const ZonedTime night = at(2025, 3, 30, 1, 30, 0, 999'000'000);
    // 1:30 plus 3600 seconds reads 3:30 on the wall that night, and the 999 milliseconds of now
    // are carried along.
    EXPECT_EQ(*preset_reminder_time(ReminderPreset::InOneHour, night), (night.seconds + 3600) * 1000 + 999);
    // Only 12 hours pass between 20:00 and 9:00 here, so adding a fixed 13 would end at 10:00.
    EXPECT_EQ(wall_of_ms(preset_reminder_time(ReminderPreset::TomorrowMorning, at(2025, 3, 29, 20, 0))),
              (WallTime{2025, 3, 30, 9, 0}));
}

}  // namespace
// A row shows a to-do's first characters only, cut between characters.
TEST(TodoShownText, keeps_a_short_text_and_cuts_a_long_one_between_characters) {
    EXPECT_EQ(todo_shown_text("call the bank"), "call the bank");
    // A text of exactly the limit is not cut and gets no ellipsis.
    const std::string exact(todo_shown_chars, 'x');
    EXPECT_EQ(todo_shown_text(exact), exact);
    std::string long_text;
    // Each of these characters takes two bytes in UTF-8, so counting bytes instead of characters
    // would give a different length.
    for (std::size_t i = 0; i < 2 * todo_shown_chars; ++i) long_text += "\u00e9";
    const std::string shown = todo_shown_text(long_text);
    // The one extra character is the ellipsis.
    EXPECT_EQ(base::utf8_char_count(shown), todo_shown_chars + 1);
    EXPECT_TRUE(base::is_valid_utf8(shown));
    EXPECT_TRUE(shown.ends_with("\u00e9\u2026"));
    // U+034F draws nothing by itself, so the shown text spells out its code point in brackets.
    EXPECT_EQ(todo_shown_text("si\u034fgn in"), "si\u27e8U+034F\u27e9gn in");
}

}  // namespace workspace::inbox
