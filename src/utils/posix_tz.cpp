#include "utils/posix_tz.h"

#include <algorithm>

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
    // A run of digits as the C library's "%hu" reads it, kept to 16 bits;
    // none without one.
    std::optional<std::int64_t> number() {
        std::size_t n = 0;
        std::int64_t value = 0;
        while (n < m_rest.size() && is_digit(m_rest[n])) {
            value = (value * 10 + (m_rest[n] - '0')) & 0xffff;
            ++n;
        }
        if (n == 0) return std::nullopt;
        m_rest.remove_prefix(n);
        return value;
    }
    // "hh[:mm[:ss]]" as seconds; each later part only after a ":" and a digit.
    std::optional<std::int64_t> clock(bool clamp) {
        const auto hours = number();
        if (!hours) return std::nullopt;
        std::int64_t parts[3] = {*hours, 0, 0};
        for (int i = 1; i < 3; ++i) {
            if (peek() != ':' || m_rest.size() < 2 || !is_digit(m_rest[1])) break;
            m_rest.remove_prefix(1);
            parts[i] = *number();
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
    // A signed offset west of Greenwich, as seconds east.
    std::optional<std::int64_t> offset() {
        const bool west = !take('-');
        if (west) (void)take('+');
        const auto seconds = clock(true);
        if (!seconds) return std::nullopt;
        return west ? -*seconds : *seconds;
    }
    std::optional<PosixChange> change() {
        PosixChange change;
        (void)take(',');
        if (take('J')) {
            change.kind = PosixChange::Kind::Julian;
            const auto day = number();
            if (!day || *day < 1 || *day > 365) return std::nullopt;
            change.day = int(*day);
        } else if (is_digit(peek())) {
            change.kind = PosixChange::Kind::Day;
            const auto day = number();
            if (*day > 365) return std::nullopt;
            change.day = int(*day);
        } else if (take('M')) {
            change.kind = PosixChange::Kind::Month;
            const auto month = number();
            if (!month || !take('.')) return std::nullopt;
            const auto week = number();
            if (!week || !take('.')) return std::nullopt;
            const auto day = number();
            if (!day || *month < 1 || *month > 12 || *week < 1 || *week > 5 || *day > 6) return std::nullopt;
            change = {PosixChange::Kind::Month, int(*day), int(*week), int(*month), 0};
        } else {
            return std::nullopt;
        }
        change.seconds = 2 * 3600;
        if (take('/')) {
            if (done()) return std::nullopt;
            const bool negative = take('-');
            change.seconds = clock(false).value_or(2 * 3600);
            if (negative) change.seconds = -change.seconds;
        } else if (!done() && peek() != ',') {
            return std::nullopt;
        }
        return change;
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

constexpr int month_days[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// The Unix time of the change in `year`, made in local time at `offset`.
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
            const std::int64_t first = days_from_civil(year, change.month, 1);
            // 1970-01-01 was a Thursday.
            const int weekday = int(((first + 4) % 7 + 7) % 7);
            int date = (change.day - weekday + 7) % 7;
            const int length = month_days[leap(year) ? 1 : 0][change.month - 1];
            for (int week = 1; week < change.week && date + 7 < length; ++week) date += 7;
            day = first + date;
            break;
        }
    }
    return day * 86400 + change.seconds - offset;
}

}  // namespace

std::optional<PosixZone> read_posix_tz(std::string_view text) {
    PosixZone zone;
    zone.text = std::string(text);
    Reader r(text);
    auto standard = r.name();
    if (!standard) return std::nullopt;
    const auto offset = r.offset();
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
    zone.daylight_offset = r.offset().value_or(zone.standard_offset + 3600);
    // Without a rule the changes are the United States' since 2007; a rule
    // that cannot be read leaves both changes at the year's first moment,
    // as the C library does.
    if (r.done() || r.rest() == ",") {
        zone.start = {PosixChange::Kind::Month, 0, 2, 3, 2 * 3600};
        zone.end = {PosixChange::Kind::Month, 0, 1, 11, 2 * 3600};
        return zone;
    }
    if (auto start = r.change()) {
        zone.start = *start;
        if (auto end = r.change()) zone.end = *end;
    }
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
