/*
 * Stores schedules and works out when they run next. A schedule's job and timing are variants kept
 * as tagged JSON text in one row: saving validates them, writes the text and computes next_run,
 * and loading parses the text back in Schedule::from_row. Clock timings get their next moment from
 * local time, with changes of the clocks taken into account, while event timings get the marker
 * waits_for_event. A run goes from due_schedules or waiting_schedules to start_schedule_run and
 * then set_schedule_result. The text 'Running…' in last_result marks a run in progress and is
 * shared by several queries.
 */
#include "store/schedules.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <span>

#include "base/json.h"
#include "base/json_record.h"
#include "base/record_words.h"
#include "base/text.h"
#include "store/clock.h"
#include "store/json_fields.h"
#include "store/log_targets.h"

namespace store {

namespace {

using base::Json;

// Shared by the SELECTs that feed Schedule::from_row, which reads these columns by name; a field
// added there must be added here too.
constexpr std::string_view columns =
    "id, project_id, name, job, timing, enabled, next_run, last_run, last_result, last_session";

base::Error json_error(std::string message) { return base::Error(StoreErrorKind::Conversion, std::move(message)); }

// How a value is named in a reading error.
std::string unexpected(const Json& v) {
    // The unsigned test comes before the signed one so that integers above the signed 64-bit
    // maximum are printed in full. Strings go through to_json_text, which keeps their quotes and
    // escapes in the message.
    if (v.is_null()) return "null";
    if (v.is_boolean()) return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    if (v.is_number_unsigned()) return fmt::format("integer `{}`", v.get<std::uint64_t>());
    if (v.is_number_integer()) return fmt::format("integer `{}`", v.get<std::int64_t>());
    if (v.is_number_float()) return fmt::format("floating point `{}`", v.get<double>());
    if (v.is_string()) return fmt::format("string {}", base::to_json_text(v));
    if (v.is_array()) return "sequence";
    return "map";
}

base::Error invalid_type(const Json& v, std::string_view expected) {
    return json_error(base::record_words::invalid_type(unexpected(v), expected));
}

// The fields of one variant, from the object form by name or from the array
// form by position after the tag.
class Fields {
public:
    // Values are kept by the position of their key in `keys`, and nullptr means not given. The
    // walk starts at element 1 of an array because element 0 is the tag. The object stores a
    // reference to the document and pointers into it, so the document must outlive it and stay
    // unchanged.
    Fields(const Json& doc, std::string_view variant, std::span<const std::string_view> keys)
        : m_doc(doc), m_variant(variant), m_keys(keys), m_values(keys.size(), nullptr) {
        // Keeping a pointer cannot fail, so neither can the walk.
        (void)base::walk_record(doc, keys,
                                [&](std::size_t i, const Json& value, std::size_t) -> base::Result<void> {
                                    m_values[i] = &value;
                                    return {};
                                },
                                {.first = 1, .skip_key = {}});
    }

    // Applies to the array form; a missing object field is caught by require instead. The tag is
    // not counted: ["daily", 9] gives 1 value where 2 are required and fails, while ["after", 5]
    // gives 1 of 2 with 1 required and passes.
    base::Result<void> check_length(std::size_t required) const {
        if (!m_doc.is_array()) return {};
        // Cannot wrap below zero, because find_tag has already refused an empty array.
        std::size_t given = m_doc.size() - 1;
        const std::size_t count = m_keys.size();
        if (given > count || given < required)
            return base::fail(json_error(base::record_words::invalid_length(
                given, fmt::format("{} with {} element{}", m_variant, count, count == 1 ? "" : "s"))));
        return {};
    }
    const Json* get(std::size_t index) const { return m_values[index]; }
    // A field given as JSON null counts as present here, so it is left to the caller's type check
    // to refuse it.
    base::Result<const Json*> require(std::size_t index) const {
        const Json* v = get(index);
        if (!v) return base::fail(json_error(base::record_words::missing_field(m_keys[index])));
        return v;
    }

private:
    const Json& m_doc;
    std::string_view m_variant;
    std::span<const std::string_view> m_keys;
    std::vector<const Json*> m_values;
};

// Separates a wrong value from a wrong type. With a maximum of 255, both 300 and -1 are reported
// as invalid values, while 1.5 or "9" is reported as an invalid type.
base::Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view type) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > max)
            return base::fail(json_error(base::record_words::invalid_value(fmt::format("integer `{}`", u), type)));
        return u;
    }
    if (v.is_number_integer())
        return base::fail(
            json_error(base::record_words::invalid_value(fmt::format("integer `{}`", v.get<std::int64_t>()), type)));
    return base::fail(invalid_type(v, type));
}

// The limit of 255 makes the narrowing cast lossless. It is no clock check: an hour of 99 passes
// here and is refused by validate_schedule or next_local_time.
base::Result<std::uint8_t> read_u8(const Json& v) {
    return static_cast<std::uint8_t>(QM_TRY(read_unsigned(v, 255, "u8")));
}

