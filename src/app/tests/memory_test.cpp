/*
 * Checks when compactions and working-set trims fall due, mostly on a clock the test moves by hand
 * and once on the application's own executors. Callbacks given to the fake scheduler wait in one
 * time-ordered queue that runs only inside advance_to, so the recorded times are exact. The trim
 * decisions are also checked with no clock, by feeding a fresh TrimLoopState a table of ticks.
 */
#include <map>

#include <gtest/gtest.h>

#include "app/memory.h"
#include "runtime/test_app.h"

namespace app {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Timers on a clock that the test moves; background jobs run when due.
class FakeScheduler {
public:
    // The returned callbacks hold this, so the fake must outlive whatever was given the scheduler;
    // the tests declare it first.
    TrimScheduler scheduler() {
        return {.after = [this](milliseconds delay,
                                std::function<void()> then) { m_timers.emplace(m_now + delay, std::move(then)); },
                .in_background =
                    [this](std::function<void()> job, std::function<void()> done) {
                        // Queued at the current time rather than run at once, so the caller
                        // returns before the job starts; done follows at the same fake time.
                        m_timers.emplace(m_now, [job = std::move(job), done = std::move(done)] {
                            job();
                            done();
                        });
                    }};
    }
    void advance_to(milliseconds t) {
        while (!m_timers.empty() && m_timers.begin()->first <= t) {
            // Taken out of the map before it runs, since the callback may queue further timers;
            // those due by t run in this same call.
            auto node = m_timers.extract(m_timers.begin());
            // The clock stands at the timer's due time while it runs, so a delay it asks for
            // counts from there and not from t.
            m_now = node.key();
            node.mapped()();
        }
        m_now = t;
    }
    milliseconds now() const { return m_now; }

private:
    milliseconds m_now{0};
    std::multimap<milliseconds, std::function<void()>> m_timers;
};

TEST(MemoryTrimHook, a_burst_of_reports_costs_one_compaction_two_seconds_after_the_first) {
    FakeScheduler fake;
    std::vector<milliseconds> compactions;
    MemoryTrimHook hook(fake.scheduler(), [&] { compactions.push_back(fake.now()); });
    for (int i = 0; i < 10; ++i) {
        fake.advance_to(milliseconds(i * 100));
        hook.request_memory_trim();
    }
    // The last request came at 900 ms, yet the compaction is due at 2 s, not 2.9 s: later requests
    // do not push it back.
    fake.advance_to(seconds(2) - milliseconds(1));
    EXPECT_TRUE(compactions.empty());
    EXPECT_TRUE(hook.pending());
    fake.advance_to(seconds(2));
    EXPECT_EQ(compactions, std::vector<milliseconds>{seconds(2)});
    EXPECT_FALSE(hook.pending());

    hook.request_memory_trim();
    fake.advance_to(seconds(10));
    EXPECT_EQ(compactions, (std::vector<milliseconds>{seconds(2), seconds(4)}));
}

struct Tick {
    // Only printed when a tick fails; on_tick is given active alone.
    int at_seconds;
    bool active;
    // Absent: no job; otherwise whether the job trims the working set.
    std::optional<bool> job;
};

void expect_ticks(const std::vector<Tick>& ticks) {
    TrimLoopState state;
    for (const auto& tick : ticks)
        EXPECT_EQ(state.on_tick(tick.active), tick.job) << "tick at " << tick.at_seconds << " s";
}

TEST(MemoryTrimLoop, in_front_the_heap_is_compacted_every_two_minutes) {
    expect_ticks({{30, true, {}},
                  {60, true, {}},
                  {90, true, {}},
                  {120, true, false},
                  {150, true, {}},
                  {180, true, {}},
                  {210, true, {}},
                  {240, true, false}});
}

TEST(MemoryTrimLoop, never_in_front_trims_the_working_set_once) {
    expect_ticks({{30, false, {}},
                  {60, false, {}},
                  {90, false, {}},
                  {120, false, true},
                  {150, false, {}},
                  {180, false, {}},
                  {210, false, {}},
                  {240, false, false},
                  {360, false, {}}});
}

// At 120 only three ticks (60, 90, 120) were inactive, so the job is a plain compaction; 150 is
// the fourth and trims. That job restarts the two minutes, so the next falls at 270, not 240.
TEST(MemoryTrimLoop, going_to_the_background_at_45_seconds_trims_at_150) {
    expect_ticks({{30, true, {}},
                  {60, false, {}},
                  {90, false, {}},
                  {120, false, false},
                  {150, false, true},
                  {180, false, {}},
                  {210, false, {}},
                  {240, false, {}},
                  {270, false, false}});
}

// The active tick at 150 ends the first inactive stretch: 240 is the third tick of the new one and
// only compacts, 270 is the fourth and trims, though a job ran 30 s before.
TEST(MemoryTrimLoop, an_active_window_starts_the_inactive_time_again) {
    expect_ticks({{30, false, {}},
                  {60, false, {}},
                  {90, false, {}},
                  {120, false, true},
                  {150, true, {}},
                  {180, false, {}},
                  {210, false, {}},
                  {240, false, false},
                  {270, false, true}});
}

TEST(MemoryTrimLoop, each_tick_waits_for_the_job_before_it) {
    FakeScheduler fake;
    std::vector<std::pair<milliseconds, bool>> jobs;
    memory_trim_loop(
        fake.scheduler(), [] { return false; }, [&](bool working_set) { jobs.emplace_back(fake.now(), working_set); });
    fake.advance_to(seconds(245));
    EXPECT_EQ(jobs, (std::vector<std::pair<milliseconds, bool>>{{seconds(120), true}, {seconds(240), false}}));
}

TEST(MemoryTrimLoop, runs_on_the_application_executors) {
    runtime::TestApp test_app;
    int compactions = 0;
    std::vector<bool> jobs;
    MemoryTrimHook hook(runtime_trim_scheduler(test_app), [&] { ++compactions; });
    bool done = false;
    test_app.foreground().post([&] {
        memory_trim_loop(
            runtime_trim_scheduler(test_app), [] { return true; },
            [&](bool working_set) { jobs.push_back(working_set); });
        for (int i = 0; i < 3; ++i) hook.request_memory_trim();
        done = true;
    });
    test_app.run_until_idle();
    ASSERT_TRUE(done);
    test_app.advance_clock(seconds(2));
    EXPECT_EQ(compactions, 1);
    // 2 s + 118 s reaches the two-minute mark; the job is false because the window counts as
    // active throughout.
    test_app.advance_clock(seconds(118));
    EXPECT_EQ(jobs, std::vector<bool>{false});
}

}  // namespace
}  // namespace app
