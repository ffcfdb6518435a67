/*
 * Turns a menu choice or a typed phrase into an instant in the system's time zone, and shortens a
 * to-do's text for display. A phrase is trimmed, lower-cased and split into words, then read as a
 * span after "in" or as a clock time with an optional day word before it. Dates with a clock time
 * go through place, which asks mktime and reads the answer back, while spans of minutes and hours
 * are plain sums of seconds. A step of the reading that fails hands none up to the caller. The
 * current moment is passed in as now, but the zone is process-wide.
 */
#include "workspace/inbox/reminder_time.h"

#include <QString>

#include <array>
#include <charconv>
#include <ctime>
#include <string>
#include <vector>

#include "base/shown_text.h"
#include "base/text.h"
#include "base/utf8.h"

namespace workspace::inbox {

std::string todo_shown_text(std::string_view text) {
    // One stored before its check held, or in an older version, is drawn
    // with what it hides written out.
    const std::string_view head = base::first_chars(text, todo_shown_chars);
    // A head as long as the text means nothing was cut, so no ellipsis follows. The cut comes
    // before the hidden characters are written out, so the result can be longer than the limit.
    if (head.size() == text.size()) return base::with_hidden_shown(text, false);
    return base::with_hidden_shown(head, false) + "\u2026";
}

namespace {

using namespace std::chrono;

// A wall-clock reading in the system's zone.
struct Wall {
    year_month_day date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool year_in_range(year y) { return int(y) >= earliest_year && int(y) <= latest_year; }

// Uses localtime_r, which fills the caller's own struct, so two threads reading times do not share
// a buffer. It fails when the year does not fit in a tm.
std::optional<std::tm> local_tm(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm out{};
    if (!localtime_r(&t, &out)) return std::nullopt;
    return out;
}

std::optional<Wall> wall_of(std::int64_t seconds) {
    auto tm = local_tm(seconds);
    if (!tm) return std::nullopt;
    // A tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 2 is March 2025.
    // tm_of does the reverse.
    return Wall{
        .date = year_month_day{year{tm->tm_year + 1900}, month{unsigned(tm->tm_mon + 1)}, day{unsigned(tm->tm_mday)}},
        .hour = tm->tm_hour,
        .minute = tm->tm_min,
        .second = tm->tm_sec};
}

std::tm tm_of(const Wall& wall, int isdst) {
    std::tm tm{};
    tm.tm_year = int(wall.date.year()) - 1900;
    tm.tm_mon = int(unsigned(wall.date.month())) - 1;
    tm.tm_mday = int(unsigned(wall.date.day()));
    tm.tm_hour = wall.hour;
    tm.tm_min = wall.minute;
    tm.tm_sec = wall.second;
    tm.tm_isdst = isdst;
    return tm;
}

// The instant mktime makes of the wall time with a daylight-saving guess,
// with the zone offset it has; none when mktime refuses it.
struct Placed {
    // The offset is in seconds east of UTC. exact is true when the instant reads back as the wall
    // time that was asked for; it is false when mktime had to move it, as it must for a time the
    // clocks skip.
    std::int64_t seconds = 0;
    long offset = 0;
    bool exact = false;
};
std::optional<Placed> make_time(const Wall& wall, int isdst) {
    std::tm tm = tm_of(wall, isdst);
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) {
        // -1 is also one second before 1970; only a reading back tells.
        auto back = wall_of(-1);
        if (!back || back->date != wall.date || back->hour != wall.hour || back->minute != wall.minute ||
            back->second != wall.second)
            return std::nullopt;
    }
    auto back = local_tm(t);
    if (!back) return std::nullopt;
    // mktime normalises the struct it is given, so the asked fields are built afresh for the
    // comparison rather than taken from tm.
    const std::tm asked = tm_of(wall, isdst);
    const bool exact = back->tm_year == asked.tm_year && back->tm_mon == asked.tm_mon &&
                       back->tm_mday == asked.tm_mday && back->tm_hour == wall.hour && back->tm_min == wall.minute &&
                       back->tm_sec == wall.second;
    return Placed{.seconds = static_cast<std::int64_t>(t), .offset = back->tm_gmtoff, .exact = exact};
}

// glibc's own choice for a repeated wall time is the later instant and, with
// a summer-time guess, a skipped one moves earlier; both guesses are tried
// and only those that read back as the asked wall time count.
std::optional<Placed> place(const Wall& wall, std::optional<long> preferred_offset = std::nullopt) {
    // The date must exist before mktime sees it, since mktime would quietly turn 31 April into 1
    // May.
    if (!year_in_range(wall.date.year()) || !wall.date.ok()) return std::nullopt;
    std::optional<Placed> best;
    // For a repeated wall time the two guesses give two instants. If 02:30 comes first at UTC+2
    // and again at UTC+1, these are 00:30 and 01:30 UTC, and the first is kept unless the
    // preferred offset names the other.
    for (int isdst : {1, 0}) {
        auto placed = make_time(wall, isdst);
        if (!placed || !placed->exact) continue;
        if (preferred_offset && placed->offset == *preferred_offset) {
            best = placed;
            break;
        }
        if (!best || placed->seconds < best->seconds) best = placed;
    }
    // In a gap neither reads back; glibc's own guess lands past it.
    if (!best) best = make_time(wall, -1);
    if (!best) return std::nullopt;
    // The instant chosen may lie past a gap, so the year is checked again on what it reads back
    // as, not just on what was asked.
    auto result = wall_of(best->seconds);
    if (!result || !year_in_range(result->date.year())) return std::nullopt;
    return best;
}

// Goes through a count of days since 1970, so month ends and leap days carry by themselves: 28
// February 2025 plus 1 is 1 March. The date passed in must be a real one.
std::optional<year_month_day> add_days(year_month_day date, std::int64_t days) {
    const std::int64_t start = sys_days(date).time_since_epoch().count();
    // Beyond this the sum is far outside the years a reminder can name.
    if (days > 10'000'000 || days < -10'000'000) return std::nullopt;
    const year_month_day moved{sys_days(sys_days::duration(start + days))};
    if (!year_in_range(moved.year())) return std::nullopt;
    return moved;
}

// Lets an instant through only if the system can read it as a local date within the allowed years.
// The nanoseconds are carried along unchanged.
std::optional<ZonedTime> checked(std::int64_t seconds, std::int32_t nanoseconds) {
    auto wall = wall_of(seconds);
    if (!wall || !year_in_range(wall->date.year())) return std::nullopt;
    return ZonedTime{seconds, nanoseconds};
}

// ----- Reading a phrase

std::string lower_case(std::string_view text) {
    // The first byte outside ASCII sends the whole text through Qt's Unicode lower-casing; plain
    // ASCII text skips the conversion to QString and back.
    for (unsigned char c : text)
        if (c >= 0x80) return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
    return base::ascii_lower(text);
}

enum class Unit { Minutes, Hours, Days };

std::optional<Unit> unit_of(std::string_view word) {
    static constexpr std::array<std::string_view, 5> minutes = {"m", "min", "mins", "minute", "minutes"};
    static constexpr std::array<std::string_view, 5> hours = {"h", "hr", "hrs", "hour", "hours"};
    static constexpr std::array<std::string_view, 3> days = {"d", "day", "days"};
    for (auto w : minutes)
        if (word == w) return Unit::Minutes;
    for (auto w : hours)
        if (word == w) return Unit::Hours;
    for (auto w : days)
        if (word == w) return Unit::Days;
    return std::nullopt;
}

// Minutes and hours are elapsed time, while days keep the wall clock: "in 1 day" asked at 15:00
// gives 15:00 tomorrow, even if a clock change makes that 23 or 25 hours away.
std::optional<ZonedTime> relative(std::int64_t count, Unit unit, ZonedTime now) {
    switch (unit) {
        case Unit::Minutes:
            // Checked before the multiplication so that it cannot overflow. The three limits are
            // one span in different units: 7,304,484 days times 24 is 175,307,616 hours, and times
            // 60 again is 10,518,456,960 minutes.
            if (count > 10'518'456'960 || count < -10'518'456'960) return std::nullopt;
            return checked(now.seconds + count * 60, now.nanoseconds);
        case Unit::Hours:
            if (count > 175'307'616 || count < -175'307'616) return std::nullopt;
            return checked(now.seconds + count * 3600, now.nanoseconds);
        case Unit::Days: {
            if (count > 7'304'484 || count < -7'304'484) return std::nullopt;
            auto wall = wall_of(now.seconds);
            if (!wall) return std::nullopt;
            auto date = add_days(wall->date, count);
            if (!date) return std::nullopt;
            wall->date = *date;
            auto placed = place(*wall);
            if (!placed) return std::nullopt;
            return ZonedTime{placed->seconds, now.nanoseconds};
        }
    }
    return std::nullopt;
}

// Takes the words with "in" still first, so "in 20min" is two words and "in 20 min" is three.
// Other lengths are refused.
std::optional<ZonedTime> read_relative(const std::vector<std::string_view>& words, ZonedTime now) {
    std::int64_t count = 0;
    std::string_view unit;
    if (words.size() == 2) {
        const std::string_view word = words[1];
        std::size_t digits = 0;
        while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
        if (digits == 0) return std::nullopt;
        // Only the run of digits is handed over, so an error here means a count too large for 64
        // bits. What follows the digits is the unit, and an empty one is refused by unit_of.
        auto [end, error] = std::from_chars(word.data(), word.data() + digits, count);
        if (error != std::errc() || end != word.data() + digits) return std::nullopt;
        unit = word.substr(digits);
    } else if (words.size() == 3) {
        auto number = base::parse_i64(words[1]);
        if (!number) return std::nullopt;
        count = *number;
        unit = words[2];
    } else {
        return std::nullopt;
    }
    auto u = unit_of(unit);
    if (!u) return std::nullopt;
    return relative(count, *u, now);
}

// Keeps the value small enough to narrow to int. Whether it fits a clock is left to
// read_time_word, which rejects negative hours and minutes too.
std::optional<int> small_number(std::string_view text) {
    auto value = base::parse_i64(text);
    if (!value || *value < -128 || *value > 127) return std::nullopt;
    return static_cast<int>(*value);
}

struct Clock {
    int hour = 0;
    int minute = 0;
};

// Reads "14:30", "14.30", "9" or "9am"; minutes left out count as 0. The am or pm must be joined
// to the word, which read_phrase sees to when the user typed a space.
std::optional<Clock> read_time_word(std::string_view word) {
    std::optional<bool> pm;
    if (word.size() >= 2 && (word.ends_with("am") || word.ends_with("pm"))) {
        pm = word.ends_with("pm");
        word.remove_suffix(2);
    }
    std::string_view hour_part = word;
    std::string_view minute_part;
    bool has_minutes = false;
    if (const auto sep = word.find_first_of(":."); sep != std::string_view::npos) {
        hour_part = word.substr(0, sep);
        minute_part = word.substr(sep + 1);
        has_minutes = true;
    }
    auto hour = small_number(hour_part);
    if (!hour) return std::nullopt;
    int minute = 0;
    if (has_minutes) {
        auto m = small_number(minute_part);
        if (!m) return std::nullopt;
        minute = *m;
    }
    if (pm) {
        // With am or pm the hour runs from 1 to 12, and the remainder turns 12 into 0: "12am"
        // becomes 0, "12pm" becomes 12 and "3pm" becomes 15.
        if (*hour < 1 || *hour > 12) return std::nullopt;
        *hour = *hour % 12 + (*pm ? 12 : 0);
    }
    if (*hour < 0 || *hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    return Clock{*hour, minute};
}

// Expects a word of exactly ten bytes with a dash at index 4, which read_day_word has checked; the
// fixed indexes below rely on it. A date not in the calendar, such as 2025-02-30, gives none.
std::optional<year_month_day> iso_date(std::string_view word) {
    auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (word[i] < '0' || word[i] > '9') return std::nullopt;
            value = value * 10 + (word[i] - '0');
        }
        return value;
    };
    if (word[7] != '-') return std::nullopt;
    auto y = digits(0, 4);
    auto m = digits(5, 2);
    auto d = digits(8, 2);
    if (!y || !m || !d) return std::nullopt;
    const year_month_day date{year{*y}, month{unsigned(*m)}, day{unsigned(*d)}};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<year_month_day> read_day_word(std::string_view word, year_month_day today) {
    if (word == "tom" || word == "tmr" || word == "tomorrow") return add_days(today, 1);
    if (word == "today") return today;
    if (word.size() == 10 && word[4] == '-') return iso_date(word);
    static constexpr std::array<std::string_view, 7> weekdays = {"monday", "tuesday",  "wednesday", "thursday",
                                                                 "friday", "saturday", "sunday"};
    // Three letters are enough to tell the weekdays apart, as in "tue" and "thu"; anything shorter
    // is refused rather than matched to the first that fits.
    if (word.size() < 3) return std::nullopt;
    for (std::size_t i = 0; i < weekdays.size(); ++i) {
        if (!weekdays[i].starts_with(word)) continue;
        // std::chrono::weekday counts from Sunday as 0 while the table starts at Monday, so index
        // 0 becomes 1 and Sunday's index 6 becomes 0.
        const weekday wanted{static_cast<unsigned>((i + 1) % 7)};
        year_month_day date = today;
        // The search starts at tomorrow, so naming today's own weekday means a week from now:
        // "fri" typed on a Friday is seven days on.
        for (int step = 0; step < 7; ++step) {
            auto next = add_days(date, 1);
            if (!next) return std::nullopt;
            date = *next;
            if (weekday{sys_days(date)} == wanted) return date;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ZonedTime> read_clock(std::optional<std::string_view> day_word, std::string_view time_word,
                                    ZonedTime now) {
    auto clock = read_time_word(time_word);
    if (!clock) return std::nullopt;
    auto today = wall_of(now.seconds);
    if (!today) return std::nullopt;
    std::optional<year_month_day> date = today->date;
    if (day_word) date = read_day_word(*day_word, today->date);
    if (!date) return std::nullopt;
    auto at = local_time_on_date(*date, clock->hour, clock->minute);
    if (!at) return std::nullopt;
    // A bare time already reached today moves to tomorrow: at 15:00, "14:30" means tomorrow's
    // 14:30, and so does "15:00" itself roll over. With a day word the moment is returned as
    // named, even when it is past, as "today 9am" can be.
    if (day_word || *at > now) return at;
    auto tomorrow = add_days(today->date, 1);
    if (!tomorrow) return std::nullopt;
    return local_time_on_date(*tomorrow, clock->hour, clock->minute);
}

// The words are views into lower, which must outlive them; the result holds none of them. A
// separate "am" or "pm" is glued to the word before it and the phrase read once more, so "tomorrow
// 9 am" becomes "tomorrow 9am". Passing may_rebuild as false on that second reading limits it to
// one.
std::optional<ZonedTime> read_phrase(std::string_view text, ZonedTime now, bool may_rebuild) {
    const std::string lower = lower_case(base::trim_unicode_space(text));
    const std::vector<std::string_view> words = base::split_unicode_space(lower);
    if (words.empty()) return std::nullopt;
    if (words[0] == "in") return read_relative(words, now);
    auto marker = [](std::string_view w) { return w == "am" || w == "pm"; };
    switch (words.size()) {
        case 1:
            return read_clock(std::nullopt, words[0], now);
        case 2:
            if (marker(words[1])) {
                if (!may_rebuild) return std::nullopt;
                return read_phrase(std::string(words[0]).append(words[1]), now, false);
            }
            return read_clock(words[0], words[1], now);
        case 3:
            if (!marker(words[2]) || !may_rebuild) return std::nullopt;
            return read_phrase(std::string(words[0]).append(" ").append(words[1]).append(words[2]), now, false);
        default:
            return std::nullopt;
    }
}

}  // namespace

// The reading is split into whole seconds and the rest, so 1.25 seconds after 1970 is 1 and
// 250,000,000.
ZonedTime local_now() {
    const auto since = system_clock::now().time_since_epoch();
    const auto whole = duration_cast<seconds>(since);
    return ZonedTime{whole.count(), static_cast<std::int32_t>(duration_cast<nanoseconds>(since - whole).count())};
}

std::int64_t to_millis(ZonedTime time) {
    // For seconds -1 and nanoseconds 999,500,000, half a millisecond before 1970, the sum is -1000
    // + 999 = -1, and the leftover 500,000 raises it to 0.
    const std::int64_t ms = time.seconds * 1000 + time.nanoseconds / 1'000'000;
    // Before 1970 the nanoseconds count up from an earlier second, so a
    // part of a millisecond left over rounds up, toward zero.
    return time.seconds < 0 && time.nanoseconds % 1'000'000 != 0 ? ms + 1 : ms;
}

// An instant the system cannot read gives a zeroed date, whose ok() is false.
year_month_day local_date(ZonedTime time) {
    auto wall = wall_of(time.seconds);
    return wall ? wall->date : year_month_day{};
}

std::optional<ZonedTime> local_time_on_date(year_month_day date, int hour, int minute) {
    auto placed = place(Wall{.date = date, .hour = hour, .minute = minute, .second = 0});
    if (!placed) return std::nullopt;
    return ZonedTime{placed->seconds, 0};
}

std::optional<ZonedTime> local_time_at_hour(ZonedTime now, int days, int hour) {
    auto wall = wall_of(now.seconds);
    if (!wall) return std::nullopt;
    auto date = add_days(wall->date, days);
    if (!date) return std::nullopt;
    wall->date = *date;
    // now's own time of day is placed on the target date first, just to learn the offset in force
    // there. That offset then picks between two instants if the wanted hour is a repeated one.
    auto moved = place(*wall);
    if (!moved) return std::nullopt;
    auto placed = place(Wall{.date = *date, .hour = hour, .minute = 0, .second = 0}, moved->offset);
    if (!placed) return std::nullopt;
    return ZonedTime{placed->seconds, 0};
}

std::optional<std::int64_t> preset_reminder_time(ReminderPreset preset, ZonedTime now) {
    std::optional<ZonedTime> at;
    switch (preset) {
        case ReminderPreset::None:
            return std::nullopt;
        case ReminderPreset::InTenMinutes:
            at = checked(now.seconds + 600, now.nanoseconds);
            break;
        case ReminderPreset::InOneHour:
            at = checked(now.seconds + 3600, now.nanoseconds);
            break;
        case ReminderPreset::TodayEvening:
            at = local_time_at_hour(now, 0, 18);
            // At 18:00 sharp or later the evening meant is tomorrow's, so that the reminder is not
            // already due when it is set.
            if (!at || *at <= now) at = local_time_at_hour(now, 1, 18);
            break;
        case ReminderPreset::TomorrowMorning:
            // Tomorrow is the next calendar date, so at 00:30 on a Tuesday this gives Wednesday
            // 09:00, not the morning about to come.
            at = local_time_at_hour(now, 1, 9);
            break;
    }
    if (!at) return std::nullopt;
    return to_millis(*at);
}

std::optional<ZonedTime> parse_reminder_time(std::string_view text, ZonedTime now) {
    return read_phrase(text, now, true);
}

}  // namespace workspace::inbox