// The tag of an internally tagged record, in either form.
base::Result<std::string> find_tag(const Json& doc, const char* tag_key, std::string_view enum_name) {
    const Json* tag = nullptr;
    if (doc.is_object()) {
        auto it = doc.find(tag_key);
        if (it == doc.end()) return base::fail(json_error(base::record_words::missing_field(tag_key)));
        tag = &*it;
    } else if (doc.is_array()) {
        // An empty array has no tag; stopping here also keeps the access to element 0 in bounds.
        if (doc.empty()) return base::fail(json_error(base::record_words::invalid_length(0, enum_name)));
        tag = &doc[0];
    } else {
        return base::fail(invalid_type(doc, enum_name));
    }
    if (!tag->is_string()) return base::fail(invalid_type(*tag, "variant identifier"));
    return tag->get<std::string>();
}

// Parser failures are turned into Conversion errors, so callers see the same kind for malformed
// text as for a wrong field.
base::Result<base::JsonDocument> parse_document(std::string_view text) {
    // Repeated keys are looked for only among the record's own fields: inside
    // a value that the record skips they are no concern of it.
    auto doc = base::parse_json_document(text, {.max_depth = 128, .refuse_duplicate_keys = false});
    if (!doc) return base::fail(json_error(doc.error().message()));
    return std::move(*doc);
}

// Fails when one of `names` is given twice at the top level of the object,
// naming the second one's place as the JSON reader would.
base::Result<void> refuse_repeats(const base::JsonDocument& doc, std::initializer_list<std::string_view> names) {
    // The array form has no keys to repeat. Callers check the tag's name first and the variant's
    // own names once the tag is known, so a repeated key that the chosen variant does not use is
    // let through.
    if (!doc.value.is_object()) return {};
    for (std::size_t i = 0; i < doc.members.size(); ++i) {
        const auto& key = doc.members[i];
        if (std::find(names.begin(), names.end(), key.key) == names.end()) continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (doc.members[j].key != key.key) continue;
            const std::string_view before = doc.text.substr(0, key.key_begin);
            // Line and column count from 1. For a key starting at offset 11, just after the text's
            // first newline at offset 10, the line is 1 + 1 = 2 and the column is 11 - 11 + 1 = 1.
            const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
            const std::size_t line_start = before.rfind('\n');
            const std::size_t column = key.key_begin - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
            return base::fail(json_error(
                fmt::format("{} at line {} column {}", base::record_words::duplicate_field(key.key), line, column)));
        }
    }
    return {};
}

// A variant without fields accepts ["tests"] but not ["tests", 1]. Extra keys in the object form
// are ignored.
base::Result<void> unit_variant(const Json& doc, std::string_view name) {
    if (doc.is_array() && doc.size() > 1) return base::fail(invalid_type(doc, name));
    return {};
}

std::string two_digits(unsigned v) { return fmt::format("{:02}", v); }

// Values outside 1 to 7 are clamped to keep the index inside the table: 0 gives Monday and 9 gives
// Sunday. validate_schedule needs this because it names the day in the very message that refuses
// it.
std::string_view day_name(unsigned weekday) {
    static constexpr std::string_view names[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                 "Friday", "Saturday", "Sunday"};
    if (weekday < 1) return names[0];
    if (weekday > 7) return names[6];
    return names[weekday - 1];
}

// The instants that local times can be computed for; beyond them the year
// leaves four digits.
constexpr std::int64_t earliest_moment = -377'705'023'201'000;
// This is 26 hours before the year 10000 begins in UTC, so the starting moment is still in 9999 in
// zones well ahead of UTC. The days searched after it can still cross over, which next_local_time
// checks itself.
constexpr std::int64_t latest_moment = 253'402'207'200'000;

