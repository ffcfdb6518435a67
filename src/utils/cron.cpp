/*
 * Reads a five-field cron line, says it in English and finds when it next runs. `cron_fields`
 * splits and normalises the line, and two paths start from its result: `cron_schedule` turns the
 * texts into flag arrays that `cron_runs_after` tests minute by minute, while `describe_cron`
 * words the same texts directly. Only the schedule path checks numbers against their ranges, so
 * `run_cron` takes it first and describes the line once it has passed. Nothing is kept between
 * calls, and failures travel back as results with a message.
 */
#include "utils/cron.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <date/tz.h>
#include <fmt/format.h>

#include "base/text.h"
#include "utils/catalogue.h"
#include "utils/unix_time.h"
#include "utils/zone_info.h"

namespace utils {

namespace {

// Starts at January because `replace_names` numbers the entries itself, from its `first` argument.
// Only the first three letters of each name are used.
constexpr std::string_view month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view weekday_names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
// Indexed by number, as the description names them.
constexpr std::string_view month_words[] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                            "July", "August",  "September", "October", "November", "December"};
// Sunday stands at both ends since 7 is accepted for it as well as 0, so `item_name` can index
// with either number.
constexpr std::string_view weekday_words[] = {"Sunday",   "Monday", "Tuesday",  "Wednesday",
                                              "Thursday", "Friday", "Saturday", "Sunday"};

// Five years with two leap days are 1827 days, so this covers five calendar years from any start.
// A line such as `0 0 30 2 *` matches no date at all, and this limit is what ends its search.
constexpr std::size_t search_days = 1830;

// Both ends are allowed values. The name goes into the messages that say which field was wrong.
struct FieldRange {
    std::string_view name;
    unsigned lowest;
    unsigned highest;
};
// `cron_schedule` picks these by position, so the order must stay as it is. Each highest value is
// also the last index of the matching array in CronSchedule, which `mark_field` relies on when it
// writes to `flags[value]`.
constexpr FieldRange field_ranges[] = {
    {"minute", 0, 59}, {"hour", 0, 23}, {"day", 1, 31}, {"month", 1, 12}, {"weekday", 0, 7}};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Empty text does not count as digits, and neither does `+5`, although `read_number` would take
// it.
bool is_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// `from` must not be empty: empty text is found at every position, so the loop would not end. The
// search goes on after the inserted text, which is therefore not replaced again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// An unsigned decimal of up to 64 bits with an optional "+".
base::Result<std::uint64_t> read_number(std::string_view text) {
    if (text.empty()) return base::fail("cannot parse integer from empty string");
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    if (digits.empty()) return base::fail("invalid digit found in string");
    std::uint64_t value = 0;
    // Noted and not returned at once, so that a bad character further on is still the fault
    // reported: `99999999999999999999x` has an invalid digit and is not called too large.
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return base::fail("invalid digit found in string");
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, which would wrap. With 1844674407370955161 read so
        // far, a digit 5 gives that same number as the limit and passes, while a 6 gives a limit
        // one lower and is an overflow.
        if (value > (UINT64_MAX - digit) / 10) overflow = true;
        value = value * 10 + digit;
    }
    if (overflow) return base::fail("number too large to fit in target type");
    return value;
}

base::Error caused(std::string message, const base::Error& cause) {
    return base::Error(std::move(message)).with_cause(cause);
}

