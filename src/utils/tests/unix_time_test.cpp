#include "utils/unix_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <date/tz.h>
#include <fmt/format.h>

#include "utils/catalogue.h"
#include "utils/cron.h"
#include "utils/zone_info.h"

namespace utils {
namespace {

const date::time_zone* zone(std::string_view name) {
    const date::time_zone* found = find_zone(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(UnixTime, numbers_are_read_by_their_size) {
    struct Case {
        std::string text;
        TimeReading reading;
    };
    const Case cases[] = {
        {"1,700,000,000", {1700000000, 0, TimeUnit::Seconds}},
        {"1_700_000_000", {1700000000, 0, TimeUnit::Seconds}},
        {"1,5", {15, 0, TimeUnit::Seconds}},
        {"99999999999", {99999999999, 0, TimeUnit::Seconds}},
        {"100000000000", {100000000, 0, TimeUnit::Milliseconds}},
        {"1,700,000,000,000,000", {1700000000, 0, TimeUnit::Microseconds}},
        {"1,700,000,000,000,000,123", {1700000000, 123, TimeUnit::Nanoseconds}},
        {"-1500", {-1500, 0, TimeUnit::Seconds}},
        {"-100000000001", {-100000000, -1000000, TimeUnit::Milliseconds}},
        {"-9223372036854775808", {-9223372036, -854775808, TimeUnit::Nanoseconds}},
        {"1.5", {1, 500000000, TimeUnit::Seconds}},
        {"-1.5", {-1, -500000000, TimeUnit::Seconds}},
        {"1.7e9", {1700000000, 0, TimeUnit::Seconds}},
        {"1700000000.5", {1700000000, 500000000, TimeUnit::Seconds}},
        {"2026", {2026, 0, TimeUnit::Seconds}},
    };
    for (const Case& c : cases) {
        auto reading = read_time(c.text, zone("UTC"));
        ASSERT_TRUE(reading) << c.text << ": " << reading.error().message();
        EXPECT_EQ(*reading, c.reading) << c.text;
    }
    EXPECT_EQ(read_time("  ", zone("UTC"))->unit, TimeUnit::Date);
}

TEST(UnixTime, what_is_not_a_time_says_so) {
    for (std::string_view text : {"1e12", "99999999999999999999"})
        EXPECT_EQ(read_time(text, zone("UTC")).error().message(), "The time lies outside the years -9999 to 9999.")
            << text;
    for (std::string_view text : {"+", "-", "inf", "NaN", "__", ",,", "tomorrow"})
        EXPECT_EQ(read_time(text, zone("UTC")).error().message(),
                  "Give a Unix time, or a date like 2026-10-24 or 2026-10-24T09:00")
            << text;
}

TEST(UnixTime, dates_are_placed_by_their_offset_their_zone_or_the_computers) {
    struct Case {
        std::string text;
        std::string_view local;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"2026-10-24T09:00Z", "America/New_York", 1792832400},
        {"2026-10-24t09:00:00+02:00", "UTC", 1792825200},
        {"2026-10-24T09:00[Europe/Paris]", "UTC", 1792825200},
        {"2026-10-24T09:00[Europe/Paris]", "America/New_York", 1792825200},
        {"Sat, 24 Oct 2026 09:00:00 +0200", "America/New_York", 1792825200},
        {"24 Oct 2026 09:00 GMT", "America/New_York", 1792832400},
        {"2026-10-24 09:00", "America/New_York", 1792846800},
        {"2026-10-24T09:00", "UTC", 1792832400},
        {"2026-10-24", "UTC", 1792800000},
        // Into the spring gap, and the first of the autumn's two 02:30s.
        {"2026-03-29 02:30", "Europe/Berlin", 1774747800},
        {"2026-10-25 02:30", "Europe/Berlin", 1792888200},
    };
    for (const Case& c : cases) {
        auto reading = read_time(c.text, zone(c.local));
        ASSERT_TRUE(reading) << c.text << ": " << reading.error().message();
        EXPECT_EQ(reading->seconds, c.seconds) << c.text << " in " << c.local;
        EXPECT_EQ(reading->unit, TimeUnit::Date);
    }
}

TEST(UnixTime, writes_an_instant_in_a_zone_and_as_an_http_date) {
    EXPECT_EQ(format_gmt_date(0, 0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(format_time_in_zone(1792800000, 999999999, zone("Europe/Berlin")), "2026-10-24 02:00:00 CEST (+02:00)");
    EXPECT_EQ(format_time_in_zone(-1, -500000000, zone("UTC")), "1969-12-31 23:59:58 UTC (+00:00)");
}

// Sets `TZ` for one test and puts the old value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* value) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", value, 1);
    }
    ~ScopedTz() {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<std::string> m_old;
};

TEST(UnixTime, tz_names_the_local_zone) {
    struct Case {
        std::string_view tz;
        std::string_view zone;
    };
    const Case cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":America/New_York", "America/New_York"},
        {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"", "UTC"},
        {"Nowhere/Atlantis", "UTC"},
    };
    for (const Case& c : cases) {
        const Zone found = zone_of_tz(c.tz);
        ASSERT_TRUE(found.database()) << c.tz;
        EXPECT_EQ(found.name(), c.zone) << c.tz;
    }
}

TEST(UnixTime, local_time_and_local_cron_runs_follow_tz) {
    const ScopedTz berlin("Europe/Berlin");
    ASSERT_EQ(local_zone().name(), "Europe/Berlin");
    UtilityRequest request;
    request.text = "1792800000";
    auto shown = run_utility("time", request);
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_NE(shown->find("Local: 2026-10-24 02:00:00 CEST (+02:00)"), std::string::npos) << *shown;

    auto runs = cron_next_runs("0 9 * * *", 1, false);
    ASSERT_TRUE(runs && runs->size() == 1);
    const std::int64_t utc_hour = (runs->front().seconds % 86400) / 3600;
    EXPECT_EQ(runs->front().hour, 9);
    EXPECT_TRUE(utc_hour == 7 || utc_hour == 8) << utc_hour;
    {
        const ScopedTz tokyo("Asia/Tokyo");
        EXPECT_EQ(local_zone().name(), "Asia/Tokyo");
    }
    EXPECT_EQ(local_zone().name(), "Europe/Berlin");
}

// Every half hour of 2024 and 2025, each rule's offset, daylight flag and
// abbreviation are the C library's own.
TEST(UnixTime, a_posix_rule_in_tz_reads_as_the_c_library_reads_it) {
    const char* const rules[] = {
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "EST5EDT,M3.2.0,M11.1.0",
        "AEST-10AEDT,M10.1.0,M4.1.0/3",
        "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "<+0330>-3:30",
        "JST-9",
        "IST-1GMT0,M10.5.0,M3.5.0/1",
        "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
        "XST3XDT,J60/25,300/1:30",
        "PST8PDT7:30,M4.5.6/26,M10.1.1",
        // No end: the United States' end since 2007.
        "EST5EDT,M3.2.0",
        "EST5EDT,M3.2.0,",
        // A change's time may carry a sign, and its parts white space.
        "CET-1CEST,M3.5.0,M10.5.0/+3",
        "<-03>3<-02>,M3.5.0/+22,M10.5.0/ 1:+30",
        "XST3XDT,M3. 2.+0,M11.1.0",
        // A day past the year however many digits it takes, and a rule cut
        // short after its day.
        "XST3XDT,J65596,300",
        "XST3XDT,J,300",
        "XST3XDT,M3.2.0/,M11.1.0",
        // Numbers out of range: the library keeps the rule with the numbers
        // it read, at midnight, and the rule after it at the year's start.
        "EST5EDT,M3.6.0,M11.1.0",
        "EST5EDT,M3.2.7,M11.1.0",
        "EST5EDT,M0.2.0,M11.1.0",
        "EST5EDT,M3.2,M11.1.0",
        "EST5EDT,M3.2.0,M11.6.0",
        "EST5EDT,M3.2.0,M11.1.9",
        "EST5EDT,M13.2.0,M11.1.0",
    };
    const std::int64_t from = 1704067200;  // 2024-01-01T00:00Z
    const std::int64_t to = 1767225600;    // 2026-01-01T00:00Z
    for (const char* rule : rules) {
        const ScopedTz tz(rule);
        ::tzset();
        const Zone zone = zone_of_tz(rule);
        ASSERT_TRUE(zone.rule()) << rule;
        std::size_t differ = 0;
        for (std::int64_t t = from; t < to && differ < 3; t += 1800) {
            const std::time_t at = t;
            std::tm c{};
            ASSERT_TRUE(::localtime_r(&at, &c));
            const date::sys_info ours = zone_info(zone, date::sys_seconds{std::chrono::seconds{t}});
            if (ours.offset.count() == c.tm_gmtoff && (ours.save.count() != 0) == (c.tm_isdst > 0) &&
                ours.abbrev == c.tm_zone)
                continue;
            ++differ;
            ADD_FAILURE() << rule << " at " << t << ": " << ours.offset.count() << " " << ours.abbrev
                          << ", the C library " << c.tm_gmtoff << " " << c.tm_zone;
        }
    }
    ::tzset();
}

// Without a rule the library takes the zone database's default rules and
// moves them, the end by what the last such value read in the same process
// left behind: each value is asked of a process of its own, which reads it
// more than once, as a program that keeps running does.
TEST(UnixTime, a_posix_value_without_a_rule_reads_as_the_c_library_reads_it_again) {
    const std::int64_t from = 1704067200;  // 2024-01-01T00:00Z
    const std::int64_t to = 1767225600;    // 2026-01-01T00:00Z
    const std::string instants = ::testing::TempDir() + "posix_tz_instants.txt";
    {
        std::ofstream out(instants);
        for (std::int64_t t = from; t < to; t += 1800) out << '@' << t << '\n';
    }
    for (const char* rule : {"AAA3BBB", "AAA-1BBB,", "<-03>3<-02>", "AAA5BBB6", "EST5EDT4"}) {
        const Zone zone = zone_of_tz(rule);
        ASSERT_TRUE(zone.rule()) << rule;
        const ScopedTz tz(rule);
        const std::string command = "date -f '" + instants + "' '+%s %z %Z'";
        std::FILE* date = ::popen(command.c_str(), "r");
        ASSERT_NE(date, nullptr);
        std::size_t differ = 0;
        std::size_t lines = 0;
        char line[128];
        while (std::fgets(line, sizeof line, date) && differ < 3) {
            std::istringstream fields(line);
            std::int64_t t = 0;
            std::string offset, abbrev;
            fields >> t >> offset >> abbrev;
            ++lines;
            const date::sys_info ours = zone_info(zone, date::sys_seconds{std::chrono::seconds{t}});
            const std::int64_t east = ours.offset.count();
            const std::string written =
                fmt::format("{}{:02}{:02}", east < 0 ? '-' : '+', std::abs(east) / 3600, std::abs(east) % 3600 / 60);
            if (written == offset && ours.abbrev == abbrev) continue;
            ++differ;
            ADD_FAILURE() << rule << " at " << t << ": " << written << " " << ours.abbrev << ", the C library "
                          << offset << " " << abbrev;
        }
        ::pclose(date);
        EXPECT_TRUE(differ > 0 || lines == std::size_t((to - from) / 1800)) << rule << ": " << lines << " lines";
    }
    std::remove(instants.c_str());
}

TEST(UnixTime, a_posix_rule_places_and_writes_times_as_the_zone_it_stands_for) {
    const Zone rule = zone_of_tz("CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_TRUE(rule.rule());
    // The gap in spring, the fold in autumn, and a time on each side.
    for (const char* text : {"2026-01-15 12:00", "2026-03-29 01:59", "2026-03-29 02:30", "2026-03-29 03:00",
                             "2026-07-01 12:00", "2026-10-25 01:59", "2026-10-25 02:30", "2026-10-25 03:00"}) {
        auto ours = read_time(text, rule);
        auto berlin = read_time(text, zone("Europe/Berlin"));
        ASSERT_TRUE(ours && berlin) << text;
        EXPECT_EQ(ours->seconds, berlin->seconds) << text;
    }
    EXPECT_EQ(format_time_in_zone(1792800000, 0, rule), "2026-10-24 02:00:00 CEST (+02:00)");
    EXPECT_EQ(format_weekday_time(1792800000, rule), "Sat 2026-10-24 02:00:00 CEST");
    const ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(local_zone().name(), "CET-1CEST,M3.5.0,M10.5.0/3");
    auto runs = cron_next_runs("0 9 * * *", 1, false);
    ASSERT_TRUE(runs && runs->size() == 1);
    EXPECT_EQ(runs->front().hour, 9);
}

TEST(ZoneSuggestions, offer_up_to_six_names_not_chosen_yet) {
    const auto& all = zone_names();
    EXPECT_GT(all.size(), 300u);
    EXPECT_TRUE(std::ranges::is_sorted(all));
    EXPECT_NE(std::ranges::find(all, "UTC"), all.end());
    const auto new_york = zone_suggestions("  New York ", all, {});
    EXPECT_NE(std::ranges::find(new_york, "America/New_York"), new_york.end());
    EXPECT_TRUE(zone_suggestions("new york", all, {"America/New_York"}).empty());
    const auto europe = zone_suggestions("europe/", all, {"Europe/Amsterdam"});
    ASSERT_EQ(europe.size(), 6u);
    EXPECT_EQ(europe.front(), "Europe/Andorra");
    EXPECT_TRUE(std::ranges::is_sorted(europe));
    EXPECT_EQ(zone_suggestions("paris", all, {}), (std::vector<std::string>{"Europe/Paris"}));
    EXPECT_TRUE(zone_suggestions(" \t", all, {}).empty());
}

}  // namespace
}  // namespace utils
