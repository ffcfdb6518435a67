/*
 * Tests how schedules are saved, checked and run, from plain functions up to a store on disk. The
 * record tests turn timings and jobs into JSON and back and compare error texts word for word. The
 * SchedulesTest cases share a store with one project and a clock the test moves by hand, and
 * follow schedules through adding, due lists, runs, results and deletion. The last test sets the
 * process time zone for each case and compares next runs with fixed millisecond values. Store
 * calls return a value or an error, and lookups put an optional inside that, hence the double
 * dereferences.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "runtime/test_app.h"
#include "store/schedules.h"
#include "store/tests/support.h"

namespace store {
namespace {

using testing::TempDir;

// The strings are compared byte for byte, so spacing, escaping and key order are all part of the
// saved form: the kind or when tag comes first, then the fields.
TEST(ScheduleRecords, write_compact_json_in_a_fixed_key_order) {
    EXPECT_EQ(job_to_json(AgentJob{"run \"it\""}), "{\"kind\":\"agent\",\"prompt\":\"run \\\"it\\\"\"}");
    EXPECT_EQ(job_to_json(TestsJob{}), "{\"kind\":\"tests\"}");
    EXPECT_EQ(when_to_json(Weekly{3, 9, 30}), "{\"when\":\"weekly\",\"weekday\":3,\"hour\":9,\"minute\":30}");
    // An absent pattern leaves its key out instead of writing null, although the reader accepts
    // null as well.
    EXPECT_EQ(when_to_json(FilesChange{}), "{\"when\":\"files_change\"}");
    EXPECT_EQ(when_to_json(FilesChange{"*.rs"}), "{\"when\":\"files_change\",\"pattern\":\"*.rs\"}");
    EXPECT_EQ(when_to_json(AfterSchedule{-4, false}), "{\"when\":\"after\",\"schedule\":-4,\"on_failure\":false}");
    // One value for each of the nine timings the reader knows. A new timing needs an entry here,
    // or nothing checks that its written form reads back equal.
    const When all[] = {EveryMinutes{15}, Daily{1, 2},     Weekdays{3, 4}, Weekly{7, 5, 6},       FilesChange{"x"},
                        OnCommit{},       OnPullRequest{}, OnChecksFail{}, AfterSchedule{9, true}};
    for (const auto& when : all) EXPECT_EQ(when_from_json(when_to_json(when)).value(), when) << when_to_json(when);
}

// Lenient in form means that keys may come in any order, unknown keys are skipped, and an array
// may hold the tag followed by the fields in order. Strict in content means that a field must be
// present and fit its integer type.
TEST(ScheduleRecords, read_leniently_in_form_and_strictly_in_content) {
    struct Case {
        const char* text;
        // Set when the text must read; otherwise error holds the complete message.
        std::optional<When> when;
        const char* error;
    };
    // Reading checks the integer type and not the calendar: hour 99 fits a u8 and is read, while
    // 300 does not fit and fails. Rejecting hour 99 is left to validate_schedule. A missing
    // on_failure reads as false, which is why the array with after and 5 is long enough, but daily
    // with one value after its tag is reported as length 1 of 2.
    const Case cases[] = {
        {"{\"hour\":7,\"when\":\"daily\",\"minute\":5,\"extra\":[1]}", Daily{7, 5}, nullptr},
        {"{\"when\":\"after\",\"schedule\":3}", AfterSchedule{3, false}, nullptr},
        {"{\"when\":\"files_change\",\"pattern\":null}", FilesChange{}, nullptr},
        {"[\"weekly\",1,2,3]", Weekly{1, 2, 3}, nullptr},
        {"[\"after\",5]", AfterSchedule{5, false}, nullptr},
        {"{\"when\":\"daily\",\"hour\":99,\"minute\":0}", Daily{99, 0}, nullptr},
        {"{\"hour\":7}", std::nullopt, "missing field `when`"},
        {"{\"when\":\"daily\",\"hour\":7}", std::nullopt, "missing field `minute`"},
        {"{\"when\":\"daily\",\"hour\":300,\"minute\":0}", std::nullopt, "invalid value: integer `300`, expected u8"},
        {"{\"when\":\"minutes\",\"minutes\":-1}", std::nullopt, "invalid value: integer `-1`, expected u32"},
        {"{\"when\":\"hourly\"}", std::nullopt,
         "unknown variant `hourly`, expected one of `minutes`, `daily`, `weekdays`, `weekly`, `files_change`, "
         "`commit`, `pull_request`, "
         "`checks_fail`, `after`"},
        {"[\"daily\",1]", std::nullopt, "invalid length 1, expected struct variant When::Daily with 2 elements"},
        {"5", std::nullopt, "invalid type: integer `5`, expected internally tagged enum When"},
    };
    for (const auto& c : cases) {
        auto read = when_from_json(c.text);
        if (c.when) {
            ASSERT_TRUE(read) << c.text << ": " << read.error().message();
            EXPECT_EQ(*read, *c.when) << c.text;
        } else {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error().message(), c.error) << c.text;
        }
    }
    // White space may follow the object, nothing else.
    EXPECT_EQ(when_from_json(" {\"when\" : \"commit\"}\n\t").value(), When(OnCommit{}));
    // A second value or stray text after the object fails the whole read, even though the object
    // itself is complete.
    EXPECT_FALSE(when_from_json("{\"when\":\"commit\"} x"));
    EXPECT_FALSE(job_from_json("{\"kind\":\"tests\"}{}"));
    auto twice = when_from_json("{\"when\":\"minutes\",\"minutes\":20,\"minutes\":30}");
    ASSERT_FALSE(twice);
    // Searching backwards from position 0 tests for a prefix. The position in the text follows the
    // field name and is left out of this comparison.
    EXPECT_EQ(twice.error().message().rfind("duplicate field `minutes`", 0), 0u);
    EXPECT_EQ(job_from_json("{\"prompt\":\"p\",\"kind\":\"agent\"}").value(), Job(AgentJob{"p"}));
    EXPECT_EQ(job_from_json("{\"kind\":\"nap\"}").error().message(),
              "unknown variant `nap`, expected `agent` or `tests`");
    EXPECT_EQ(job_from_json("{\"kind\":\"agent\"}").error().message(), "missing field `prompt`");
}

// A repeated key is an error only if the chosen variant has that field. Repeats inside a skipped
// value, or of a key that belongs to another variant, such as hour in a minutes timing, are
// ignored with the rest of the unknown keys.
TEST(ScheduleRecords, only_the_records_own_fields_may_not_repeat) {
    struct Case {
        const char* text;
        // Empty when the text reads.
        const char* error;
    };
    const Case timings[] = {
        {R"({"when":"daily","hour":7,"minute":5,"note":{"a":1,"a":2}})", ""},
        {R"({"when":"daily","hour":7,"minute":5,"x":[{"hour":1,"hour":2}],"x":0})", ""},
        {R"({"when":"minutes","minutes":20,"hour":1,"hour":2})", ""},
        {R"({"when":"daily","hour":7,"minute":5,"minute":6})", "duplicate field `minute` at line 1 column 37"},
        {"{\"when\":\"after\",\"schedule\":1,\n \"schedule\":2}", "duplicate field `schedule` at line 2 column 2"},
        {R"({"when":"commit","when":"commit"})", "duplicate field `when` at line 1 column 18"},
    };
    for (const auto& c : timings) {
        auto read = when_from_json(c.text);
        if (*c.error == 0) {
            EXPECT_TRUE(read) << c.text << ": " << read.error().message();
        } else {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error().message(), c.error) << c.text;
        }
    }
    EXPECT_EQ(job_from_json(R"({"kind":"agent","prompt":"p","skip":{"k":1,"k":2}})").value(), Job(AgentJob{"p"}));
    // A tests job has no prompt, so here the repeated prompt counts as an unknown key; the agent
    // job below refuses the same repeat.
    EXPECT_EQ(job_from_json(R"({"kind":"tests","prompt":"a","prompt":"b"})").value(), Job(TestsJob{}));
    EXPECT_EQ(job_from_json(R"({"kind":"agent","prompt":"a","prompt":"b"})").error().message(),
              "duplicate field `prompt` at line 1 column 30");
}

// The name is checked before the job: the first case has an empty prompt too, yet the message is
// about the name.
TEST(ScheduleRecords, validation_messages) {
    struct Case {
        const char* name;
        Job job;
        When when;
        const char* error;
    };
    // Fifteen minutes is the shortest interval accepted here and 14 is refused. The message shows
    // the bad time as given, padded to two digits, as in 07:60. A weekday outside 1 to 7 is named
    // after the nearest valid day, so 8 reads as Sunday and 0 as Monday, though both are refused.
    const Case cases[] = {
        {"   ", AgentJob{""}, EveryMinutes{15}, "Give the schedule a name."},
        {"n", AgentJob{"\n\n"}, EveryMinutes{15}, "Say what the agent should do."},
        {"n", AgentJob{"go"}, EveryMinutes{14}, "Every 14 minutes is not a time a schedule can run at"},
        {"n", AgentJob{"go"}, EveryMinutes{0}, "Every 0 minutes is not a time a schedule can run at"},
        {"n", TestsJob{}, Daily{24, 0}, "Every day at 24:00 is not a time a schedule can run at"},
        {"n", TestsJob{}, Weekdays{7, 60}, "Weekdays at 07:60 is not a time a schedule can run at"},
        {"n", TestsJob{}, Weekly{8, 9, 0}, "Every Sunday at 09:00 is not a time a schedule can run at"},
        {"n", TestsJob{}, Weekly{0, 9, 0}, "Every Monday at 09:00 is not a time a schedule can run at"},
    };
    for (const auto& c : cases) {
        auto r = validate_schedule(c.name, c.job, c.when);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // On success the result is the trimmed name, which is what a caller should store.
    EXPECT_EQ(validate_schedule("  nightly \t", TestsJob{}, EveryMinutes{15}).value(), "nightly");
    EXPECT_TRUE(validate_schedule("n", AgentJob{"go"}, Daily{23, 59}));
    EXPECT_TRUE(validate_schedule("n", AgentJob{"go"}, OnCommit{}));
}

// The store takes its time from the app's clock, so advance_clock moves store.now_ms(). The
// directory and the app are declared before the store because its initialiser uses both;
// reordering the members would read them before they exist.
struct SchedulesTest : ::testing::Test {
    TempDir dir;
    runtime::TestApp app;
    StoreHandle store = testing::open_store(dir.path(), app.shared_clock());
    void SetUp() override {
        testing::exec(store,
                      "INSERT INTO projects (id, name, path, created_at, last_opened_at) VALUES (1, 'a', '/a', 0, 0)");
    }
    // Adds to project 1, the row made in SetUp. ASSERT macros return without a value and cannot be
    // used in a function that returns one, so a failure is recorded with EXPECT and the test goes
    // on with an empty Schedule.
    Schedule add(const char* name, When when, Job job = TestsJob{}) {
        auto s = add_schedule(store, 1, name, job, when);
        EXPECT_TRUE(s) << (s ? "" : s.error().message());
        return s ? *s : Schedule{};
    }
};

TEST_F(SchedulesTest, adding_trims_and_enables) {
    Schedule s = add("  tidy  ", EveryMinutes{30});
    EXPECT_EQ(s.name, "tidy");
    EXPECT_TRUE(s.enabled);
    EXPECT_GT(s.next_run, 0);
    EXPECT_EQ(s.last_result, std::nullopt);
    auto refused = add_schedule(store, 1, " ", TestsJob{}, EveryMinutes{30});
    EXPECT_EQ(refused.error().message(), "Give the schedule a name.");
    // The refused add must leave no row behind, so the count is still that of the first one.
    EXPECT_EQ(testing::query_int(store, "SELECT count(*) FROM schedules"), 1);
}

// The clock stands still between calls, which allows exact comparisons instead of ranges.
TEST_F(SchedulesTest, the_next_run_counts_from_the_store_clock) {
    using namespace std::chrono_literals;
    const std::int64_t start = store.now_ms();
    Schedule s = add("tidy", EveryMinutes{30});
    EXPECT_EQ(s.next_run, start + 30 * 60'000);
    EXPECT_TRUE(due_schedules(store, store.now_ms())->empty());

    // Now the time equals next_run exactly, and a schedule is due at that moment, not first a
    // millisecond later.
    app.advance_clock(30min);
    auto due = due_schedules(store, store.now_ms());
    ASSERT_EQ(due->size(), 1u);
    EXPECT_EQ(due->at(0).id, s.id);

    // Editing it counts again from the moment of the edit.
    app.advance_clock(5min);
    auto edited = update_schedule(store, s.id, "tidy", TestsJob{}, EveryMinutes{60}, true);
    ASSERT_TRUE(edited) << edited.error().message();
    // The edit happens 35 minutes after the start and the new interval is 60 minutes, so the next
    // run is at 95. Counting from the old next run would have given 90.
    EXPECT_EQ(edited->next_run, start + 95 * 60'000);
}

TEST_F(SchedulesTest, event_timings_wait_and_are_never_due) {
    Schedule commit = add("on commit", OnCommit{});
    Schedule clock = add("clock", EveryMinutes{15});
    EXPECT_EQ(commit.next_run, waits_for_event);
    // The latest moment that is still below the marker for event timings. Every clock timing in
    // the store is due by then, so whatever is missing from the list is missing because it waits
    // for an event.
    auto due = due_schedules(store, waits_for_event - 1);
    ASSERT_EQ(due->size(), 1u);
    EXPECT_EQ(due->at(0).id, clock.id);
    ASSERT_EQ(waiting_schedules(store)->size(), 1u);
    // Turning a schedule off takes it out of the waiting list without deleting it.
    auto off = update_schedule(store, commit.id, "on commit", TestsJob{}, OnCommit{}, false);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->enabled);
    EXPECT_TRUE(waiting_schedules(store)->empty());
    EXPECT_EQ(update_schedule(store, 999, "x", TestsJob{}, OnCommit{}, true).error().message(), "no such schedule");
}

// The due list leaves out a row it cannot read and logs it, so one bad row does not hold up the
// others. Listing a project reports the same row as a conversion error and returns no list.
TEST_F(SchedulesTest, a_damaged_row_is_skipped_by_the_due_list_only) {
    add("good", EveryMinutes{15});
    Schedule bad = add("bad", EveryMinutes{15});
    // The timing is valid JSON with a tag the reader does not know. The doubled braces are how fmt
    // writes single ones.
    testing::exec(store, fmt::format("UPDATE schedules SET timing = '{{\"when\":\"hourly\"}}' WHERE id = {}", bad.id));
    // Has to exist before due_schedules is called, since the message is logged during that call.
    testing::LogCapture log;
    auto due = due_schedules(store, waits_for_event - 1);
    ASSERT_TRUE(due);
    EXPECT_EQ(due->size(), 1u);
    EXPECT_NE(log.text().find(
                  "a schedule cannot be read: Conversion error from type Text at index: 0: unknown variant `hourly`"),
              std::string::npos);
    auto listed = schedules_of_project(store, 1);
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().is(StoreErrorKind::Conversion));
}

// The steps depend on each other: each call works on the result, run time and session left by the
// one before.
TEST_F(SchedulesTest, runs_move_through_their_results) {
    Schedule s = add("run", EveryMinutes{15}, AgentJob{"go"});
    ASSERT_TRUE(start_schedule_run(store, s.id, 1'000'000));
    auto started = **get_schedule(store, s.id);
    EXPECT_EQ(started.last_result, "Running\u2026");
    EXPECT_EQ(started.last_run, 1'000'000);
    // The next run counts from the start time passed in, not from the store clock: 1'000'000 plus
    // 900'000 gives 1'900'000.
    EXPECT_EQ(started.next_run, 1'000'000 + 15 * 60'000);
    // The run began after time 0, so it is absent because it is still running and not because of
    // its date.
    EXPECT_TRUE(finished_schedules_since(store, 0)->empty());
    ASSERT_TRUE(set_schedule_result(store, s.id, "done", std::nullopt));
    EXPECT_EQ((**get_schedule(store, s.id)).last_session, std::nullopt);
    ASSERT_TRUE(set_schedule_result(store, s.id, "done", 42));
    // A result without a session keeps the session already stored, so 42 survives here. Starting
    // the next run is what clears it.
    ASSERT_TRUE(set_schedule_result(store, s.id, "again", std::nullopt));
    EXPECT_EQ((**get_schedule(store, s.id)).last_session, 42);
    EXPECT_EQ((**schedule_of_session(store, 42)).id, s.id);
    ASSERT_TRUE(start_schedule_run(store, s.id, 2'000'000));
    EXPECT_EQ((**get_schedule(store, s.id)).last_session, std::nullopt);
    ASSERT_TRUE(stop_interrupted_runs(store));
    EXPECT_EQ((**get_schedule(store, s.id)).last_result, "Stopped when Quillmarch closed.");
    // The run started at 2'000'000, after the limit, and an interrupted run counts as finished
    // once its result is written.
    EXPECT_EQ(finished_schedules_since(store, 1'500'000)->size(), 1u);
    EXPECT_EQ(start_schedule_run(store, 999, 0).error().message(), "no such schedule");
    ASSERT_TRUE(delete_schedule(store, s.id));
    // A missing schedule is a successful lookup with an empty optional, whereas starting a run for
    // an unknown id is an error.
    EXPECT_EQ(*get_schedule(store, s.id), std::nullopt);
}

// The rows are added as b, a, b, so neither insertion order nor id order alone gives the expected
// list; the two equal names fall back to their ids.
TEST_F(SchedulesTest, a_workspace_lists_by_name_then_id) {
    Schedule b1 = add("b", EveryMinutes{15});
    Schedule a = add("a", EveryMinutes{15});
    Schedule b2 = add("b", EveryMinutes{15});
    auto list = schedules_of_project(store, 1);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(list->at(0).id, a.id);
    EXPECT_EQ(list->at(1).id, b1.id);
    EXPECT_EQ(list->at(2).id, b2.id);
}

TEST_F(SchedulesTest, deleting_a_followed_schedule_stops_its_followers) {
    Schedule first = add("first", EveryMinutes{15});
    Schedule other = add("other", AfterSchedule{first.id, true});
    // Points at an id that does not exist yet: this row takes other.id + 1 and the next one takes
    // other.id + 2. The assertion below confirms that guess before the test relies on it.
    Schedule follower = add("follower", AfterSchedule{other.id + 2, false});
    Schedule last = add("last", EveryMinutes{15});
    ASSERT_EQ(last.id, other.id + 2);
    ASSERT_TRUE(delete_schedule(store, last.id));
    // The freed highest id goes to the next new row.
    EXPECT_EQ(add("new", EveryMinutes{15}).id, last.id);
    // The new schedule now has the id this one followed. Had the follower stayed enabled, it would
    // silently follow an unrelated schedule.
    auto kept = get_schedule(store, follower.id).value().value();
    EXPECT_FALSE(kept.enabled);
    EXPECT_EQ(kept.last_result, "The schedule it followed was deleted.");
    auto waiting = waiting_schedules(store).value();
    ASSERT_EQ(waiting.size(), 1u);
    // The other follower depends on the first schedule, which still exists, so it stays enabled
    // and waiting.
    EXPECT_EQ(waiting[0].id, other.id);
}

// Sets the process's time zone from tzdata for one scope.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        // Copied into a string because the pointer refers to the environment, which the next call
        // changes.
        if (const char* old = std::getenv("TZ")) m_saved = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An unset variable and an empty one mean different things to the C library, so a variable
    // that was not set is removed again. The tzset call makes the library take up the restored
    // value.
    ~ZoneScope() {
        if (m_saved)
            ::setenv("TZ", m_saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would restore the old zone a second time, at the end of its own life.
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    // Empty when TZ was not set before.
    std::optional<std::string> m_saved;
};

// Daily and weekly timings follow the wall clock of the local zone, minute intervals follow
// elapsed time, and event timings give the waiting marker. The result must be later than now, so a
// time equal to now moves to the next fitting day.
TEST(ScheduleNextRun, follows_the_local_calendar_and_its_clock_changes) {
    struct Case {
        const char* zone;
        const char* what;
        When when;
        std::int64_t now;
        std::int64_t next;  // 0 when it fails
    };
    // The first and last moments accepted as now. One millisecond outside them fails for each
    // timing tried, event timings included, although those compute no time.
    constexpr std::int64_t last_ok = 253'402'207'200'000;
    constexpr std::int64_t first_ok = -377'705'023'201'000;
    // In Berlin on 29 March 2026 the clock jumps from 02:00 to 03:00. Thirty minutes from 01:45 is
    // 03:15, and a daily 02:30 runs at 03:30. On 25 October 02:30 comes twice: asked at 01:00 that
    // day the answer is the first, in summer time, but asked at 10:00 the day before it is the
    // second, in winter time.
    const Case cases[] = {
        {"Europe/Berlin", "just before the time", Daily{9, 0}, 1'781'074'799'999, 1'781'074'800'000},
        {"Europe/Berlin", "equal is not later", Daily{9, 0}, 1'781'074'800'000, 1'781'161'200'000},
        {"Europe/Berlin", "a millisecond after", Daily{9, 0}, 1'781'074'800'001, 1'781'161'200'000},
        {"Europe/Berlin", "Friday after nine", Weekdays{9, 0}, 1'781'251'200'000, 1'781'506'800'000},
        {"Europe/Berlin", "Saturday", Weekdays{9, 0}, 1'781'330'400'000, 1'781'506'800'000},
        {"Europe/Berlin", "elapsed minutes across the gap", EveryMinutes{30}, 1'774'745'100'000, 1'774'746'900'000},
        {"Europe/Berlin", "a skipped time moves on", Daily{2, 30}, 1'774'739'400'000, 1'774'747'800'000},
        {"Europe/Berlin", "a repeated time keeps summer time", Daily{2, 30}, 1'792'882'800'000, 1'792'888'200'000},
        {"Europe/Berlin", "a repeated time keeps the day's winter time", Daily{2, 30}, 1'792'828'800'000,
         1'792'891'800'000},
        {"Europe/Berlin", "hour 30", Daily{30, 0}, 1'781'074'800'000, 0},
        {"Europe/Berlin", "minute 75", Weekdays{9, 75}, 1'781'074'800'000, 0},
        {"Europe/Berlin", "weekday 0", Weekly{0, 9, 0}, 1'781'074'800'000, 0},
        {"Europe/Berlin", "weekday 8", Weekly{8, 9, 0}, 1'781'074'800'000, 0},
        {"America/New_York", "Friday to Monday", Weekdays{9, 0}, 1'772'807'400'000, 1'773'061'200'000},
        {"America/New_York", "a skipped time moves on", Daily{2, 30}, 1'772'946'600'000, 1'772'955'000'000},
        {"UTC", "equal is not later", Daily{9, 0}, 1'781'082'000'000, 1'781'168'400'000},
        {"UTC", "the same weekday a week on", Weekly{3, 9, 0}, 1'781'085'600'000, 1'781'686'800'000},
        {"UTC", "the same weekday still ahead", Weekly{3, 11, 0}, 1'781'085'600'000, 1'781'089'200'000},
        {"UTC", "events at zero", OnCommit{}, 0, waits_for_event},
        {"UTC", "events before 1970", AfterSchedule{1, false}, -5'000, waits_for_event},
        {"UTC", "the last moment", FilesChange{}, last_ok, waits_for_event},
        {"UTC", "the first moment", EveryMinutes{15}, first_ok, first_ok + 15 * 60'000},
        {"UTC", "past the last moment", OnPullRequest{}, last_ok + 1, 0},
        {"UTC", "before the first moment", OnChecksFail{}, first_ok - 1, 0},
        {"UTC", "minutes past the last moment", EveryMinutes{15}, last_ok + 1, 0},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case gets its own zone and the old one returns
        // even when an assertion leaves the test early.
        ZoneScope zone(c.zone);
        auto next = next_schedule_run(c.when, c.now);
        if (c.next == 0) {
            EXPECT_FALSE(next) << c.zone << ": " << c.what;
        } else {
            ASSERT_TRUE(next) << c.zone << ": " << c.what << ": " << next.error().message();
            EXPECT_EQ(*next, c.next) << c.zone << ": " << c.what;
        }
    }
    ZoneScope utc("UTC");
    EXPECT_EQ(next_schedule_run(Weekly{8, 9, 0}, 0).error().message(), "no day in the next week fits");
}

}  // namespace
}  // namespace store
