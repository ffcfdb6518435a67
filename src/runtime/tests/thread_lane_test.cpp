#include "runtime/thread_lane.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace runtime