// Sets the flag of each value the field text allows and clears none, so overlapping items such as
// `1-5,3` simply add up. Items are handled from left to right, and a bad one returns a failure
// with the earlier ones already marked, so the array is of no use after a failure.
template <std::size_t N>
base::Result<void> mark_field(std::string_view text, const FieldRange& range, std::array<bool, N>& flags) {
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = text.find(',', begin);
        const std::string_view item = text.substr(begin, comma == std::string_view::npos ? text.npos : comma - begin);
        std::uint64_t step = 1;
        std::string_view part = item;
        const bool stepped = item.find('/') != std::string_view::npos;
        if (stepped) {
            const std::size_t slash = item.find('/');
            auto read = read_number(item.substr(slash + 1));
            if (!read) return base::fail(caused("a step is a number", read.error()));
            // A step of 0 would leave `value` where it is in the marking loop below, which would
            // then never end.
            if (*read == 0) return base::fail("a step of 0");
            step = *read;
            part = item.substr(0, slash);
        }
        std::uint64_t start = range.lowest;
        std::uint64_t end = range.highest;
        if (part != "*") {
            const std::size_t dash = part.find('-');
            auto first = read_number(dash == std::string_view::npos ? part : part.substr(0, dash));
            if (!first) return base::fail(caused("not a number", first.error()));
            start = *first;
            if (dash != std::string_view::npos) {
                auto last = read_number(part.substr(dash + 1));
                if (!last) return base::fail(caused("not a number", last.error()));
                end = *last;
            } else if (!stepped) {
                // A single number stands for itself only when it has no step. `5` is just 5, while
                // `5/15` keeps the highest value as its end and gives the minutes 5, 20, 35 and
                // 50.
                end = start;
            }
        }
        // Ranges do not wrap round: `FRI-SUN` arrives as 5-0 and is refused here, while `5-7` is
        // accepted because 7 is Sunday too. The check also keeps the values marked below inside
        // `flags`.
        if (start < range.lowest || end < start || end > range.highest)
            return base::fail(fmt::format("{}-{} is outside {}-{}", start, end, range.lowest, range.highest));
        for (std::uint64_t value = start; value <= end; value += step) flags[value] = true;
        if (comma == std::string_view::npos) break;
        begin = comma + 1;
    }
    return {};
}

// Local wall-clock times that the zone skips are moved forward by the
// length of the gap, and of a repeated one the earlier instant is taken:
// both come from reading the time with the offset in force before it.
date::sys_seconds place_local(const Zone& zone, date::local_seconds local) {
    const date::local_info info = zone_info(zone, local);
    // With clocks going from 02:00 at +1 to 03:00 at +2, the skipped 02:30 less the old offset is
    // 01:30 UTC, which reads 03:30. When they go back, `first` holds the +2 offset, and 02:30
    // gives 00:30 UTC, the earlier of its two instants.
    return date::sys_seconds{local.time_since_epoch()} - info.first.offset;
}

// Date, weekday and time of day are taken from one local reading, so they agree with each other
// around a change of offset. The weekday comes out as 0 for Sunday to 6 for Saturday, which fits
// the schedule's indices.
CronRun reading_of(const Zone& zone, date::sys_seconds at) {
    const date::local_seconds local = zone_to_local(zone, at);
    const date::local_days day = date::floor<date::days>(local);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss clock{local - day};
    return {at.time_since_epoch().count(),
            static_cast<int>(ymd.year()),
            static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()),
            date::weekday{day}.c_encoding(),
            static_cast<int>(clock.hours().count()),
            static_cast<int>(clock.minutes().count())};
}

}  // namespace

// Only the three letters are replaced, so `mon-fri` becomes `1-5` but `monday` becomes `1DAY`,
// whose letters `cron_fields` then refuses.
std::string replace_names(std::string_view text, std::span<const std::string_view> names, int first) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    int number = first;
    for (std::string_view name : names) {
        std::string key(name.substr(0, 3));
        for (char& c : key)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out = replace_all(std::move(out), key, std::to_string(number++));
    }
    return out;
}