// OutOfRange keeps failures of the calendar arithmetic apart from the Invalid errors shown for bad
// user input.
base::Error time_error(std::string message) { return base::Error(StoreErrorKind::OutOfRange, std::move(message)); }

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1 to 12
    unsigned day;    // 1 to 31
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(CivilDate date) {
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before. 1970-01-01 becomes y = 1969, era = 4, yoe = 369, doy = 306 and
    // doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    // Integer division rounds toward zero, so negative years are shifted first to round down. Year
    // -1 gives -400 / 400 = -1, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March = 0 to February = 11, and (153 * m + 2) / 5 is the number of days
    // before month m. January is 10, giving 1532 / 5 = 306.
    const unsigned doy = (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
// Undoes days_from_civil step by step. Day 0 becomes 719468, so era = 4, doe = 135080, yoe = 369
// and doy = 306; then mp = 10 and day = 1, which is January of 369 + 1600 + 1 = 1970.
CivilDate civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    // The corrections take out the leap days that have passed, so that dividing by 365 gives the
    // right year even on the last day of a leap year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}
// 1 = Monday to 7 = Sunday; 1970-01-01 was a Thursday.
unsigned iso_weekday(std::int64_t days) { return static_cast<unsigned>(((days % 7 + 7) % 7 + 3) % 7 + 1); }

// Holds what mktime settled on, which may differ from the time asked for, so callers read the
// offset flag and weekday from here.
struct LocalTime {
    std::time_t at;
    int isdst;
    unsigned iso_weekday;  // of the local date it fell on
};

// A wall-clock time on a local date. The offset marked by `prefer_dst` is
// kept when it is valid for that time; otherwise the one valid offset is
// taken, or, in a gap that the clocks skip, the time moved on by the gap.
LocalTime resolve_local(CivilDate date, int hour, int minute, int second, int prefer_dst) {
    // Asks mktime for the time under one given offset and reports through `exact` whether that
    // offset really applies. The tm is rebuilt on each call because mktime changes it.
    auto attempt = [&](int isdst, bool& exact) {
        std::tm tm{};
        tm.tm_year = static_cast<int>(date.year - 1900);
        tm.tm_mon = static_cast<int>(date.month) - 1;
        tm.tm_mday = static_cast<int>(date.day);
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = isdst;
        const std::time_t t = std::mktime(&tm);
        // mktime rewrites the fields to the local time it chose: they stay
        // as asked only when that offset is valid for the time.
        exact = tm.tm_hour == hour && tm.tm_min == minute && tm.tm_sec == second &&
                tm.tm_mday == static_cast<int>(date.day) && tm.tm_isdst == isdst;
        // tm_wday counts Sunday as 0, while ISO weekdays count it as 7.
        return LocalTime{t, tm.tm_isdst, tm.tm_wday == 0 ? 7u : static_cast<unsigned>(tm.tm_wday)};
    };
    bool exact = false;
    // When the clocks go back, a time such as 01:30 occurs twice and both offsets are exact, so
    // the order of the attempts decides which one is used.
    LocalTime first = attempt(prefer_dst > 0 ? 1 : 0, exact);
    if (exact) return first;
    LocalTime other = attempt(prefer_dst > 0 ? 0 : 1, exact);
    if (exact) return other;
    // Reached when neither offset reproduces the time, as for 02:30 when the clocks jump from
    // 02:00 to 03:00; -1 leaves the choice of offset to mktime.
    return attempt(-1, exact);
}

// Whether the local clock keeps the offset `now` has from the day before it
// to nine days after it, so that every local time of the coming week has that
// offset. Spans found steady are remembered per thread and zone setting, as
// a tick or a list asks about many moments close together.
bool steady_week(std::time_t now, const std::tm& now_tm) {
    // The zone setting, offset and daylight flag all have to match before a remembered span is
    // used, since the same instant has another local time under a different TZ.
    struct Span {
        std::string zone;
        std::time_t from = 0;
        // An end before the start makes the initial span empty, so the first call cannot be
        // answered from it.
        std::time_t to = -1;
        long offset = 0;
        int isdst = 0;
    };
    thread_local Span known;
    constexpr std::time_t day = 86'400;
    const char* zone_setting = std::getenv("TZ");
    const std::string_view zone = zone_setting ? zone_setting : "";
    const std::time_t from = now - day;
    const std::time_t to = now + 9 * day;
    const bool same_clock = known.zone == zone && known.offset == now_tm.tm_gmtoff && known.isdst == now_tm.tm_isdst;
    if (same_clock && known.from <= from && to <= known.to) return true;
    auto keeps_offset = [&](std::time_t at) {
        std::tm tm{};
        return localtime_r(&at, &tm) && tm.tm_gmtoff == now_tm.tm_gmtoff && tm.tm_isdst == now_tm.tm_isdst;
    };
    if (!keeps_offset(from) || !keeps_offset(to)) return false;
    // Overlapping spans with the same clock are merged, which lets the remembered range grow as
    // time advances. A separate span replaces the old one, because the stretch between them has
    // not been looked at.
    if (same_clock && from <= known.to && known.from <= to) {
        known.from = std::min(known.from, from);
        known.to = std::max(known.to, to);
    } else {
        known = {std::string(zone), from, to, now_tm.tm_gmtoff, now_tm.tm_isdst};
    }
    return true;
}

// The first local time strictly after `after_ms` at hour:minute, on one of
// the eight days from today on, whose ISO weekday `fits`.
template <typename Fits>
base::Result<std::int64_t> next_local_time(std::int64_t after_ms, unsigned hour, unsigned minute, Fits fits) {
    // Checked here as well as in validate_schedule, because from_row accepts any hour and minute
    // that fit in 8 bits.
    if (hour > 23) return base::fail(time_error(fmt::format("hour {} is not a clock hour (0 to 23)", hour)));
    if (minute > 59) return base::fail(time_error(fmt::format("minute {} is not a clock minute (0 to 59)", minute)));
    // Whole seconds rounded down, so that a moment before 1970 keeps its
    // wall-clock second.
    const std::int64_t after_s = after_ms / 1000 - (after_ms % 1000 < 0 ? 1 : 0);
    const auto after = static_cast<std::time_t>(after_s);
    std::tm now_tm{};
    if (!localtime_r(&after, &now_tm)) return base::fail(time_error("the local time cannot be computed"));
    const CivilDate today{static_cast<std::int64_t>(now_tm.tm_year) + 1900, static_cast<unsigned>(now_tm.tm_mon) + 1,
                          static_cast<unsigned>(now_tm.tm_mday)};
    const std::int64_t today_days = days_from_civil(today);
    const bool steady = steady_week(after, now_tm);
    // Eight days are needed because today's time may have passed: on a Monday at 10:00, a weekly
    // run on Monday at 09:00 is found at i = 7.
    for (int i = 0; i <= 7; ++i) {
        const std::int64_t days = today_days + i;
        const CivilDate date = civil_from_days(days);
        if (date.year > 9999) return base::fail(time_error("the date lies beyond the year 9999"));
        if (steady) {
            // Treats the local clock time as if it were UTC and then removes the offset. For 09:00
            // at two hours ahead of UTC, 32400 - 7200 = 25200 seconds, which is 07:00 UTC.
            const std::int64_t at = days * 86'400 + hour * 3600 + minute * 60 - now_tm.tm_gmtoff;
            // The comparison is strict, so a daily 09:00 schedule started at exactly 09:00:00.000
            // gets tomorrow's run and not the same moment again.
            if (at * 1000 > after_ms && fits(iso_weekday(days))) return at * 1000;
            continue;
        }
        // The day i days on keeps today's clock time; its offset is the one
        // the schedule's time keeps when the clocks change that day.
        int day_dst = now_tm.tm_isdst;
        // Today uses the offset in force now. For a later day the offset is found by resolving the
        // current clock time on that date, with daylight time tried first.
        if (i > 0) day_dst = resolve_local(date, now_tm.tm_hour, now_tm.tm_min, now_tm.tm_sec, 1).isdst;
        const LocalTime candidate = resolve_local(date, static_cast<int>(hour), static_cast<int>(minute), 0, day_dst);
        const std::int64_t ms = static_cast<std::int64_t>(candidate.at) * 1000;
        if (ms <= after_ms) continue;
        // Uses the weekday of the date the candidate landed on, since a skipped hour around
        // midnight can move it away from `date`.
        if (fits(candidate.iso_weekday)) return ms;
    }
    // Reached when `fits` accepts none of the days, for example for a stored weekly schedule whose
    // weekday is 0 or 9.
    return base::fail(StoreErrorKind::Invalid, "no day in the next week fits");
}

}  // namespace

// Gives the first run after `after_ms`. Minute intervals are added to that moment and take no
// account of the local clock; the daily, weekday and weekly timings look for a wall-clock time.
// The range check comes first so that the date arithmetic works on bounded values.
base::Result<std::int64_t> next_schedule_run(const When& when, std::int64_t after_ms) {
    if (after_ms < earliest_moment || after_ms > latest_moment)
        return base::fail(time_error(fmt::format("{} ms lies outside the times that can be represented", after_ms)));
    if (is_event_timing(when)) return waits_for_event;
    // Widened before multiplying, because the 32-bit product would wrap from 71583 minutes on. An
    // interval of 15 minutes adds 900'000 ms.
    if (auto* m = std::get_if<EveryMinutes>(&when)) return after_ms + static_cast<std::int64_t>(m->minutes) * 60'000;
    if (auto* d = std::get_if<Daily>(&when))
        return next_local_time(after_ms, d->hour, d->minute, [](unsigned) { return true; });
    if (auto* d = std::get_if<Weekdays>(&when))
        return next_local_time(after_ms, d->hour, d->minute, [](unsigned day) { return day <= 5; });
    // Weekly is what remains after the branches above. A new timing needs a branch of its own, or
    // std::get throws here.
    const auto& w = std::get<Weekly>(when);
    return next_local_time(after_ms, w.hour, w.minute, [&](unsigned day) { return day == w.weekday; });
}

namespace {

auto read_schedule = [](const Row& row) { return Schedule::from_row(row); };

// `where` is pasted into the SQL, so it must be a fixed clause from this code; the variable part
// is bound through `param` as ?1.
base::Result<std::vector<Schedule>> list(const StoreHandle& store, std::string_view where, std::int64_t param) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::vector<Schedule>> {
        return conn.query_list(fmt::format("SELECT {} FROM schedules {}", columns, where), read_schedule, param);
    });
}

