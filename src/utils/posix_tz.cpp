#include "utils/posix_tz.h"
#include "platform/read_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace utils {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Reader {
public:
    explicit Reader(std::string_view text) : m_rest(text) {}
    bool done() const { return m_rest.empty(); }
    std::string_view rest() const { return m_rest; }
    char peek() const { return m_rest.empty() ? '\0' : m_rest.front(); }
    bool take(char c) {
        if (peek() != c) return false;
        m_rest.remove_prefix(1);
        return true;
    }
    // Three letters or more, or three or more of letters, digits, "+" and
    // "-" between "<" and ">".
    std::optional<std::string> name() {
        std::size_t n = 0;
        while (n < m_rest.size() && is_letter(m_rest[n])) ++n;
        if (n >= 3) {
            std::string letters(m_rest.substr(0, n));
            m_rest.remove_prefix(n);
            return letters;
        }
        if (peek() != '<') return std::nullopt;
        n = 1;
        while (n < m_rest.size() &&
               (is_letter(m_rest[n]) || is_digit(m_rest[n]) || m_rest[n] == '+' || m_rest[n] == '-'))
            ++n;
        if (n >= m_rest.size() || m_rest[n] != '>' || n - 1 < 3) return std::nullopt;
        std::string inside(m_rest.substr(1, n - 1));
        m_rest.remove_prefix(n + 1);
        return inside;
    }
    // A number as the C library's "%hu" reads it: white space skipped, a
    // sign allowed (a minus wrapping it round), kept to 16 bits; none, and
    // nothing taken, without a digit.
    std::optional<std::int64_t> number() {
        std::size_t n = 0;
        while (n < m_rest.size() && std::string_view(" \t\n\v\f\r").find(m_rest[n]) != std::string_view::npos) ++n;
        const bool negative = n < m_rest.size() && m_rest[n] == '-';
        if (n < m_rest.size() && (m_rest[n] == '-' || m_rest[n] == '+')) ++n;
        const std::size_t first = n;
        std::uint64_t value = 0;
        bool overflow = false;
        for (; n < m_rest.size() && is_digit(m_rest[n]); ++n) {
            const auto digit = static_cast<std::uint64_t>(m_rest[n] - '0');
            if (value > (UINT64_MAX - digit) / 10) overflow = true;
            value = value * 10 + digit;
        }
        if (n == first) return std::nullopt;
        m_rest.remove_prefix(n);
        // Past 64 bits the library's conversion stops at its largest value.
        if (overflow) return 0xffff;
        return static_cast<std::int64_t>((negative ? 0 - value : value) & 0xffff);
    }
    // A run of digits as "strtoul" reads it, whole; none without one.
    std::optional<std::uint64_t> whole_number() {
        std::size_t n = 0;
        std::uint64_t value = 0;
        for (; n < m_rest.size() && is_digit(m_rest[n]); ++n) {
            const auto digit = static_cast<std::uint64_t>(m_rest[n] - '0');
            value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
        }
        if (n == 0) return std::nullopt;
        m_rest.remove_prefix(n);
        return value;
    }
    // "hh[:mm[:ss]]" as seconds; each later part only where a number
    // follows its ":".
    std::optional<std::int64_t> clock(bool clamp) {
        const auto hours = number();
        if (!hours) return std::nullopt;
        std::int64_t parts[3] = {*hours, 0, 0};
        for (int i = 1; i < 3; ++i) {
            if (peek() != ':') break;
            Reader after(m_rest.substr(1));
            const auto part = after.number();
            if (!part) break;
            parts[i] = *part;
            m_rest = after.m_rest;
        }
        // An offset's hours stop at 24 and its minutes and seconds at 59;
        // a change's time of day is taken as written.
        if (clamp) {
            parts[0] = std::min<std::int64_t>(parts[0], 24);
            parts[1] = std::min<std::int64_t>(parts[1], 59);
            parts[2] = std::min<std::int64_t>(parts[2], 59);
        }
        return parts[0] * 3600 + parts[1] * 60 + parts[2];
    }
    // A signed offset west of Greenwich, as seconds east; standard time's
    // must start with its sign or a digit.
    std::optional<std::int64_t> offset(bool standard) {
        if (standard && peek() != '+' && peek() != '-' && !is_digit(peek())) return std::nullopt;
        const bool west = !take('-');
        if (west) (void)take('+');
        const auto seconds = clock(true);
        if (!seconds) return std::nullopt;
        return west ? -*seconds : *seconds;
    }
    // Daylight time's start, or its end; a rule left out is the United
    // States' since 2007. One that cannot be read is kept as far as the C
    // library got with it (a day it read, at midnight; a "J" alone, the
    // day before the year's first), and says so.
    struct Read {
        PosixChange change;
        bool whole = false;
    };
    Read change(bool end) {
        Read read;
        PosixChange& change = read.change;
        (void)take(',');
        if (take('J')) {
            change.kind = PosixChange::Kind::Julian;
            const auto day = is_digit(peek()) ? whole_number() : std::nullopt;
            if (!day || *day < 1 || *day > 365) return read;
            change.day = int(*day);
        } else if (is_digit(peek())) {
            change.kind = PosixChange::Kind::Day;
            const auto day = whole_number();
            if (*day > 365) return read;
            change.day = int(*day);
        } else if (done()) {
            change = end ? PosixChange{PosixChange::Kind::Month, 0, 1, 11, 0}
                         : PosixChange{PosixChange::Kind::Month, 0, 2, 3, 0};
        } else if (take('M')) {
            // The C library stores each number as it reads it and checks
            // their ranges only after the third, so a rule it refuses keeps
            // the numbers it got, at midnight.
            change = {PosixChange::Kind::Month, 0, 0, 0, 0};
            const auto month = number();
            if (month) change.month = int(*month);
            if (!month || !take('.')) return read;
            const auto week = number();
            if (week) change.week = int(*week);
            if (!week || !take('.')) return read;
            const auto day = number();
            if (day) change.day = int(*day);
            if (!day || *month < 1 || *month > 12 || *week < 1 || *week > 5 || *day > 6) return read;
        } else {
            return read;
        }
        if (take('/')) {
            if (done()) return read;
            const bool negative = take('-');
            change.seconds = clock(false).value_or(2 * 3600);
            if (negative) change.seconds = -change.seconds;
        } else if (!done() && peek() != ',') {
            return read;
        } else {
            change.seconds = 2 * 3600;
        }
        read.whole = true;
        return read;
    }

