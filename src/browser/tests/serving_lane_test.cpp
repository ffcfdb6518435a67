#include "browser/serving_lane.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/test_app.h"

namespace browser {
namespace {

// A file that does not come back (a drive that stopped answering) holds its
// browser's lane alone: the shared workers and the foreground go on, the
// answers after it wait their turn, and ending the lane does not wait for it.
TEST(ServingLane, a_held_read_holds_only_its_lane_and_answers_leave_in_order) {
    runtime::TestApp app;
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<int>>(0);
    auto held = [released, entered] {
        ++*entered;
        while (!*released) std::this_thread::yield();
        return 1;
    };
    auto lane = std::make_unique<ServingLane>();
    std::vector<int> answered;
    auto answer = [&](runtime::Task<int> job) -> runtime::Task<void> { answered.push_back(co_await std::move(job)); };
    auto first = app.spawn(answer(lane->spawn(app, held)));
    auto second = app.spawn(answer(lane->spawn(app, [] { return 2; })));

    auto shared = app.background().spawn([] { return 3; });
    EXPECT_EQ(app.block_on(shared), 3);
    EXPECT_TRUE(answered.empty());

    *released = true;
    ASSERT_TRUE(app.run_until([&] { return answered.size() == 2; }));
    EXPECT_EQ(answered, (std::vector<int>{1, 2}));

    // Ended while a read is under way: the end does not wait for it.
    *released = false;
    auto left = lane->spawn(app, held);
    auto dropped = lane->spawn(app, [] { return 4; });
    ASSERT_TRUE(app.run_until([&] { return *entered == 2; }));
    lane.reset();
    *released = true;
    app.run_until_idle();
    EXPECT_TRUE(dropped.is_pending());
}

}  // namespace
}  // namespace browser