// Validates before it writes, so both texts stay untouched on failure. Adding and updating share
// it and therefore store names and JSON in the same form.
base::Result<std::string> validate_and_write(std::string_view name, const Job& job, const When& when,
                                             std::string& job_text, std::string& when_text) {
    std::string trimmed = QM_TRY(validate_schedule(name, job, when));
    job_text = job_to_json(job);
    when_text = when_to_json(when);
    return trimmed;
}

}  // namespace

// Timings listed here have no clock time: next_schedule_run gives them waits_for_event, and
// waiting_schedules keeps just these. A new event timing has to be added here to be picked up.
bool is_event_timing(const When& when) {
    return std::holds_alternative<FilesChange>(when) || std::holds_alternative<OnCommit>(when) ||
           std::holds_alternative<OnPullRequest>(when) || std::holds_alternative<OnChecksFail>(when) ||
           std::holds_alternative<AfterSchedule>(when);
}

// Writes the object form that job_from_json reads, so tags and field names must be changed in both
// together.
std::string job_to_json(const Job& job) {
    Json out = Json::object();
    if (auto* agent = std::get_if<AgentJob>(&job)) {
        out["kind"] = "agent";
        out["prompt"] = agent->prompt;
    } else {
        out["kind"] = "tests";
    }
    return base::to_json_text(out);
}