private:
    std::string_view m_rest;
};

bool leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t of_era = year - era * 400;
    const std::int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return era * 146097 + of_cycle - 719468;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t year_of(std::int64_t seconds) {
    const std::int64_t days = floor_div(seconds, 86400);
    // Shifted to start in March, as days_from_civil counts.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t of_era = z - era * 146097;
    const std::int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    const std::int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * of_year + 2) / 153;
    return year_of_era + era * 400 + (shifted_month >= 10 ? 1 : 0);
}

// The days before each month and the year's length, a common year's row
// and then a leap year's, as the C library lays them out one after the other.
constexpr int days_before_month[26] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365,
                                       0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// The C library finds a month's place in that table without checking the
// month, so a month out of range reads the other row, or what lies around
// the table: before it, 0; past it, more days than a year has.
int days_before_at(int index) {
    if (index < 0) return 0;
    if (index >= int(std::size(days_before_month))) return 400;
    return days_before_month[index];
}

// The Unix time of the change in `year`, made in local time at `offset`,
// with the C library's arithmetic, which gives a month, week or weekday out
// of range a day of its own.
std::int64_t change_time(const PosixChange& change, std::int64_t year, std::int64_t offset) {
    std::int64_t day = days_from_civil(year, 1, 1);
    switch (change.kind) {
        case PosixChange::Kind::Julian:
            day += change.day - 1 + (change.day >= 60 && leap(year) ? 1 : 0);
            break;
        case PosixChange::Kind::Day:
            day += change.day;
            break;
        case PosixChange::Kind::Month: {
            const int row = leap(year) ? 13 : 0;
            const int before = days_before_at(row + change.month - 1);
            const int length = days_before_at(row + change.month) - before;
            // Zeller's congruence for the weekday of the month's first day.
            const std::int64_t m1 = (change.month + 9) % 12 + 1;
            const std::int64_t yy0 = change.month <= 2 ? year - 1 : year;
            const std::int64_t yy1 = yy0 / 100;
            const std::int64_t yy2 = yy0 % 100;
            std::int64_t weekday = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
            if (weekday < 0) weekday += 7;
            std::int64_t date = change.day - weekday;
            if (date < 0) date += 7;
            for (int week = 1; week < change.week && date + 7 < length; ++week) date += 7;
            day += before + date;
            break;
        }
    }
    return day * 86400 + change.seconds - offset;
}