// Prepares the texts without checking any number: `99 * * * *` passes here and fails later in
// `mark_field`.
base::Result<CronFields> cron_fields(std::string_view line) {
    std::string_view trimmed = base::trim_unicode_space(line);
    // Used only for comparing with the shortcuts, so that `@Daily` is known too. The fields are
    // cut from `trimmed`, which keeps its case.
    std::string lowered(trimmed);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A shortcut is swapped for an ordinary line and then split like typed input. An unknown one,
    // such as `@often`, stays a single piece and is refused for not having five fields.
    static constexpr std::pair<std::string_view, std::string_view> shortcuts[] = {
        {"@hourly", "0 * * * *"},  {"@daily", "0 0 * * *"},  {"@midnight", "0 0 * * *"}, {"@weekly", "0 0 * * 0"},
        {"@monthly", "0 0 1 * *"}, {"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}};
    if (lowered == "@reboot") return base::fail("@reboot runs when the computer starts, not at a time.");
    for (const auto& [name, fields] : shortcuts)
        if (lowered == name) trimmed = fields;
    const std::vector<std::string_view> pieces = base::split_unicode_space(trimmed);
    if (pieces.size() == 6)
        return base::fail(
            "This line has six fields; the first is probably seconds (Quartz, Spring). Cron's five are: minute hour "
            "day month weekday.");
    if (pieces.size() != 5) return base::fail("A cron line has five fields: minute hour day month weekday.");
    CronFields fields{std::string(pieces[0]), std::string(pieces[1]), replace_all(std::string(pieces[2]), "?", "*"),
                      replace_names(pieces[3], month_names, 1),
                      replace_names(replace_all(std::string(pieces[4]), "?", "*"), weekday_names, 0)};
    // Runs after the names have become numbers, so a letter still left in the month or weekday
    // belongs to no known name. `describe_cron` relies on this check too, since it would otherwise
    // print such letters as they stand.
    for (const std::string* text : {&fields.minute, &fields.hour, &fields.day, &fields.month, &fields.weekday})
        for (char c : *text)
            if (is_ascii_letter(c) || c == '#')
                return base::fail(
                    fmt::format("`{}`: `{}` is not read here (L, W and # are Quartz's, not cron's).", *text, c));
    return fields;
}

base::Result<CronSchedule> cron_schedule(std::string_view line) {
    const CronFields fields = QM_TRY(cron_fields(line));
    CronSchedule schedule;
    // Adds the field's name and whole text to a failure, since `mark_field` speaks only of the
    // part that was wrong.
    const auto mark = [](const std::string& text, const FieldRange& range, auto& flags) {
        return base::with_context(mark_field(text, range, flags), fmt::format("the {} (`{}`)", range.name, text));
    };
    QM_TRY(mark(fields.minute, field_ranges[0], schedule.minutes));
    QM_TRY(mark(fields.hour, field_ranges[1], schedule.hours));
    QM_TRY(mark(fields.day, field_ranges[2], schedule.days));
    QM_TRY(mark(fields.month, field_ranges[3], schedule.months));
    QM_TRY(mark(fields.weekday, field_ranges[4], schedule.weekdays));
    // `cron_runs_after` looks weekdays up as 0 to 6, so a Sunday written as 7 would not be found
    // without this copy.
    if (schedule.weekdays[7]) schedule.weekdays[0] = true;
    // Compared as text, so only a bare `*`, or a `?` already turned into one, leaves a field open.
    // `0 0 13 * 5` runs on each 13th and on each Friday, while `0 0 * * 5` runs on Fridays alone.
    schedule.day_or = fields.day != "*" && fields.weekday != "*";
    return schedule;
}

// Text that is no number, or a number beyond the list, is given back unchanged, so callers can
// pass any item without checking it first.
std::string item_name(std::string_view text, std::span<const std::string_view> names) {
    if (!names.empty())
        if (auto number = read_number(text); number && *number < names.size()) return std::string(names[*number]);
    return std::string(text);
}

std::string describe_item(std::string_view item, std::span<const std::string_view> names) {
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) return item_name(item, names);
    return fmt::format("{} through {}", item_name(item.substr(0, dash), names),
                       item_name(item.substr(dash + 1), names));
}

// `1,3,5` with the weekday words gives "Monday, Wednesday and Friday". Even empty text yields one
// item, so `items` is not empty when its ends are read below.
std::string describe_list(std::string_view text, std::span<const std::string_view> names) {
    std::vector<std::string> items;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = text.find(',', begin);
        items.push_back(
            describe_item(text.substr(begin, comma == std::string_view::npos ? text.npos : comma - begin), names));
        if (comma == std::string_view::npos) break;
        begin = comma + 1;
    }
    if (items.size() == 1) return items.front();
    std::string out;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    return out + " and " + items.back();
}

// `10-20/5` as minutes gives "every 5 minutes from 10 through 20", and `1,15` as days gives "days
// 1 and 15". The step is looked for first, because its base may itself hold a range.
std::string describe_field(std::string_view text, std::string_view unit) {
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        const std::string_view base = text.substr(0, slash);
        std::string out = fmt::format("every {} {}s", text.substr(slash + 1), unit);
        if (base != "*") out += " from " + describe_list(base, {});
        return out;
    }
    if (text.find_first_of(",-") != std::string_view::npos) return fmt::format("{}s {}", unit, describe_list(text, {}));
    return fmt::format("{} {}", unit, describe_list(text, {}));
}