// Writes the object form, with the tag under "when" and the fields beside it. The names must match
// those in when_from_json, as rows already stored depend on them.
std::string when_to_json(const When& when) {
    Json out = Json::object();
    std::visit(
        [&](const auto& w) {
            using T = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<T, EveryMinutes>) {
                out["when"] = "minutes";
                out["minutes"] = w.minutes;
            } else if constexpr (std::is_same_v<T, Daily> || std::is_same_v<T, Weekdays>) {
                out["when"] = std::is_same_v<T, Daily> ? "daily" : "weekdays";
                out["hour"] = w.hour;
                out["minute"] = w.minute;
            } else if constexpr (std::is_same_v<T, Weekly>) {
                out["when"] = "weekly";
                out["weekday"] = w.weekday;
                out["hour"] = w.hour;
                out["minute"] = w.minute;
            } else if constexpr (std::is_same_v<T, FilesChange>) {
                out["when"] = "files_change";
                // Left out when there is no pattern; reading a missing pattern gives back the same
                // empty optional.
                if (w.pattern) out["pattern"] = *w.pattern;
            } else if constexpr (std::is_same_v<T, OnCommit>) {
                out["when"] = "commit";
            } else if constexpr (std::is_same_v<T, OnPullRequest>) {
                out["when"] = "pull_request";
            } else if constexpr (std::is_same_v<T, OnChecksFail>) {
                out["when"] = "checks_fail";
            } else {
                // Takes whichever type the branches above leave over, so a new timing needs its
                // own branch before this one.
                out["when"] = "after";
                out["schedule"] = w.schedule;
                out["on_failure"] = w.on_failure;
            }
        },
        when);
    return base::to_json_text(out);
}

// Accepts both {"kind":"agent","prompt":"x"} and ["agent","x"]. The tag is read first because it
// decides which fields to look for and which repeated keys matter.
base::Result<Job> job_from_json(std::string_view text) {
    base::JsonDocument document = QM_TRY(parse_document(text));
    const Json& doc = document.value;
    QM_TRY(refuse_repeats(document, {"kind"}));
    std::string tag = QM_TRY(find_tag(doc, "kind", "internally tagged enum Job"));
    if (tag == "agent") {
        QM_TRY(refuse_repeats(document, {"prompt"}));
        static constexpr std::string_view keys[] = {"prompt"};
        Fields fields(doc, "struct variant Job::Agent", keys);
        QM_TRY(fields.check_length(1));
        const Json* prompt = QM_TRY(fields.require(0));
        if (!prompt->is_string()) return base::fail(invalid_type(*prompt, "a string"));
        return Job(AgentJob{prompt->get<std::string>()});
    }
    if (tag == "tests") {
        QM_TRY(unit_variant(doc, "unit variant Job::Tests"));
        return Job(TestsJob{});
    }
    return base::fail(json_error(base::record_words::unknown_variant(tag, "`agent` or `tests`")));
}