// The rule that ends the zone file "posixrules" of the zone database (the
// text after its last line feed but one), read once.
std::optional<PosixZone> default_rule_file() {
    static const std::optional<PosixZone> rule = []() -> std::optional<PosixZone> {
        const char* dir = std::getenv("TZDIR");
        const std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/posixrules";
        auto read = platform::read_named_file(path, 4 * 1024 * 1024);
        if (!read) return std::nullopt;
        const std::string data = std::move(*read);
        if (!data.starts_with("TZif") || !data.ends_with('\n')) return std::nullopt;
        const std::size_t open = data.rfind('\n', data.size() - 2);
        if (open == std::string::npos) return std::nullopt;
        const std::string footer = data.substr(open + 1, data.size() - open - 2);
        // A footer without a rule of its own has none to lend; one that ends
        // at its comma would ask for this file's rule while it is read.
        if (footer.find(',') == std::string::npos || footer.ends_with(',')) return std::nullopt;
        return read_posix_tz(footer);
    }();
    return rule;
}

}  // namespace

std::optional<PosixZone> read_posix_tz(std::string_view text) {
    PosixZone zone;
    zone.text = std::string(text);
    Reader r(text);
    auto standard = r.name();
    if (!standard) return std::nullopt;
    const auto offset = r.offset(true);
    if (!offset) return std::nullopt;
    zone.standard_name = std::move(*standard);
    zone.standard_offset = *offset;
    zone.daylight_name = zone.standard_name;
    zone.daylight_offset = zone.standard_offset;
    if (r.done()) return zone;
    auto daylight = r.name();
    if (!daylight) return zone;
    zone.has_daylight = true;
    zone.daylight_name = std::move(*daylight);
    // Daylight time is an hour ahead unless it says otherwise.
    zone.daylight_offset = r.offset(false).value_or(zone.standard_offset + 3600);
    // Without a rule the C library takes the changes of the zone file
    // "posixrules", if there is one, and moves them by arithmetic of its
    // own, copied here as it comes out: the start by twice the difference
    // of standard offsets, the end kept at the file's instant. (That is
    // every reading but a process's first, which moves the end by the
    // daylight offset too; and past the last change the file lists, or
    // before its present rule, the library follows the file's own zone and
    // history, which this reading does not.)
    if (r.done() || r.rest() == ",") {
        zone.start = {PosixChange::Kind::Month, 0, 2, 3, 2 * 3600};
        zone.end = {PosixChange::Kind::Month, 0, 1, 11, 2 * 3600};
        if (const std::optional<PosixZone> file = default_rule_file(); file && file->has_daylight) {
            zone.start = file->start;
            zone.start.seconds += 2 * (zone.standard_offset - file->standard_offset);
            zone.end = file->end;
            zone.end.seconds += zone.daylight_offset - file->daylight_offset;
        }
        return zone;
    }
    // A change the rule did not reach stays at the year's first moment, as
    // the C library leaves it.
    const Reader::Read start = r.change(false);
    zone.start = start.change;
    if (start.whole) zone.end = r.change(true).change;
    return zone;
}

PosixOffset posix_offset_at(const PosixZone& zone, std::int64_t seconds) {
    if (!zone.has_daylight) return {zone.standard_offset, false};
    const std::int64_t year = year_of(seconds);
    const std::int64_t starts = change_time(zone.start, year, zone.standard_offset);
    const std::int64_t ends = change_time(zone.end, year, zone.daylight_offset);
    // South of the equator daylight time spans the turn of the year.
    const bool daylight = starts > ends ? (seconds < ends || seconds >= starts) : (seconds >= starts && seconds < ends);
    return daylight ? PosixOffset{zone.daylight_offset, true} : PosixOffset{zone.standard_offset, false};
}

}  // namespace utils