namespace {

std::string pad2(std::string_view text) { return text.size() >= 2 ? std::string(text) : "0" + std::string(text); }

// Goes from the plainest patterns to the general wording, and later branches count on earlier ones
// having returned: after the second test the hour is not `*`, and after the test on `m` the minute
// is a plain number. Keep that order when adding a case.
std::string time_part(const std::string& m, const std::string& h) {
    if (m == "*" && h == "*") return "Every minute";
    if (h == "*") {
        if (m.starts_with("*/")) return fmt::format("Every {} minutes", m.substr(2));
        return fmt::format("At minute {} of every hour", describe_list(m, {}));
    }
    if (is_digits(m) && is_digits(h)) return fmt::format("At {}:{}", pad2(h), pad2(m));
    if (!is_digits(m)) {
        if (m == "*") return "Every minute of " + describe_field(h, "hour");
        std::string minutes = describe_field(m, "minute");
        // The arithmetic needs a small letter in front, which holds because `describe_field`
        // starts with "every" or "minute" here.
        minutes[0] = static_cast<char>(minutes[0] - 'a' + 'A');
        return minutes + " of " + describe_field(h, "hour");
    }
    const std::string mm = pad2(m);
    if (const std::size_t slash = h.find('/'); slash != std::string::npos) {
        const std::string base = h.substr(0, slash);
        const std::string minute_part = m == "0" ? "on the hour" : "at minute " + m;
        std::string range;
        if (const std::size_t dash = base.find('-'); dash != std::string::npos)
            range = fmt::format(" from {}:{} through {}:{}", pad2(base.substr(0, dash)), mm,
                                pad2(base.substr(dash + 1)), mm);
        else if (base != "*")
            range = fmt::format(" from {}:{}", pad2(base), mm);
        return fmt::format("Every {} hours{}, {}", h.substr(slash + 1), range, minute_part);
    }
    // A range inside a list must not end here: for `9-11,14` the text after the dash would be
    // `11,14`. It falls through to the last line instead and becomes "hours 9 through 11 and 14".
    if (const std::size_t dash = h.find('-'); dash != std::string::npos && h.find(',') == std::string::npos)
        return fmt::format("Every hour from {}:{} through {}:{}", pad2(h.substr(0, dash)), mm, pad2(h.substr(dash + 1)),
                           mm);
    // Only a list made wholly of plain hours can be said as clock times; one other item sends the
    // whole list to the general wording.
    bool all_digits = true;
    for (std::size_t begin = 0;;) {
        const std::size_t comma = h.find(',', begin);
        all_digits &= is_digits(std::string_view(h).substr(begin, comma == std::string::npos ? h.npos : comma - begin));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    if (all_digits) return "At " + hour_times(h, m);
    return fmt::format("At minute {} of {}", m, describe_field(h, "hour"));
}

}  // namespace

// Builds a comma list of clock times and lets `describe_list` join it, so `9,12,18` with minute
// `5` gives "09:05, 12:05 and 18:05".
std::string hour_times(std::string_view hours, std::string_view minute) {
    std::string joined;
    for (std::size_t begin = 0;;) {
        const std::size_t comma = hours.find(',', begin);
        if (!joined.empty()) joined += ',';
        joined += fmt::format("{}:{}",
                              pad2(hours.substr(begin, comma == std::string_view::npos ? hours.npos : comma - begin)),
                              pad2(minute));
        if (comma == std::string_view::npos) break;
        begin = comma + 1;
    }
    return describe_list(joined, {});
}

// The day cases mirror `day_or`: when both day and weekday are restricted either one lets a day
// in, hence the "or" in the sentence. An open field is left unsaid.
base::Result<std::string> describe_cron(std::string_view line) {
    const CronFields f = QM_TRY(cron_fields(line));
    std::string out = time_part(f.minute, f.hour);
    if (f.day == "*" && f.weekday != "*")
        out += ", on " + describe_list(f.weekday, weekday_words);
    else if (f.day != "*" && f.weekday == "*")
        out += ", on " + describe_field(f.day, "day");
    else if (f.day != "*")
        out += fmt::format(", on {} or on {}", describe_field(f.day, "day"), describe_list(f.weekday, weekday_words));
    if (f.month != "*") out += ", in " + describe_list(f.month, month_words);
    return out;
}

// A number beyond the arrays counts as no match. An open field has all its flags set, so joining
// with "and" leaves the decision to the other field.
bool cron_day_matches(const CronSchedule& schedule, unsigned day, unsigned weekday) {
    const bool by_day = day < schedule.days.size() && schedule.days[day];
    const bool by_weekday = weekday < schedule.weekdays.size() && schedule.weekdays[weekday];
    return schedule.day_or ? by_day || by_weekday : by_day && by_weekday;
}

// Each day that passes is walked minute by minute of real time and every
// instant judged by its own wall-clock reading: on the night the clocks go
// back a run in the repeated hour comes twice, on the night they go forward
// one in the skipped hour does not come.
base::Result<std::vector<CronRun>> cron_runs_after(const CronSchedule& schedule, std::size_t count, const Zone& zone,
                                                   std::int64_t now) {
    std::vector<CronRun> runs;
    try {
        using std::chrono::minutes;
        const date::sys_seconds start = date::floor<minutes>(date::sys_seconds{std::chrono::seconds{now}});
        const date::local_seconds local_start = zone_to_local(zone, start);
        date::local_days day = date::floor<date::days>(local_start);
        const date::local_seconds end_local{local_start + date::days{search_days}};
        const date::sys_seconds end = place_local(zone, end_local);
        const date::local_days last_day = date::floor<date::days>(end_local);
        // The minute of `now` is left out even when it matches: at 09:00:30 a run at 09:00 has
        // already started and is not listed.
        date::sys_seconds current = start + minutes{1};
        // A day that fails the schedule is passed over by its calendar date
        // alone; the zone is asked where a day starts only for days that pass.
        bool behind = false;
        for (; day <= last_day && runs.size() < count; day += date::days{1}) {
            const date::year_month_day ymd{day};
            const bool day_passes =
                schedule.months[static_cast<unsigned>(ymd.month())] &&
                cron_day_matches(schedule, static_cast<unsigned>(ymd.day()), date::weekday{day}.c_encoding());
            if (!day_passes) {
                behind = true;
                continue;
            }
            // Passed-over days did not move `current`, so it is brought to the start of this day.
            // Taking the later of the two keeps it from going back before the first minute
            // allowed.
            if (behind) current = std::max(current, place_local(zone, date::local_seconds{day}));
            behind = false;
            // Asked of the zone and not reckoned as 24 hours, since a day on which the clocks
            // change can have 23 or 25.
            const date::sys_seconds next_day = place_local(zone, date::local_seconds{day + date::days{1}});
            for (; current < next_day && current < end && runs.size() < count; current += minutes{1}) {
                const CronRun run = reading_of(zone, current);
                if (schedule.hours[static_cast<std::size_t>(run.hour)] &&
                    schedule.minutes[static_cast<std::size_t>(run.minute)])
                    runs.push_back(run);
            }
            current = std::max(current, next_day);
        }
    } catch (const std::exception& e) {
        return base::fail(e.what());
    }
    // A `count` of 0 ends here as well, since no run is collected.
    if (runs.empty()) return base::fail("It never fires in the next five years.");
    return runs;
}

base::Result<std::vector<CronRun>> cron_next_runs(std::string_view line, std::size_t count, bool utc) {
    const CronSchedule schedule = QM_TRY(cron_schedule(line));
    const Zone zone = utc ? Zone(find_zone("UTC")) : local_zone();
    if (!zone) return base::fail("The time-zone database has no UTC zone.");
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return cron_runs_after(schedule, count, zone, now.time_since_epoch().count());
}

// The remainder keeps the lookup inside the seven names; a weekday of 7 would read as Sunday.
std::string format_cron_run(const CronRun& run) {
    static constexpr std::string_view short_days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return fmt::format("{} {:04}-{:02}-{:02} {:02}:{:02}", short_days[run.weekday % 7], run.year, run.month, run.day,
                       run.hour, run.minute);
}

// A well-formed line without a run inside the search limit, such as `0 0 30 2 *`, gives a failure
// and no description.
base::Result<std::string> run_cron(const UtilityRequest& request) {
    const std::string_view line = base::trim_unicode_space(request.text);
    const std::vector<CronRun> runs = QM_TRY(cron_next_runs(line, 5, false));
    std::string out = QM_TRY(describe_cron(line));
    out += "\nNext runs (local time):";
    for (const CronRun& run : runs) out += "\n" + format_cron_run(run);
    return out;
}

}  // namespace utils