// Checks types and integer widths but not clock ranges, so 5 minutes or hour 99 can be read here
// even though validate_schedule would refuse to save them. As with jobs, each variant reads either
// the object form or an array with the tag first.
base::Result<When> when_from_json(std::string_view text) {
    base::JsonDocument document = QM_TRY(parse_document(text));
    const Json& doc = document.value;
    QM_TRY(refuse_repeats(document, {"when"}));
    std::string tag = QM_TRY(find_tag(doc, "when", "internally tagged enum When"));
    if (tag == "minutes") {
        QM_TRY(refuse_repeats(document, {"minutes"}));
        static constexpr std::string_view keys[] = {"minutes"};
        Fields f(doc, "struct variant When::Minutes", keys);
        QM_TRY(f.check_length(1));
        // The limit is the largest 32-bit unsigned value, so the cast on the next line loses
        // nothing.
        auto minutes = QM_TRY(read_unsigned(*QM_TRY(f.require(0)), 4294967295u, "u32"));
        return When(EveryMinutes{static_cast<std::uint32_t>(minutes)});
    }
    if (tag == "daily" || tag == "weekdays") {
        QM_TRY(refuse_repeats(document, {"hour", "minute"}));
        static constexpr std::string_view keys[] = {"hour", "minute"};
        Fields f(doc, tag == "daily" ? "struct variant When::Daily" : "struct variant When::Weekdays", keys);
        QM_TRY(f.check_length(2));
        std::uint8_t hour = QM_TRY(read_u8(*QM_TRY(f.require(0))));
        std::uint8_t minute = QM_TRY(read_u8(*QM_TRY(f.require(1))));
        if (tag == "daily") return When(Daily{hour, minute});
        return When(Weekdays{hour, minute});
    }
    if (tag == "weekly") {
        QM_TRY(refuse_repeats(document, {"weekday", "hour", "minute"}));
        static constexpr std::string_view keys[] = {"weekday", "hour", "minute"};
        Fields f(doc, "struct variant When::Weekly", keys);
        QM_TRY(f.check_length(3));
        std::uint8_t weekday = QM_TRY(read_u8(*QM_TRY(f.require(0))));
        std::uint8_t hour = QM_TRY(read_u8(*QM_TRY(f.require(1))));
        std::uint8_t minute = QM_TRY(read_u8(*QM_TRY(f.require(2))));
        return When(Weekly{weekday, hour, minute});
    }
    if (tag == "files_change") {
        QM_TRY(refuse_repeats(document, {"pattern"}));
        static constexpr std::string_view keys[] = {"pattern"};
        Fields f(doc, "struct variant When::FilesChange", keys);
        // Nothing is required: ["files_change"] is complete, and a pattern that is missing or null
        // means none.
        QM_TRY(f.check_length(0));
        FilesChange change;
        if (const Json* pattern = f.get(0); pattern && !pattern->is_null()) {
            if (!pattern->is_string()) return base::fail(invalid_type(*pattern, "a string"));
            change.pattern = pattern->get<std::string>();
        }
        return When(change);
    }
    if (tag == "commit") {
        QM_TRY(unit_variant(doc, "unit variant When::Commit"));
        return When(OnCommit{});
    }
    if (tag == "pull_request") {
        QM_TRY(unit_variant(doc, "unit variant When::PullRequest"));
        return When(OnPullRequest{});
    }
    if (tag == "checks_fail") {
        QM_TRY(unit_variant(doc, "unit variant When::ChecksFail"));
        return When(OnChecksFail{});
    }
    if (tag == "after") {
        QM_TRY(refuse_repeats(document, {"schedule", "on_failure"}));
        static constexpr std::string_view keys[] = {"schedule", "on_failure"};
        Fields f(doc, "struct variant When::After", keys);
        QM_TRY(f.check_length(1));
        const Json* schedule = QM_TRY(f.require(0));
        std::int64_t id = 0;
        if (schedule->is_number_unsigned()) {
            auto u = schedule->get<std::uint64_t>();
            // Ids are signed, so an unsigned number above the signed 64-bit maximum is refused
            // before the cast could turn it negative.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return base::fail(json_error(base::record_words::invalid_value(fmt::format("integer `{}`", u), "i64")));
            id = static_cast<std::int64_t>(u);
        } else if (schedule->is_number_integer()) {
            id = schedule->get<std::int64_t>();
        } else {
            return base::fail(invalid_type(*schedule, "i64"));
        }
        bool on_failure = false;
        // May be missing, which means false. Unlike a pattern, an explicit null is refused,
        // because it is not a boolean.
        if (const Json* flag = f.get(1)) {
            if (!flag->is_boolean()) return base::fail(invalid_type(*flag, "a boolean"));
            on_failure = flag->get<bool>();
        }
        return When(AfterSchedule{id, on_failure});
    }
    return base::fail(json_error(base::record_words::unknown_variant(tag,
                                                                     "one of `minutes`, `daily`, `weekdays`, `weekly`, "
                                                                     "`files_change`, `commit`, `pull_request`, "
                                                                     "`checks_fail`, `after`")));
}

// Returns the trimmed name, which is what gets stored. A prompt of nothing but spaces is refused,
// but an accepted prompt is not trimmed.
base::Result<std::string> validate_schedule(std::string_view name, const Job& job, const When& when) {
    std::string_view trimmed = base::trim_unicode_space(name);
    if (trimmed.empty()) return base::fail(StoreErrorKind::Invalid, "Give the schedule a name.");
    if (auto* agent = std::get_if<AgentJob>(&job); agent && base::trim_unicode_space(agent->prompt).empty())
        return base::fail(StoreErrorKind::Invalid, "Say what the agent should do.");
    // Set only when the timing is out of range, so a filled label is itself the sign of failure.
    // Five minutes gives "Every 5 minutes is not a time a schedule can run at"; 15 is the shortest
    // interval accepted.
    std::optional<std::string> label;
    if (auto* m = std::get_if<EveryMinutes>(&when)) {
        if (m->minutes < 15) label = fmt::format("Every {} minutes", m->minutes);
    } else if (auto* d = std::get_if<Daily>(&when)) {
        if (d->hour > 23 || d->minute > 59) label = "Every day at " + two_digits(d->hour) + ":" + two_digits(d->minute);
    } else if (auto* d = std::get_if<Weekdays>(&when)) {
        if (d->hour > 23 || d->minute > 59) label = "Weekdays at " + two_digits(d->hour) + ":" + two_digits(d->minute);
    } else if (auto* w = std::get_if<Weekly>(&when)) {
        if (w->weekday < 1 || w->weekday > 7 || w->hour > 23 || w->minute > 59)
            label = fmt::format("Every {} at {}:{}", day_name(w->weekday), two_digits(w->hour), two_digits(w->minute));
    }
    if (label) return base::fail(StoreErrorKind::Invalid, *label + " is not a time a schedule can run at");
    return std::string(trimmed);
}

