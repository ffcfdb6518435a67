/*
 * Turns typed text into an instant by trying strict readers in a fixed order, and writes instants
 * back as text. A reader gives an empty optional when the text is not in its form, so the next one
 * is tried; a filled one ends the search, even when it holds a range error. The date readers share
 * `Scan` and `WallClock`, and subtract an offset from the wall clock before `instant` normalises
 * and range-checks the result. The zoned writers go the other way: they look up the offset at the
 * instant, add it, and format the sum as if it were UTC. Both directions ask the `zone_info`
 * overloads, which hide whether a zone is a database entry, a POSIX rule or none.
 */
#include "utils/unix_time.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <date/date.h>
#include <date/iso_week.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "base/text.h"
#include "utils/catalogue.h"
#include "utils/posix_tz.h"
#include "utils/text_case.h"
#include "utils/zone_info.h"

namespace utils {

namespace {

using namespace std::chrono;

constexpr std::string_view give_a_time = "Give a Unix time, or a date like 2026-10-24 or 2026-10-24T09:00";

base::Error range_error() { return base::Error("The time lies outside the years -9999 to 9999."); }

// A date and time of day with no zone attached. `read_clock` keeps `seconds_of_day` below 86400
// and `nanoseconds` below a second; it becomes an instant once an offset is subtracted.
struct WallClock {
    date::year_month_day day{};
    std::int64_t seconds_of_day = 0;
    std::int64_t nanoseconds = 0;
};

// A small reader over one text.
class Scan {
public:
    explicit Scan(std::string_view text) : m_text(text) {}
    bool done() const { return m_at >= m_text.size(); }
    // The end reads as '\0', so `take` of an ordinary character fails there without a bounds check
    // of its own.
    char peek() const { return done() ? '\0' : m_text[m_at]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++m_at;
        return true;
    }
    bool take_any(std::string_view set) {
        if (done() || set.find(peek()) == std::string_view::npos) return false;
        ++m_at;
        return true;
    }
    // Exactly `count` digits (or from `count` to `most`).
    std::optional<int> digits(std::size_t count, std::size_t most = 0) {
        // `most` left at 0 is raised to `count`, so `digits(2)` reads exactly two digits while
        // `digits(1, 2)` takes one or two. A further digit stays unread for the caller's next step
        // to refuse.
        if (most < count) most = count;
        std::size_t n = 0;
        int value = 0;
        while (n < most && !done() && peek() >= '0' && peek() <= '9') {
            value = value * 10 + (peek() - '0');
            ++m_at;
            ++n;
        }
        // Digits already read are not given back on failure. That suits the callers, which give up
        // on the whole text at that point.
        if (n < count) return std::nullopt;
        return value;
    }
    // `skip` moves on without a bounds check, and `substr` throws for a start past the end, so the
    // position is clamped here.
    std::string_view rest() const { return m_text.substr(std::min(m_at, m_text.size())); }
    void skip(std::size_t n) { m_at += n; }
    void skip_spaces() {
        while (peek() == ' ') ++m_at;
    }

private:
    // A view, not a copy: the text must outlive the reader.
    std::string_view m_text;
    std::size_t m_at = 0;
};

// The year needs exactly four digits after an optional minus, which bounds it to -9999 to 9999.
// Month and day need two digits each, so 2026-1-5 is refused.
std::optional<date::year_month_day> read_date(Scan& s) {
    const bool negative = s.take('-');
    const auto y = s.digits(4);
    if (!y || !s.take('-')) return std::nullopt;
    const auto m = s.digits(2);
    if (!m || !s.take('-')) return std::nullopt;
    const auto d = s.digits(2);
    if (!d) return std::nullopt;
    const date::year_month_day day{date::year{negative ? -*y : *y}, date::month{static_cast<unsigned>(*m)},
                                   date::day{static_cast<unsigned>(*d)}};
    // The digits alone would let through a date such as 2026-02-30; the calendar check refuses it,
    // and takes 02-29 in leap years only.
    if (!day.ok()) return std::nullopt;
    return day;
}

// "09:00", "09:00:30" or "09:00:30.25".
bool read_clock(Scan& s, WallClock& out) {
    // `out` is written at the very end, so a failed read leaves it untouched, and the day set by
    // the caller is kept on success.
    const auto h = s.digits(2);
    if (!h || !s.take(':')) return false;
    const auto m = s.digits(2);
    if (!m || *h > 23 || *m > 59) return false;
    int sec = 0;
    std::int64_t nanos = 0;
    if (s.take(':')) {
        const auto sv = s.digits(2);
        if (!sv || *sv > 60) return false;
        // A leap second is accepted but held at 59, so 23:59:60 reads as 23:59:59 and the time
        // stays within its day.
        sec = std::min(*sv, 59);
        if (s.take('.') || s.take(',')) {
            // The first fraction digit is worth 100,000,000 ns and each next one a tenth of that:
            // ".25" gives 200,000,000 + 50,000,000. After nine digits the scale is 0, so further
            // digits are consumed but add nothing.
            std::int64_t scale = 100'000'000;
            bool any = false;
            while (!s.done() && s.peek() >= '0' && s.peek() <= '9') {
                nanos += (s.peek() - '0') * scale;
                scale /= 10;
                any = true;
                s.skip(1);
            }
            if (!any) return false;
        }
    }
    out.seconds_of_day = *h * 3600 + *m * 60 + sec;
    out.nanoseconds = nanos;
    return true;
}

// Gives seconds east of UTC. The colon is optional but the minutes are not: "+02:00" and "+0200"
// both give 7200, "-05:30" gives -19800, and "Z" gives 0.
std::optional<std::int64_t> read_offset(Scan& s) {
    if (s.take_any("Zz")) return 0;
    const char sign = s.peek();
    if (sign != '+' && sign != '-') return std::nullopt;
    s.skip(1);
    const auto h = s.digits(2);
    if (!h) return std::nullopt;
    s.take(':');
    const auto m = s.digits(2);
    if (!m || *h > 23 || *m > 59) return std::nullopt;
    const std::int64_t offset = *h * 3600 + *m * 60;
    return sign == '-' ? -offset : offset;
}

// Brings seconds and fraction to one sign and checks the range. The readers pass a fraction that
// counts forward even before 1970: -10 s with 250,000,000 ns becomes -9 s with -750,000,000 ns,
// both meaning -9.75 s.
base::Result<TimeReading> instant(std::int64_t seconds, std::int64_t nanoseconds) {
    // Fold the fraction into the sign of the seconds.
    seconds += nanoseconds / 1'000'000'000;
    nanoseconds %= 1'000'000'000;
    // With seconds at 0 neither branch applies and the fraction keeps its own sign, which is how
    // an instant less than a second before 1970 is held.
    if (seconds < 0 && nanoseconds > 0) {
        seconds += 1;
        nanoseconds -= 1'000'000'000;
    } else if (seconds > 0 && nanoseconds < 0) {
        seconds -= 1;
        nanoseconds += 1'000'000'000;
    }
    if (seconds < earliest_seconds || seconds > latest_seconds) return base::fail(range_error());
    return TimeReading{seconds, static_cast<std::int32_t>(nanoseconds), TimeUnit::Date};
}

// Midnight UTC of the day, negative before 1970. The day count is widened before the
// multiplication, since the product passes 32 bits after 24,855 days.
std::int64_t day_seconds(const date::year_month_day& day) {
    return static_cast<std::int64_t>(date::sys_days(day).time_since_epoch().count()) * 86400;
}

// Subtracts the offset the zone has at that wall time. In Europe/Berlin, 2026-10-25 02:30 comes
// twice and is read at +02:00, as 00:30 UTC; 2026-03-29 02:30 is skipped and is read at +01:00, as
// 01:30 UTC.
base::Result<TimeReading> place_in_zone(const WallClock& wall, const Zone& zone) {
    const std::int64_t local = day_seconds(wall.day) + wall.seconds_of_day;
    // A coarse check before the zone is asked. It leaves a day of room on both sides because the
    // offset is not known yet; `instant` makes the exact check afterwards.
    if (local < earliest_seconds - 86400 || local > latest_seconds + 86400) return base::fail(range_error());
    std::int64_t offset = 0;
    if (zone) {
        const date::local_seconds at{seconds{local}};
        const date::local_info info = zone_info(zone, at);
        // A time in a gap takes the offset before the gap; one in a fold its
        // first occurrence: both are the first of the two.
        offset = info.first.offset.count();
    }
    return instant(local - offset, wall.nanoseconds);
}

// A clock time is required here, so a bare date fails and is left for `read_local`.
std::optional<WallClock> read_date_time(Scan& s, bool space_too) {
    WallClock wall;
    const auto day = read_date(s);
    if (!day) return std::nullopt;
    wall.day = *day;
    if (!s.take_any(space_too ? "Tt " : "Tt")) return std::nullopt;
    if (!read_clock(s, wall)) return std::nullopt;
    return wall;
}

// The ISO 8601 / RFC 3339 form with an offset, a bracketed zone after it
// allowed.
std::optional<base::Result<TimeReading>> read_with_offset(std::string_view text) {
    Scan s(text);
    const auto wall = read_date_time(s, true);
    if (!wall) return std::nullopt;
    const auto offset = read_offset(s);
    if (!offset) return std::nullopt;
    // The offset alone fixes the instant; the bracketed name is stepped over without a lookup.
    // "2026-10-24T09:00+02:00[Europe/Berlin]" is 07:00 UTC because of the +02:00.
    if (s.take('[')) {
        const std::string_view rest = s.rest();
        if (rest.empty() || rest.back() != ']') return std::nullopt;
        s.skip(rest.size());
    }
    if (!s.done()) return std::nullopt;
    return instant(day_seconds(wall->day) + wall->seconds_of_day - *offset, wall->nanoseconds);
}

// Takes a wall time followed directly by a bracketed zone. With no offset written, the name must
// be found in the database, and `place_in_zone` settles skipped and repeated times.
std::optional<base::Result<TimeReading>> read_with_zone_name(std::string_view text) {
    Scan s(text);
    const auto wall = read_date_time(s, true);
    if (!wall || !s.take('[')) return std::nullopt;
    std::string_view rest = s.rest();
    // At least one character must stand before the closing bracket, so "[]" is refused.
    if (rest.size() < 2 || rest.back() != ']') return std::nullopt;
    rest.remove_suffix(1);
    const date::time_zone* zone = find_zone(rest);
    if (!zone) return std::nullopt;
    return place_in_zone(*wall, zone);
}

// The order matters: the position plus one is the month number.
constexpr std::string_view month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Reads dates such as "Sat, 24 Oct 2026 09:00:00 GMT". The weekday with its comma and the seconds
// may be left out; the zone may not.
std::optional<base::Result<TimeReading>> read_rfc2822(std::string_view text) {
    Scan s(text);
    // The weekday is stepped over and not compared with the date. Once a name matches, a comma
    // must follow it.
    for (std::string_view name : day_names)
        if (base::ascii_istarts_with(s.rest(), base::ascii_lower(name))) {
            s.skip(3);
            if (!s.take(',')) return std::nullopt;
            s.skip_spaces();
            break;
        }
    const auto d = s.digits(1, 2);
    if (!d || !s.take(' ')) return std::nullopt;
    s.skip_spaces();
    std::optional<unsigned> month;
    for (unsigned i = 0; i < 12; ++i)
        if (base::ascii_istarts_with(s.rest(), base::ascii_lower(month_names[i]))) month = i + 1;
    if (!month) return std::nullopt;
    s.skip(3);
    if (!s.take(' ')) return std::nullopt;
    s.skip_spaces();
    const auto y = s.digits(4);
    if (!y || !s.take(' ')) return std::nullopt;
    s.skip_spaces();
    WallClock wall;
    wall.day = date::year_month_day{date::year{*y}, date::month{*month}, date::day{static_cast<unsigned>(*d)}};
    // The result is built with no fraction, so a time with a non-zero one is refused rather than
    // cut short.
    if (!wall.day.ok() || !read_clock(s, wall) || wall.nanoseconds != 0) return std::nullopt;
    s.skip_spaces();
    std::int64_t offset = 0;
    const std::string_view zone = s.rest();
    struct Named {
        std::string_view name;
        int hours;
    };
    constexpr Named named[] = {{"GMT", 0},  {"UT", 0},   {"UTC", 0},  {"Z", 0},    {"EST", -5}, {"EDT", -4},
                               {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    // The whole rest of the text must equal a name, in capitals as listed, so trailing text is
    // refused. Anything else must pass as a numeric offset below.
    if (const auto* found = std::ranges::find(named, zone, &Named::name); found != std::end(named)) {
        offset = found->hours * 3600;
    } else {
        // Exactly a sign and four digits: "-0530" gives (5 * 3600 + 30 * 60) * -1 = -19800.
        if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
        Scan z(zone.substr(1));
        const auto h = z.digits(2);
        const auto m = z.digits(2);
        if (!h || !m || *m > 59) return std::nullopt;
        offset = (*h * 3600 + *m * 60) * (zone[0] == '-' ? -1 : 1);
    }
    return instant(day_seconds(wall.day) + wall.seconds_of_day - offset, 0);
}

// Reads a date, or a date and time, with no zone written, and places it in `local`. A date alone
// means midnight, as `WallClock` starts at second 0.
std::optional<base::Result<TimeReading>> read_local(std::string_view text, const Zone& local) {
    std::string spaced(text);
    // With spaces turned into 'T' one separator is enough to test for. The copy is declared before
    // the `Scan` that views it, so it outlives it.
    std::ranges::replace(spaced, ' ', 'T');
    Scan s(spaced);
    WallClock wall;
    const auto day = read_date(s);
    if (!day) return std::nullopt;
    wall.day = *day;
    if (!s.done()) {
        if (!s.take('T') || !read_clock(s, wall) || !s.done()) return std::nullopt;
    }
    return place_in_zone(wall, local);
}

// A whole number with an optional sign, or none when it is not one or
// does not fit.
std::optional<std::int64_t> whole_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
        // Negative digits are subtracted as they come rather than negated at the end, so the
        // lowest 64-bit value, which has no positive counterpart, still fits.
        if (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value))
            return std::nullopt;
    }
    return value;
}

// Chooses the unit by magnitude: 1792832400 is taken as seconds, 1792832400500 as milliseconds,
// giving 1792832400 s and 500,000,000 ns. In each branch the seconds stay below 100,000,000,000 in
// size, within the allowed range, so there is no range check. Division truncates toward zero, so
// both parts share the sign of the input.
TimeReading by_size(std::int64_t n) {
    // The magnitude is taken in 128 bits because negating the lowest 64-bit value would overflow.
    const unsigned __int128 m = n < 0 ? static_cast<unsigned __int128>(-(static_cast<__int128>(n))) : n;
    if (m < 100'000'000'000ULL) return {n, 0, TimeUnit::Seconds};
    if (m < 100'000'000'000'000ULL)
        return {n / 1000, static_cast<std::int32_t>((n % 1000) * 1'000'000), TimeUnit::Milliseconds};
    if (m < 100'000'000'000'000'000ULL)
        return {n / 1'000'000, static_cast<std::int32_t>((n % 1'000'000) * 1000), TimeUnit::Microseconds};
    return {n / 1'000'000'000, static_cast<std::int32_t>(n % 1'000'000'000), TimeUnit::Nanoseconds};
}

// Reads a decimal as seconds whatever its size, unlike `by_size`. `from_chars` takes exponents
// too, so "1e9" is 1,000,000,000 seconds.
std::optional<base::Result<TimeReading>> decimal_number(std::string_view text) {
    std::string_view digits = text;
    // `from_chars` accepts a leading minus but not a plus, so the plus is removed by hand.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must use up the whole text: "2026-10-24" stops at the first hyphen and goes on to
    // the date readers. The finite test refuses "inf" and "nan", which `from_chars` accepts.
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
    const long double scaled = std::round(static_cast<long double>(value) * 1e9L);
    // Converting a floating value too large for the integer type is undefined, so huge input is
    // turned away before the cast. It yields an error, not an empty optional, so the user hears
    // about the range.
    if (std::fabs(scaled) > 1e30L) return base::fail(range_error());
    const auto nanos = static_cast<__int128>(scaled);
    const auto seconds = nanos / 1'000'000'000;
    if (seconds < earliest_seconds || seconds > latest_seconds) return base::fail(range_error());
    return TimeReading{static_cast<std::int64_t>(seconds), static_cast<std::int32_t>(nanos % 1'000'000'000),
                       TimeUnit::Seconds};
}

// The sign is taken before the division, as hours of 0 could not carry it: -1800 gives "-00:30".
// Seconds within the offset are dropped.
std::string offset_text(std::int64_t offset) {
    const char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    return fmt::format("{}{:02}:{:02}", sign, offset / 3600, offset / 60 % 60);
}

// Expects seconds with the zone's offset already added and formats them as if they were UTC. A
// pattern must therefore not ask for the zone; callers write that themselves.
std::string wall_text(std::int64_t local_seconds, std::string_view pattern) {
    return date::format(std::string(pattern), date::sys_seconds{seconds{local_seconds}});
}

// The whole seconds of an instant on the time line (the fraction dropped
// toward the past).
std::int64_t floor_seconds(std::int64_t seconds, std::int32_t nanoseconds) {
    // Relies on a fraction below one second in size: -1 s with -500,000,000 ns is -1.5 s and
    // floors to -2. A positive fraction needs no change.
    return nanoseconds < 0 ? seconds - 1 : seconds;
}

}  // namespace

base::Result<TimeReading> read_time(std::string_view text) { return read_time(text, local_zone()); }

// Tries whole numbers first, so long ones keep all their digits instead of passing through a
// double, then decimals, then dates from the most explicit form to the bare local one. A whole
// number too big for 64 bits falls through to `decimal_number`, which reports it as out of range.
base::Result<TimeReading> read_time(std::string_view text, const Zone& local) {
    text = base::trim_unicode_space(text);
    if (text.empty()) {
        const auto now = system_clock::now().time_since_epoch();
        const auto whole = duration_cast<seconds>(now);
        return TimeReading{whole.count(), static_cast<std::int32_t>(duration_cast<nanoseconds>(now - whole).count()),
                           TimeUnit::Date};
    }
    // Grouping marks are removed for the number readers alone, so "1,792,832,400" works. The date
    // readers get the original text, since "Sat, 24 Oct" needs its comma and "America/New_York"
    // its underscore.
    std::string bare;
    for (char c : text)
        if (c != ',' && c != '_') bare += c;
    if (auto n = whole_number(bare)) return by_size(*n);
    if (auto decimal = decimal_number(bare)) return std::move(*decimal);
    if (auto reading = read_with_offset(text)) return std::move(*reading);
    if (auto reading = read_with_zone_name(text)) return std::move(*reading);
    if (auto reading = read_rfc2822(text)) return std::move(*reading);
    if (auto reading = read_local(text, local)) return std::move(*reading);
    return base::fail(base::Error(std::string(give_a_time))
                          .with_cause(base::Error(fmt::format("`{}` is not a date of the form 2026-10-24", text))));
}

std::string format_time_in_zone(std::int64_t seconds, std::int32_t nanoseconds, const Zone& zone) {
    const std::int64_t at = floor_seconds(seconds, nanoseconds);
    std::int64_t offset = 0;
    std::string abbreviation = "UTC";
    if (zone) {
        // The lookup uses the instant being written, not the present, so a summer and a winter
        // instant can show different offsets in one zone.
        const date::sys_info info = zone_info(zone, date::sys_seconds{std::chrono::seconds{at}});
        offset = info.offset.count();
        abbreviation = info.save == std::chrono::minutes{0} && info.abbrev.empty() ? "UTC" : info.abbrev;
    }
    return fmt::format("{} {} ({})", wall_text(at + offset, "%Y-%m-%d %H:%M:%S"), abbreviation, offset_text(offset));
}

std::string format_gmt_date(std::int64_t seconds, std::int32_t nanoseconds) {
    return wall_text(floor_seconds(seconds, nanoseconds), "%a, %d %b %Y %H:%M:%S GMT");
}

// `locate_zone` throws for an unknown name and when the database cannot be loaded; both come back
// as null. The zone belongs to the library, so callers must not free it.
const date::time_zone* find_zone(std::string_view name) {
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string Zone::name() const {
    if (m_database) return m_database->name();
    if (m_rule) return m_rule->text;
    return "UTC";
}

// Gives a rule, or no zone at all, the same shape of answer as a database zone. With no zone the
// offset stays 0 and the name is "UTC".
date::sys_info zone_info(const Zone& zone, date::sys_seconds at) {
    if (zone.database()) return zone.database()->get_info(at);
    date::sys_info info{};
    // For a rule these bounds span all of time even though its offset changes, so they cannot be
    // used to find the next change.
    info.begin = date::sys_seconds::min();
    info.end = date::sys_seconds::max();
    info.abbrev = "UTC";
    if (const PosixZone* rule = zone.rule()) {
        const PosixOffset found = posix_offset_at(*rule, at.time_since_epoch().count());
        info.offset = std::chrono::seconds{found.offset};
        // Only whether it is daylight time is known, not by how much.
        info.save = found.daylight ? std::chrono::minutes{60} : std::chrono::minutes{0};
        info.abbrev = found.daylight ? rule->daylight_name : rule->standard_name;
    }
    return info;
}

// For a rule, works out whether a wall time happens once, twice or not at all by testing both
// offsets against the rule. A zone with one constant offset returns early as unique.
date::local_info zone_info(const Zone& zone, date::local_seconds at) {
    if (zone.database()) return zone.database()->get_info(at);
    date::local_info info{};
    info.result = date::local_info::unique;
    // Takes the wall time as if it were an instant, which is harmless where the offset never
    // changes. The steps below replace it for a rule with two offsets.
    info.first = zone_info(zone, date::sys_seconds{at.time_since_epoch()});
    const PosixZone* rule = zone.rule();
    if (!rule || !rule->has_daylight || rule->standard_offset == rule->daylight_offset) return info;
    // The wall-clock time read at each of the two offsets, and which of
    // them the rule gives there.
    const std::int64_t local = at.time_since_epoch().count();
    // An offset fits when the instant it leads to has that same offset. Under
    // "CET-1CEST,M3.5.0,M10.5.0/3", 02:30 on 2026-10-25 fits both +02:00 (00:30 UTC) and +01:00
    // (01:30 UTC); 02:30 on 2026-03-29 fits neither.
    const auto fits = [&](std::int64_t offset) { return posix_offset_at(*rule, local - offset).offset == offset; };
    // Ordered by size, not by role, since a rule may give daylight time the smaller offset.
    const std::int64_t low = std::min(rule->standard_offset, rule->daylight_offset);
    const std::int64_t high = std::max(rule->standard_offset, rule->daylight_offset);
    const auto info_at = [&](std::int64_t offset) {
        return zone_info(zone, date::sys_seconds{std::chrono::seconds{local - offset}});
    };
    const bool at_low = fits(low);
    const bool at_high = fits(high);
    if (at_low != at_high) {
        info.first = info_at(at_low ? low : high);
        return info;
    }
    // Repeated, or skipped as the clocks went from the smaller offset to the
    // larger: either way the earlier instant, read at the larger offset,
    // comes first, and it holds the offset before the change.
    info.result = at_low ? date::local_info::ambiguous : date::local_info::nonexistent;
    // For the skipped 02:30 in March, this is the state at 00:30 UTC, still +01:00, and the second
    // is that at 01:30 UTC, already +02:00. `place_in_zone` uses the first.
    info.first = info_at(high);
    info.second = info_at(low);
    return info;
}

date::local_seconds zone_to_local(const Zone& zone, date::sys_seconds at) {
    if (zone.database()) return zone.database()->to_local(at);
    return date::local_seconds{at.time_since_epoch() + zone_info(zone, at).offset};
}

// Unset and empty differ: no value asks for the computer's own zone, an empty one means UTC.
Zone zone_of_tz(std::optional<std::string_view> tz) {
    if (!tz) {
        try {
            return date::current_zone();
        } catch (const std::exception&) {
            // Should the database be unreadable this is null, and a `Zone` made from null still
            // counts as universal time.
            return find_zone("UTC");
        }
    }
    std::string_view name = *tz;
    // The colon goes first, as the path test below looks for a leading slash:
    // ":/usr/share/zoneinfo/Europe/Berlin" ends as "Europe/Berlin".
    if (name.starts_with(':')) name.remove_prefix(1);
    // A file of the database named by its path reads as the zone it holds.
    if (const std::size_t at = name.rfind("zoneinfo/"); name.starts_with('/') && at != std::string_view::npos)
        name.remove_prefix(at + 9);
    if (name.empty()) return find_zone("UTC");
    // The database comes before the rule reader because a name such as "EST5EDT" can be read as
    // either.
    if (const date::time_zone* zone = find_zone(name)) return zone;
    // A value that names no file of the database is read as a rule, as the
    // C library reads it; one that is not a rule either is universal time
    // there, so the program's other clocks agree with it.
    if (auto rule = read_posix_tz(name)) return Zone(std::make_shared<const PosixZone>(std::move(*rule)));
    return find_zone("UTC");
}

Zone local_zone() {
    // `TZ` is read at every call, since tests and the user's shell can set
    // it after start-up; the zone is looked up again only when it changed.
    static std::mutex guard;
    // The outer optional tells whether a lookup was made yet, the inner one whether `TZ` was set
    // then. One level could not tell "never looked" from "unset".
    static std::optional<std::optional<std::string>> seen;
    static Zone zone;
    const char* tz = std::getenv("TZ");
    // Copied at once, as a later change of the environment may invalidate the pointer from
    // `getenv`.
    std::optional<std::string> now = tz ? std::optional<std::string>(tz) : std::nullopt;
    const std::lock_guard lock(guard);
    if (!seen || *seen != now) {
        // The zone is stored before `seen`, which takes over the string by move. If the lookup
        // throws, `seen` keeps its old value and the next call tries again.
        zone = zone_of_tz(now ? std::optional<std::string_view>(*now) : std::nullopt);
        seen = std::move(now);
    }
    // The copy is made while the lock is still held, so another thread cannot replace the zone
    // halfway through.
    return zone;
}

// Built once, on the first call, and kept for the life of the program. If the database cannot be
// read then, the list stays empty.
const std::vector<std::string>& zone_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        try {
            const date::tzdb& db = date::get_tzdb();
            for (const date::time_zone& zone : db.zones)
                if (zone.name().find('/') != std::string::npos || zone.name() == "UTC") out.push_back(zone.name());
        } catch (const std::exception&) {
        }
        std::ranges::sort(out);
        return out;
    }();
    return names;
}

// Resumes where the last call stopped, as `position` is already past the name returned. The
// candidate and chosen lists are borrowed and must outlive the walk; the query must already be in
// the form `zone_query` gives.
std::optional<std::string> next_zone_match(ZoneWalk& walk) {
    if (walk.left == 0 || !walk.candidates) return std::nullopt;
    // Counted before the search, so a call that finds nothing uses up one of the offers too.
    --walk.left;
    while (walk.position < walk.candidates->size()) {
        const std::string& name = (*walk.candidates)[walk.position++];
        if (lower_text(name).find(walk.query) == std::string::npos) continue;
        if (walk.chosen && std::ranges::find(*walk.chosen, name) != walk.chosen->end()) continue;
        return name;
    }
    return std::nullopt;
}

// Zone names use underscores where a user types spaces: "New York" becomes "new_york", which is
// found in the lower-cased "america/new_york".
std::string zone_query(std::string_view text) {
    std::string query = lower_text(base::trim_unicode_space(text));
    std::ranges::replace(query, ' ', '_');
    return query;
}

std::vector<std::string> zone_suggestions(std::string_view text, const std::vector<std::string>& all,
                                          const std::vector<std::string>& chosen) {
    ZoneWalk walk{.candidates = &all, .position = 0, .query = zone_query(text), .chosen = &chosen, .left = 6};
    std::vector<std::string> offers;
    // An empty query is contained in every name, so without this the first names of the list would
    // be offered.
    if (walk.query.empty()) return offers;
    while (auto offer = next_zone_match(walk)) offers.push_back(std::move(*offer));
    return offers;
}

std::string format_iso_utc(std::int64_t seconds, std::int32_t nanoseconds) {
    std::int64_t whole = seconds;
    std::int64_t fraction = nanoseconds;
    // Borrows a second so that the printed fraction counts forward: -1 s with -500,000,000 ns
    // becomes -2 s with 500,000,000 ns, written "1969-12-31T23:59:58.5Z".
    if (fraction < 0) {
        --whole;
        fraction += 1'000'000'000;
    }
    std::string out = wall_text(whole, "%Y-%m-%dT%H:%M:%S");
    if (fraction != 0) {
        // Padding to nine digits keeps leading zeros, so 5,000,000 ns gives ".005". The trimming
        // loop must end, as a non-zero fraction has a non-zero digit.
        std::string digits = fmt::format("{:09}", fraction);
        while (digits.back() == '0') digits.pop_back();
        out += '.' + digits;
    }
    return out + 'Z';
}

std::string format_day_facts(std::int64_t seconds, std::int32_t nanoseconds, const Zone& zone) {
    const std::int64_t at = floor_seconds(seconds, nanoseconds);
    const std::int64_t offset = zone ? zone_info(zone, date::sys_seconds{std::chrono::seconds{at}}).offset.count() : 0;
    // The offset is added before cutting to days, so the date is the zone's. Flooring matters
    // before 1970, where truncation would land on the following day.
    const auto day = date::floor<date::days>(date::sys_seconds{std::chrono::seconds{at + offset}});
    const date::year_month_day civil{day};
    // The ISO week has a year of its own: 2027-01-01 is a Friday in week 53 of 2026, written
    // "Friday, week 53 of 2026, day 1".
    const iso_week::year_weeknum_weekday week{day};
    const auto first = date::sys_days{civil.year() / date::January / 1};
    return fmt::format("{}, week {} of {}, day {}", wall_text(at + offset, "%A"), static_cast<unsigned>(week.weeknum()),
                       static_cast<int>(week.year()), (day - first).count() + 1);
}

std::string format_weekday_time(std::int64_t seconds, const Zone& zone) {
    std::int64_t offset = 0;
    std::string abbreviation = "UTC";
    if (zone) {
        const date::sys_info info = zone_info(zone, date::sys_seconds{std::chrono::seconds{seconds}});
        offset = info.offset.count();
        if (!info.abbrev.empty()) abbreviation = info.abbrev;
    }
    return fmt::format("{} {}", wall_text(seconds + offset, "%a %Y-%m-%d %H:%M:%S"), abbreviation);
}

// Rounds down to one unit, except between one and two days, where the hours are named too: 100,000
// seconds gives "1 day 3 hours". `relative_time` passes at least 60; less would read "0 minutes".
std::string duration_words(std::int64_t a) {
    const auto words = [](std::int64_t n, std::string_view unit) {
        return fmt::format("{} {}{}", n, unit, n == 1 ? "" : "s");
    };
    if (a >= 86'400 && a < 172'800) {
        if (a < 90'000) return "1 day";
        if (a < 93'600) return "1 day 1 hour";
        return fmt::format("1 day {} hours", (a - 86'400) / 3'600);
    }
    if (a < 3'600) return words(a / 60, "minute");
    if (a < 86'400) return words(a / 3'600, "hour");
    if (a < 5'184'000) return words(a / 86'400, "day");
    // Days run up to 60 days and months up to 730. The divisors are a year of 365.2425 days and a
    // twelfth of it, so 100 days gives "3 months".
    if (a < 63'072'000) return words(a / 2'629'746, "month");
    return words(a / 31'556'952, "year");
}

std::string relative_time(std::int64_t instant, std::int64_t now) {
    // Both lie within the library's years, so the difference fits.
    const std::int64_t d = now - instant;
    // The difference is positive for the past. Catching 59 seconds either way here means
    // `duration_words` gets at least a full minute.
    if (d >= -59 && d <= 59) return "now";
    if (d < 0) return "in " + duration_words(-d);
    return duration_words(d) + " ago";
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string relative_time(std::int64_t instant) { return relative_time(instant, unix_now()); }

base::Result<std::string> run_unix_time(const UtilityRequest& request) {
    auto reading = read_time(request.text);
    if (!reading) return std::unexpected(std::move(reading.error()));
    const TimeReading& r = *reading;
    // `read_time` bounds the seconds, so the product with 1000 fits in 64 bits. Both parts share a
    // sign, so they simply add: -1 s with -500,000,000 ns gives -1500.
    std::string out =
        fmt::format("Unix seconds: {}\nUnix milliseconds: {}\nUTC: {}\nLocal: {}", r.seconds,
                    r.seconds * 1000 + r.nanoseconds / 1'000'000, format_iso_utc(r.seconds, r.nanoseconds),
                    format_time_in_zone(r.seconds, r.nanoseconds, local_zone()));
    const std::string_view zone_name = base::trim_unicode_space(request.second);
    if (!zone_name.empty()) {
        const date::time_zone* zone = find_zone(zone_name);
        // An unknown name fails the whole request, and the lines built so far are dropped. A POSIX
        // rule is not accepted here, as `find_zone` looks in the database alone.
        if (!zone) return base::fail(fmt::format("unknown time zone `{}`", zone_name));
        out += fmt::format("\n{}: {}", zone_name, format_time_in_zone(r.seconds, r.nanoseconds, zone));
    }
    // The sentence is chosen by the wording of `relative_time`, "now" or a leading "in ", so a
    // change to those words must be made here too.
    const std::string relative = relative_time(r.seconds);
    if (relative == "now")
        out += "\nThat is now.";
    else if (relative.starts_with("in "))
        out += fmt::format("\nThat is {}.", relative);
    else
        out += fmt::format("\nThat was {}.", relative);
    return out;
}

}  // namespace utils
