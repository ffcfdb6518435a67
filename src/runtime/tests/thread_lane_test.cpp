#include "runtime/thread_lane.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/test_app.h"

namespace runtime {
namespace {

// A job that does not come back (a read on a drive that stopped answering)
// holds its lane alone: the shared workers and the foreground go on, the
// answers after it wait their turn, and ending the lane does not wait for it.
TEST(ThreadLane, a_held_job_holds_only_its_lane_and_answers_leave_in_order) {
    runtime::TestApp app;
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<int>>(0);
    auto held = [released, entered] {
        ++*entered;
        while (!*released) std::this_thread::yield();
        return 1;
    };
    auto lane = std::make_unique<ThreadLane>("test-lane");
    std::vector<int> answered;
    auto answer = [&](runtime::Task<int> job) -> runtime::Task<void> { answered.push_back(co_await std::move(job)); };
    auto first = app.spawn(answer(spawn_on(*lane, app, held, "the test's job")));
    auto second = app.spawn(answer(spawn_on(
        *lane, app, [] { return 2; }, "the test's job")));

    auto shared = app.background().spawn([] { return 3; });
    EXPECT_EQ(app.block_on(shared), 3);
    EXPECT_TRUE(answered.empty());

    *released = true;
    ASSERT_TRUE(app.run_until([&] { return answered.size() == 2; }));
    EXPECT_EQ(answered, (std::vector<int>{1, 2}));

    // Ended while a read is under way: the end does not wait for it.
    *released = false;
    auto left = spawn_on(*lane, app, held, "the test's job");
    auto dropped = spawn_on(
        *lane, app, [] { return 4; }, "the test's job");
    ASSERT_TRUE(app.run_until([&] { return *entered == 2; }));
    lane.reset();
    *released = true;
    app.run_until_idle();
    EXPECT_TRUE(dropped.is_pending());
}

// The tidying after a spell of work runs on the lane's thread once the lane
// has had no job for its spell, again after another spell when it was not
// done, then not until a job comes; a lane ended in its quiet spell ends at
// once without it.
TEST(ThreadLane, the_quiet_tidying_runs_after_each_spell_of_work_until_it_is_done) {
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::string> seen;
    const auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(what));
        told.notify_all();
    };
    const auto wait_for_notes = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return told.wait_for(lock, std::chrono::seconds(60), [&] { return seen.size() >= count; });
    };
    int tidied = 0;
    // Not done the first time, as when what it gives back was held.
    ThreadLane::Quiet quiet{std::chrono::milliseconds(10), [&] {
                                ++tidied;
                                note(fmt::format("tidied {}", tidied));
                                return tidied != 1;
                            }};
    {
        ThreadLane lane("quiet-lane", {}, quiet);
        lane.post([&] { note("job 1"); });
        ASSERT_TRUE(wait_for_notes(3));
        lane.post([&] { note("job 2"); });
        ASSERT_TRUE(wait_for_notes(5));
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, (std::vector<std::string>{"job 1", "tidied 1", "tidied 2", "job 2", "tidied 3"}));
    }

    bool ran = false;
    {
        ThreadLane lane("quiet-lane", {}, ThreadLane::Quiet{std::chrono::hours(1), [&] { return ran = true; }});
        lane.post([&] { note("job 3"); });
        ASSERT_TRUE(wait_for_notes(6));
    }
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace runtime
