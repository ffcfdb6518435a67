/*
 * Checks the order in which an AsyncLock passes from one holder to the next, also when a task in
 * line or the holder itself is dropped. Coroutines append to a shared list as they enter and
 * leave, and the fake clock decides how long each one stays, so the list shows who held the lock
 * and in what order.
 */
#include "runtime/async_lock.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/test_app.h"

using namespace std::chrono_literals;
using runtime::App;
using runtime::AsyncLock;
using runtime::Task;
using runtime::TestApp;

namespace {

// Takes the lock, notes it, holds it for `hold` of the fake clock.
Task<void> hold_for(App& app, AsyncLock& lock, std::vector<std::string>& seen, std::string name,
                    runtime::Duration hold) {
    // The guard lives in the frame, so the lock is freed when the body ends or when the frame is
    // destroyed.
    auto guard = co_await lock.lock();
    seen.push_back(name + " in");
    co_await app.timer(hold);
    seen.push_back(name + " out");
}

}  // namespace

TEST(AsyncLock, holders_follow_one_another_in_the_order_they_asked) {
    TestApp app;
    AsyncLock lock;
    std::vector<std::string> seen;
    std::vector<Task<void>> tasks;
    for (std::string name : {"a", "b", "c", "d"}) tasks.push_back(app.spawn(hold_for(app, lock, seen, name, 1s)));
    app.run_until_idle();
    EXPECT_EQ(seen, (std::vector<std::string>{"a in"}));
    // Four asked and one holds it.
    EXPECT_EQ(lock.waiting(), 3u);
    // Four holds of 1 s in a row take 4 s, well within the 10.
    app.advance_clock(10s);
    EXPECT_EQ(seen, (std::vector<std::string>{"a in", "a out", "b in", "b out", "c in", "c out", "d in", "d out"}));
    EXPECT_FALSE(lock.is_locked());
    for (auto& task : tasks) EXPECT_TRUE(task.is_ready());
}

TEST(AsyncLock, a_waiter_cancelled_in_line_is_skipped_and_the_rest_keep_their_order) {
    TestApp app;
    AsyncLock lock;
    std::vector<std::string> seen;
    auto a = app.spawn(hold_for(app, lock, seen, "a", 1s));
    auto b = app.spawn(hold_for(app, lock, seen, "b", 1s));
    auto c = app.spawn(hold_for(app, lock, seen, "c", 1s));
    app.run_until_idle();
    // Takes effect at once: the line shrinks from two to one before the loop runs again.
    b.reset();
    EXPECT_EQ(lock.waiting(), 1u);
    app.advance_clock(5s);
    EXPECT_EQ(seen, (std::vector<std::string>{"a in", "a out", "c in", "c out"}));
    EXPECT_FALSE(lock.is_locked());
}

TEST(AsyncLock, the_lock_is_released_when_its_holder_is_dropped_or_never_takes_it) {
    TestApp app;
    AsyncLock lock;
    std::vector<std::string> seen;
    // Dropped while holding: the guard goes with the coroutine's frame.
    auto a = app.spawn(hold_for(app, lock, seen, "a", 1h));
    auto b = app.spawn(hold_for(app, lock, seen, "b", 1s));
    app.run_until_idle();
    a.reset();
    app.run_until_idle();
    // There is no "a out", because a was destroyed while suspended on its timer.
    EXPECT_EQ(seen, (std::vector<std::string>{"a in", "b in"}));
    app.advance_clock(1s);
    EXPECT_FALSE(lock.is_locked());

    // Handed the lock, then dropped before it could take the guard.
    auto first = lock.lock();
    auto second = lock.lock();
    auto third = lock.lock();
    ASSERT_TRUE(first.is_ready());
    // The finished but untaken result holds the guard; discarding it passes the lock to `second`
    // without running the loop.
    first.reset();
    EXPECT_TRUE(second.is_ready());
    second.reset();
    EXPECT_TRUE(third.is_ready());
    auto guard = third.take();
    ASSERT_TRUE(guard && guard->holds());
    EXPECT_TRUE(lock.is_locked());
    guard->release();
    EXPECT_FALSE(lock.is_locked());
    EXPECT_TRUE(lock.lock().is_ready());
}