// Parses the stored texts without running validate_schedule. A malformed job or timing fails the
// whole row, and the parser's own error is attached as the cause so that a log line can show it.
base::Result<Schedule> Schedule::from_row(const Row& row) {
    Schedule s;
    std::string job_text = QM_TRY(row.text("job"));
    std::string timing_text = QM_TRY(row.text("timing"));
    s.id = QM_TRY(row.i64("id"));
    s.project_id = QM_TRY(row.i64("project_id"));
    s.name = QM_TRY(row.text("name"));
    auto job = job_from_json(job_text);
    if (!job)
        return base::fail(base::Error(StoreErrorKind::Conversion, "Conversion error from type Text at index: 0")
                              .with_cause(job.error()));
    s.job = std::move(*job);
    auto timing = when_from_json(timing_text);
    if (!timing)
        return base::fail(base::Error(StoreErrorKind::Conversion, "Conversion error from type Text at index: 0")
                              .with_cause(timing.error()));
    s.timing = std::move(*timing);
    s.enabled = QM_TRY(row.flag("enabled"));
    s.next_run = QM_TRY(row.i64("next_run"));
    s.last_run = QM_TRY(row.opt_i64("last_run"));
    s.last_result = QM_TRY(row.opt_text("last_result"));
    s.last_session = QM_TRY(row.opt_i64("last_session"));
    return s;
}

// Saves an enabled schedule and returns it as read back from the database, so the caller sees the
// stored form with the trimmed name and new id.
base::Result<Schedule> add_schedule(const StoreHandle& store, std::int64_t project_id, std::string_view name,
                                    const Job& job, const When& when) {
    std::string job_text, when_text;
    std::string trimmed = QM_TRY(validate_and_write(name, job, when, job_text, when_text));
    // Read once, so created_at and the base of next_run are the same instant.
    const std::int64_t now = store.now_ms();
    std::int64_t id = 0;
    {
        auto conn = store.lock_conn();
        std::int64_t next = QM_TRY(next_schedule_run(when, now));
        QM_TRY(
            conn->execute("INSERT INTO schedules (project_id, name, job, timing, enabled, next_run, created_at) "
                          "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6)",
                          project_id, trimmed, job_text, when_text, next, now));
        // Read while the connection is still held, so another insert cannot change the last row id
        // in between. The block then ends and releases the connection before get_schedule starts
        // its own read.
        id = conn->last_insert_rowid();
    }
    auto stored = QM_TRY(get_schedule(store, id));
    if (!stored) return base::fail(StoreErrorKind::Invalid, "the schedule vanished");
    return std::move(*stored);
}

// Computes next_run afresh from the present moment even if just the name changed, so saving an
// every-60-minutes schedule restarts its full wait. The last run, its result and its session are
// left alone.
base::Result<Schedule> update_schedule(const StoreHandle& store, std::int64_t id, std::string_view name, const Job& job,
                                       const When& when, bool enabled) {
    std::string job_text, when_text;
    std::string trimmed = QM_TRY(validate_and_write(name, job, when, job_text, when_text));
    {
        auto conn = store.lock_conn();
        std::int64_t next = QM_TRY(next_schedule_run(when, store.now_ms()));
        QM_TRY(conn->execute(
            "UPDATE schedules SET name = ?2, job = ?3, timing = ?4, enabled = ?5, next_run = ?6 WHERE id = ?1", id,
            trimmed, job_text, when_text, enabled, next));
    }
    auto stored = QM_TRY(get_schedule(store, id));
    // An UPDATE that matches no row is not an error in SQL, so an unknown id shows up here when
    // the row is read back.
    if (!stored) return base::fail(StoreErrorKind::Invalid, "no such schedule");
    return std::move(*stored);
}

base::Result<void> delete_schedule(const StoreHandle& store, std::int64_t id) {
    // The database hands a freed highest id to the next new row, so a
    // follower left waiting would fire after an unrelated schedule.
    auto conn = store.lock_conn();
    // Disabling the followers and deleting the row share one transaction, so a failure in between
    // leaves neither half done.
    return in_transaction(*conn, [&](Connection& c) -> base::Result<void> {
        // The followed id sits inside the timing's JSON, so the other schedules are loaded and
        // parsed instead of being matched in SQL.
        auto timings = QM_TRY(c.query_list(
            "SELECT id, timing FROM schedules WHERE id != ?1",
            [](const Row& row) -> base::Result<std::pair<std::int64_t, std::string>> {
                const std::int64_t row_id = QM_TRY(row.i64("id"));
                std::string timing = QM_TRY(row.text("timing"));
                return std::pair{row_id, std::move(timing)};
            },
            id));
        for (const auto& [other, text] : timings) {
            auto timing = when_from_json(text);
            // A timing that cannot be parsed is treated as no follower, so one bad row does not
            // block the deletion.
            auto* after = timing ? std::get_if<AfterSchedule>(&*timing) : nullptr;
            if (!after || after->schedule != id) continue;
            QM_TRY(c.execute("UPDATE schedules SET enabled = 0, last_result = ?2 WHERE id = ?1", other,
                             "The schedule it followed was deleted."));
        }
        QM_TRY(c.execute("DELETE FROM schedules WHERE id = ?1", id));
        return {};
    });
}

