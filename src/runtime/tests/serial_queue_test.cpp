/*
 * Exercises a queue that hands jobs to background workers or to a thread lane and must keep them
 * in order, one at a time. Tests on a TestApp without background threads decide when jobs run, by
 * blocking on a task or running until idle, so they can look before anything has started. Those
 * with real threads guard what their jobs record with a mutex.
 */
#include "runtime/serial_queue.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "runtime/thread_lane.h"

using runtime::App;
using runtime::SerialQueue;
using runtime::Task;
using runtime::TestApp;

TEST(SerialQueue, jobs_run_one_at_a_time_in_order_on_a_real_pool) {
    TestApp app(TestApp::Options{.background_threads = 4});
    SerialQueue queue(app.background());
    std::mutex guard;
    std::vector<int> ran;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<Task<int>> tasks;
    for (int i = 0; i < 200; ++i) {
        tasks.push_back(queue.spawn([&, i] {
            // The counter's old value is 0 unless another job is between the two atomic steps; a
            // second job entering early would read 1 and set the flag.
            if (inside.fetch_add(1) != 0) overlapped = true;
            {
                // An overlap should show up as a failed check and not as a data race on the
                // vector.
                std::lock_guard lock(guard);
                ran.push_back(i);
            }
            inside.fetch_sub(1);
            return i * 2;
        }));
    }
    // Blocking on every task also makes sure that all 200 jobs have ended before the vector is
    // read without its lock.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(app.block_on(tasks[static_cast<std::size_t>(i)]), i * 2);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(ran.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST(SerialQueue, a_dropped_task_still_runs_its_job_and_only_loses_the_result) {
    TestApp app;
    SerialQueue queue(app.background());
    std::vector<std::string> ran;
    {
        // The task is destroyed at the end of this block, while its job is still waiting in the
        // queue.
        auto dropped = queue.spawn([&] { ran.emplace_back("write"); });
    }
    auto kept = queue.spawn([&] {
        ran.emplace_back("after");
        return 7;
    });
    EXPECT_EQ(app.block_on(kept), 7);
    EXPECT_EQ(ran, (std::vector<std::string>{"write", "after"}));
}

TEST(SerialQueue, run_now_runs_the_earlier_jobs_first_and_the_queue_goes_on_after_it) {
    TestApp app;
    SerialQueue queue(app.background());
    std::vector<std::string> ran;
    auto first = queue.spawn([&] { ran.emplace_back("first"); });
    auto second = queue.spawn([&] { ran.emplace_back("second"); });
    // Nothing ran yet: the test application runs background jobs only when asked.
    EXPECT_TRUE(ran.empty());
    const int value = queue.run_now([&] {
        ran.emplace_back("now");
        return 3;
    });
    EXPECT_EQ(value, 3);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "now"}));
    // Lets whatever is still posted run before the two tasks are asked whether they are ready.
    app.run_until_idle();
    EXPECT_TRUE(first.is_ready());
    EXPECT_TRUE(second.is_ready());
    // The drain that was posted before run_now took the queue over finds
    // nothing; a later job gets a drain of its own.
    auto later = queue.spawn([&] { ran.emplace_back("later"); });
    EXPECT_TRUE(app.block_on(later));
    // Four entries, first, second, now and later, show that no job ran twice.
    EXPECT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran.back(), "later");
}

TEST(SerialQueue, an_exception_reaches_the_awaiting_coroutine_and_the_next_job_still_runs) {
    TestApp app;
    SerialQueue queue(app.background());
    bool next_ran = false;
    auto task = app.spawn([&](App&) -> Task<std::string> {
        // Both jobs are queued before the first await, so the second already stands behind the one
        // that throws.
        auto failing = queue.spawn([]() -> int { throw std::runtime_error("disk gone"); });
        auto next = queue.spawn([&] { next_ran = true; });
        std::string caught = "no exception";
        try {
            (void)co_await std::move(failing);
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        co_await std::move(next);
        co_return caught;
    });
    EXPECT_EQ(app.block_on(task), "disk gone");
    EXPECT_TRUE(next_ran);
}

TEST(SerialQueue, a_queue_on_a_lane_of_its_own_runs_there_in_order_and_finishes_there_at_once) {
    TestApp app(TestApp::Options{.background_threads = 2});
    runtime::ThreadLane lane("queue-test");
    // The lane is declared before the queue and so outlives it, as the queue's function refers to
    // the lane.
    SerialQueue queue(app.background(), [&lane](runtime::detail::Job job) { lane.post(std::move(job)); });
    std::mutex guard;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::vector<Task<void>> tasks;
    for (int i = 0; i < 50; ++i)
        tasks.push_back(queue.spawn([&, i] {
            std::lock_guard lock(guard);
            ran.push_back(i);
            threads.push_back(std::this_thread::get_id());
        }));
    // Blocking, after every job handed in before it, on the lane too.
    const std::thread::id finished_on = queue.finish_now([&] {
        std::lock_guard lock(guard);
        EXPECT_EQ(ran.size(), 50u);
        return std::this_thread::get_id();
    });
    // If the test's own thread had run the closing job, the comparison of thread ids below would
    // prove nothing about the lane.
    EXPECT_NE(finished_on, std::this_thread::get_id());
    for (auto& task : tasks) app.block_on(task);
    std::lock_guard lock(guard);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    for (const std::thread::id& id : threads) EXPECT_EQ(id, finished_on) << "every job on the lane's one thread";
}
