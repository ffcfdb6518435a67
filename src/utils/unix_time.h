#pragma once

// Reading what the user typed into an instant (a Unix time in seconds,
// milliseconds, microseconds or nanoseconds by its size, a decimal number
// of seconds, a date or date-time in the usual standard forms, or nothing
// for now) and writing an instant back, in a zone and as an HTTP date.
// Zones come from the system's time-zone database, or from a rule that `TZ`
// spells out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace date {
class time_zone;
}

namespace utils {

struct PosixZone;

// A zone of the database, or a POSIX rule that `TZ` held
// ("CET-1CEST,M3.5.0,M10.5.0/3"); none is universal time.
class Zone {
public:
    Zone() = default;
    // Implicit, so that a zone of the database is passed as it is.
    Zone(const date::time_zone* zone) : m_database(zone) {}  // NOLINT(google-explicit-constructor)
    explicit Zone(std::shared_ptr<const PosixZone> rule) : m_rule(std::move(rule)) {}
    explicit operator bool() const { return m_database != nullptr || m_rule != nullptr; }
    // "Europe/Berlin", or the rule as written; "UTC" for none.
    std::string name() const;
    const date::time_zone* database() const { return m_database; }
    const PosixZone* rule() const { return m_rule.get(); }

private:
    const date::time_zone* m_database = nullptr;
    std::shared_ptr<const PosixZone> m_rule;
};

// The instants the readers give and the writers take: the date library's
// years -9999 to 9999.
inline constexpr std::int64_t earliest_seconds = -377705023201;
inline constexpr std::int64_t latest_seconds = 253402207200;

enum class TimeUnit : std::uint8_t { Seconds, Milliseconds, Microseconds, Nanoseconds, Date };

struct TimeReading {
    std::int64_t seconds = 0;
    // Below a second in size, of the sign of `seconds` when both are set.
    std::int32_t nanoseconds = 0;
    TimeUnit unit = TimeUnit::Seconds;
    friend bool operator==(const TimeReading&, const TimeReading&) = default;
};

// Wall-clock readings are placed in `local`; the first form uses the
// computer's zone.
[[nodiscard]] base::Result<TimeReading> read_time(std::string_view text);
[[nodiscard]] base::Result<TimeReading> read_time(std::string_view text, const Zone& local);

// "2026-10-24 11:00:00 CEST (+02:00)"; the fraction is dropped.
std::string format_time_in_zone(std::int64_t seconds, std::int32_t nanoseconds, const Zone& zone);
// "Sat, 24 Oct 2026 09:00:00 GMT".
std::string format_gmt_date(std::int64_t seconds, std::int32_t nanoseconds);

// "2026-10-24T09:00:00Z", with the fewest fraction digits that hold the
// part below a second, and none when it is zero.
std::string format_iso_utc(std::int64_t seconds, std::int32_t nanoseconds);
// "Saturday, week 43 of 2026, day 297" of the wall-clock date in the zone.
std::string format_day_facts(std::int64_t seconds, std::int32_t nanoseconds, const Zone& zone);
// "Sat 2026-10-24 11:00:00 CEST", the wall-clock time in the zone.
std::string format_weekday_time(std::int64_t seconds, const Zone& zone);
// "3 hours", "1 day 1 hour", "2 years", of a positive number of seconds.
std::string duration_words(std::int64_t seconds);
// "now" within a minute, else "in 2 days" or "3 hours ago".
std::string relative_time(std::int64_t instant, std::int64_t now);
std::string relative_time(std::int64_t instant);
std::int64_t unix_now();

// The zone of that name in the database, or none.
const date::time_zone* find_zone(std::string_view name);
// The zone a `TZ` value names ("Europe/Berlin", ":Europe/Berlin", a path
// into the zone database) or spells out as a POSIX rule; empty or unknown
// is UTC; without one, the computer's own zone (UTC when none can be told).
Zone zone_of_tz(std::optional<std::string_view> tz);
// The zone of `TZ` when it is set, else the computer's.
Zone local_zone();
// The database's zone names that hold a "/", and "UTC", in name order.
const std::vector<std::string>& zone_names();

// One query's walk over the candidate names: at most `left` offers of
// names that hold the query in lower case and are not chosen yet.
struct ZoneWalk {
    const std::vector<std::string>* candidates = nullptr;
    std::size_t position = 0;
    std::string query;
    const std::vector<std::string>* chosen = nullptr;
    std::size_t left = 6;
};
std::optional<std::string> next_zone_match(ZoneWalk& walk);
// The query trimmed, lower-cased, spaces as underscores; the offers for it.
std::string zone_query(std::string_view text);
std::vector<std::string> zone_suggestions(std::string_view text, const std::vector<std::string>& all,
                                          const std::vector<std::string>& chosen);

struct UtilityRequest;
// The "time" row: the instant in every form, and in the zone named by the
// second text when there is one.
[[nodiscard]] base::Result<std::string> run_unix_time(const UtilityRequest& request);

}  // namespace utils