base::Result<std::optional<Schedule>> get_schedule(const StoreHandle& store, std::int64_t id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<Schedule>> {
        return conn.query_row(fmt::format("SELECT {} FROM schedules WHERE id = ?1", columns), read_schedule, id);
    });
}

// last_session holds one session per schedule, so a session from an earlier run is no longer found
// once a newer run has started.
base::Result<std::optional<Schedule>> schedule_of_session(const StoreHandle& store, std::int64_t session_id) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::optional<Schedule>> {
        return conn.query_row(fmt::format("SELECT {} FROM schedules WHERE last_session = ?1", columns), read_schedule,
                              session_id);
    });
}

base::Result<std::vector<Schedule>> schedules_of_project(const StoreHandle& store, std::int64_t project_id) {
    return list(store, "WHERE project_id = ?1 ORDER BY name, id", project_id);
}

// Returns the enabled schedules whose time has come, longest overdue first. It steps through the
// rows by hand so that an unreadable schedule is logged and skipped without holding up the rest.
base::Result<std::vector<Schedule>> due_schedules(const StoreHandle& store, std::int64_t now) {
    return store.with_reader([&](Connection& conn) -> base::Result<std::vector<Schedule>> {
        auto stmt = QM_TRY(conn.prepare(
            fmt::format("SELECT {} FROM schedules WHERE enabled = 1 AND next_run <= ?1 ORDER BY next_run", columns)));
        QM_TRY(stmt.bind(now));
        std::vector<Schedule> out;
        while (true) {
            auto more = stmt.step();
            if (!more) {
                // The rows read so far still run; the tick asks again soon.
                STORE_LOG_WARN(log_target::schedules, "a schedule cannot be read: {}", more.error().with_causes());
                // A failed step ends the loop, as the statement cannot be relied on to go on; a
                // row that fails to parse further down is merely passed over.
                break;
            }
            if (!*more) break;
            auto schedule = Schedule::from_row(stmt.row());
            if (!schedule) {
                STORE_LOG_WARN(log_target::schedules, "a schedule cannot be read: {}", schedule.error().with_causes());
                continue;
            }
            out.push_back(std::move(*schedule));
        }
        return out;
    });
}

// The query selects on the marker in next_run, and the timing is then checked as well, so a clock
// schedule that happens to hold the marker value is not taken for one waiting on an event.
base::Result<std::vector<Schedule>> waiting_schedules(const StoreHandle& store) {
    auto all = QM_TRY(list(store, "WHERE enabled = 1 AND next_run = ?1", waits_for_event));
    std::erase_if(all, [](const Schedule& s) { return !is_event_timing(s.timing); });
    return all;
}

// last_run is the moment a run started, so `time` is compared with starts and not with ends. Runs
// still in progress are left out by their marker text.
base::Result<std::vector<Schedule>> finished_schedules_since(const StoreHandle& store, std::int64_t time) {
    return list(
        store,
        "WHERE last_run > ?1 AND last_result IS NOT NULL AND last_result != 'Running\u2026' ORDER BY last_run DESC",
        time);
}

// Records the start and moves next_run on in the same UPDATE, so the schedule is not due again for
// the same moment. The next run counts from `start_ms`, which makes minute intervals run from
// start to start.
base::Result<void> start_schedule_run(const StoreHandle& store, std::int64_t id, std::int64_t start_ms) {
    auto schedule = QM_TRY(get_schedule(store, id));
    if (!schedule) return base::fail(StoreErrorKind::Invalid, "no such schedule");
    auto conn = store.lock_conn();
    std::int64_t next = QM_TRY(next_schedule_run(schedule->timing, start_ms));
    // Clearing last_session keeps the previous run's session from being matched to this one. The
    // marker must stay identical to the text in finished_schedules_since and
    // stop_interrupted_runs.
    QM_TRY(
        conn->execute("UPDATE schedules SET last_run = ?2, next_run = ?3, last_result = 'Running\u2026', last_session "
                      "= NULL WHERE id = ?1",
                      id, start_ms, next));
    return {};
}

// Replaces the running marker with the outcome. A missing session id keeps the one already stored,
// because COALESCE falls back to the column's old value.
base::Result<void> set_schedule_result(const StoreHandle& store, std::int64_t id, const std::string& result,
                                       std::optional<std::int64_t> session_id) {
    return store.execute(
        "UPDATE schedules SET last_result = ?2, last_session = COALESCE(?3, last_session) WHERE id = ?1", id, result,
        session_id);
}

// Matches rows by the marker alone and cannot tell a leftover run from a live one, so it belongs
// before the first run is started.
base::Result<void> stop_interrupted_runs(const StoreHandle& store) {
    return store.execute("UPDATE schedules SET last_result = ?1 WHERE last_result = 'Running\u2026'",
                         "Stopped when Quillmarch closed.");
}

}  // namespace store
