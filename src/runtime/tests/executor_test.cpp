/*
 * Checks the foreground queue, background jobs, coroutine tasks and fake-clock timers through a
 * TestApp. A spawned coroutine starts when the loop runs, may hand work to the background, and
 * resumes on the foreground with the result. Its handle decides its life: an empty assignment or
 * the end of scope cancels it, detach lets it run on, and share gives its value to several
 * waiters. Timers follow advance_clock, so no test sleeps through them. An exception travels along
 * the awaits and is logged where nobody receives it.
 */
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread_name.h"
#include "runtime/test_app.h"
#include "runtime/tests/log_lines.h"

using namespace std::chrono_literals;
using runtime::App;
using runtime::Task;
using runtime::TestApp;

TEST(Executors, posts_from_other_threads_run_on_the_foreground_in_order) {
    TestApp app;
    std::vector<int> seen;
    // A plain bool and vector are enough here, since the posted jobs run on the foreground, the
    // same thread that reads them later.
    bool all_on_foreground = true;
    std::thread poster([&, foreground = app.foreground()] {
        for (int i = 0; i < 100; ++i) {
            foreground.post([&, i] {
                all_on_foreground = all_on_foreground && app.is_foreground_thread();
                seen.push_back(i);
            });
        }
    });
    poster.join();
    ASSERT_TRUE(app.run_until([&] { return seen.size() == 100; }));
    EXPECT_TRUE(all_on_foreground);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(Executors, a_background_result_lands_on_the_foreground) {
    // With no worker threads as well as with two, a job must find itself off the foreground. The
    // thread name is checked just where there are workers.
    for (std::size_t threads : {0u, 2u}) {
        TestApp app(TestApp::Options{.background_threads = threads});
        bool worked_in_background = false;
        std::string worker_name;
        bool landed_on_foreground = false;
        auto task = app.spawn([&](App& app) -> Task<int> {
            int value = co_await app.background().spawn([&] {
                worked_in_background = !app.is_foreground_thread();
                worker_name = base::current_thread_name();
                return 42;
            });
            landed_on_foreground = app.is_foreground_thread();
            co_return value + 1;
        });
        EXPECT_EQ(app.block_on(task), 43);
        EXPECT_TRUE(worked_in_background);
        EXPECT_TRUE(landed_on_foreground);
        if (threads) {
            // With a start position of 0, rfind can match at the beginning alone, so this tests
            // for a prefix.
            EXPECT_EQ(worker_name.rfind("bg-worker-", 0), 0u) << worker_name;
        }
    }
}

TEST(Executors, background_post_runs_off_the_foreground) {
    TestApp app(TestApp::Options{.background_threads = 2});
    // Atomic because a worker writes them while this thread polls. The result is stored before
    // done, so once done reads true the result is there too.
    std::atomic<bool> ran_off_foreground = false;
    std::atomic<bool> done = false;
    app.background().post([&] {
        ran_off_foreground = !app.is_foreground_thread();
        done = true;
    });
    ASSERT_TRUE(app.run_until([&] { return done.load(); }));
    EXPECT_TRUE(ran_off_foreground);
}

TEST(Tasks, a_dropped_task_does_not_run_its_continuation) {
    TestApp app;
    std::vector<std::string> steps;
    auto task = app.spawn([&](App& app) -> Task<void> {
        steps.push_back("started");
        co_await app.timer(3s);
        steps.push_back("continued");
    });
    app.run_until_idle();
    EXPECT_EQ(steps, std::vector<std::string>{"started"});
    task = {};
    app.advance_clock(10s);
    EXPECT_EQ(steps, std::vector<std::string>{"started"});
}

TEST(Tasks, a_task_dropped_before_it_starts_never_runs) {
    TestApp app;
    bool ran = false;
    {
        auto task = app.spawn([&](App&) -> Task<void> {
            ran = true;
            co_return;
        });
    }
    app.run_until_idle();
    EXPECT_FALSE(ran);
}

TEST(Tasks, a_task_that_drops_its_own_handle_stops_at_its_next_wait) {
    TestApp app;
    // Exists before the coroutine so that the body can reach its own handle and clear it.
    Task<void> handle;
    std::vector<std::string> steps;
    handle = app.spawn([&](App& app) -> Task<void> {
        steps.push_back("before");
        // The body is running at this point, so the cancellation takes effect at the next co_await
        // and not here.
        handle = {};
        // A ready value does not let a cancelled task go on either.
        co_await Task<void>::ready();
        steps.push_back("after");
        co_await app.timer(1s);
        steps.push_back("later");
    });
    app.advance_clock(5s);
    EXPECT_EQ(steps, std::vector<std::string>{"before"});
}

TEST(Tasks, a_task_awaiting_a_cancelled_one_ends) {
    TestApp app;
    bool inner_done = false;
    bool outer_continued = false;
    Task<int> inner = app.spawn([&](App& app) -> Task<int> {
        co_await app.timer(60s);
        inner_done = true;
        co_return 1;
    });
    Task<void> outer = app.spawn([&](App&) -> Task<void> {
        co_await inner;
        outer_continued = true;
    });
    Task<void> outermost = app.spawn([&](App&) -> Task<void> {
        co_await outer;
        outer_continued = true;
    });
    // Lets outer and outermost reach their awaits, so the cancellation has to travel through tasks
    // that are already waiting.
    app.run_until_idle();
    EXPECT_TRUE(outer.is_pending());
    // The value outer waits for can no longer come. Outer ends as cancelled instead of hanging,
    // and passes the same on to outermost.
    inner = {};
    app.run_until_idle();
    EXPECT_TRUE(outer.is_cancelled());
    EXPECT_TRUE(outermost.is_cancelled());
    app.advance_clock(120s);
    EXPECT_FALSE(inner_done);
    EXPECT_FALSE(outer_continued);
}

TEST(Tasks, detached_tasks_run_to_their_end) {
    TestApp app;
    int ticks = 0;
    app.spawn([&](App& app) -> Task<void> {
           for (int i = 0; i < 3; ++i) {
               co_await app.timer(1s);
               ++ticks;
           }
       })
        .detach();
    // The loop needs 3 of the 10 seconds; the rest would show a tick too many.
    app.advance_clock(10s);
    EXPECT_EQ(ticks, 3);
}

TEST(Tasks, awaiting_a_lazy_task_starts_it_and_yields_its_value) {
    TestApp app;
    // Called without spawn, this returns a task that has not started; the await starts it. The
    // second call therefore begins after the first has ended: 3 gives 6 at 1s, and 6 gives 12 at
    // 2s.
    auto twice = [](App& app, int n) -> Task<int> {
        co_await app.timer(1s);
        co_return 2 * n;
    };
    auto task = app.spawn([&](App& app) -> Task<int> {
        int a = co_await twice(app, 3);
        int b = co_await twice(app, a);
        co_return b;
    });
    app.advance_clock(2s);
    EXPECT_EQ(task.take(), 12);
}

TEST(Tasks, a_dropped_background_task_discards_its_result) {
    TestApp app;
    bool job_ran = false;
    bool continued = false;
    auto task = app.spawn([&](App& app) -> Task<void> {
        co_await app.background().spawn([&] {
            job_ran = true;
            return 1;
        });
        continued = true;
    });
    // Runs foreground work alone, so the coroutine gets as far as its await while the background
    // job is still queued. Dropping the task then has to discard the job as well as the
    // continuation.
    app.run_foreground_until_idle();
    task = {};
    app.run_until_idle();
    EXPECT_FALSE(job_ran);
    EXPECT_FALSE(continued);
}

TEST(Tasks, a_shared_task_gives_each_waiter_the_value) {
    TestApp app;
    // Sharing makes the task copyable, so each waiter below holds a copy of its own and gets the
    // value from the one run.
    auto ready = app.spawn([](App& app) -> Task<std::string> {
                        co_await app.timer(2s);
                        co_return std::string("ready");
                    })
                     .share();
    std::vector<std::string> got;
    std::vector<Task<void>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(app.spawn([&, ready](App&) -> Task<void> { got.push_back(co_await ready); }));
    }
    app.advance_clock(1s);
    EXPECT_TRUE(got.empty());
    app.advance_clock(1s);
    EXPECT_EQ(got, (std::vector<std::string>{"ready", "ready", "ready"}));
}

TEST(Timers, timers_fire_in_fake_clock_order) {
    TestApp app;
    std::vector<std::string> fired;
    std::vector<Task<void>> tasks;
    auto after = [&](runtime::Duration d, std::string name) {
        tasks.push_back(app.spawn([&fired, d, name](App& app) -> Task<void> {
            co_await app.timer(d);
            fired.push_back(name);
        }));
    };
    // Armed out of order on purpose. The two 8s timers have the same deadline and must fire in the
    // order they were armed.
    after(180s, "180s");
    after(3s, "3s");
    after(90s, "90s");
    after(8s, "8s");
    after(8s, "8s again");
    // Starts the coroutines so that their timers are armed at time zero; without the clock moving,
    // none of them fires.
    app.run_until_idle();
    EXPECT_TRUE(fired.empty());
    app.advance_clock(8s);
    EXPECT_EQ(fired, (std::vector<std::string>{"3s", "8s", "8s again"}));
    app.advance_clock(200s);
    EXPECT_EQ(fired, (std::vector<std::string>{"3s", "8s", "8s again", "90s", "180s"}));
}

TEST(Timers, a_timer_armed_by_a_timer_counts_from_its_deadline) {
    TestApp app;
    std::vector<runtime::Duration> at;
    const auto start = app.now();
    auto task = app.spawn([&](App& app) -> Task<void> {
        for (int i = 0; i < 3; ++i) {
            co_await app.timer(3s);
            at.push_back(app.now() - start);
        }
    });
    // One big step must stop at each deadline on the way. If the next timer counted from the end
    // of the advance, the later entries would not be 6s and 9s.
    app.advance_clock(10s);
    EXPECT_EQ(at, (std::vector<runtime::Duration>{3s, 6s, 9s}));
}

TEST(Tasks, an_exception_from_a_background_job_reaches_the_awaiting_coroutine_at_its_await) {
    for (std::size_t threads : {0u, 2u}) {
        runtime::testing::LogLines log;
        TestApp app(TestApp::Options{.background_threads = threads});
        std::vector<std::string> steps;
        auto task = app.spawn([&](App& app) -> Task<std::string> {
            try {
                // The exception is kept with the job's task and thrown again at the await, inside
                // the try block, so the step after the await is skipped.
                auto job = app.background().spawn([]() -> int { throw std::runtime_error("disk on fire"); });
                (void)co_await std::move(job);
                steps.push_back("after the job");
            } catch (const std::runtime_error& e) {
                steps.push_back(std::string("caught: ") + e.what());
            }
            // The view that showed "Running..." hears of the failure.
            co_return "shown";
        });
        EXPECT_EQ(app.block_on(task), "shown");
        EXPECT_EQ(steps, std::vector<std::string>{"caught: disk on fire"});
        EXPECT_TRUE(log.with("bug:").empty()) << "an exception that was received is no bug";
    }
}

TEST(Tasks, an_exception_travels_up_the_chain_of_awaiting_tasks_and_is_logged_where_nobody_awaits) {
    runtime::testing::LogLines log;
    TestApp app;
    auto failing = [](App& app) -> Task<int> {
        co_await app.timer(1s);
        throw std::logic_error("a broken invariant");
    };
    std::vector<std::string> steps;
    auto middle = [&](App& app) -> Task<int> {
        // Its own destructors run as the exception passes through.
        struct Cleanup {
            std::vector<std::string>& steps;
            // Adds its entry while the exception unwinds the coroutine, which proves that locals
            // in an awaiting frame are destroyed.
            ~Cleanup() { steps.push_back("middle cleaned up"); }
        } cleanup{steps};
        int value = co_await failing(app);
        steps.push_back("middle went on");
        co_return value;
    };
    auto top = app.spawn([&](App& app) -> Task<void> {
        (void)co_await middle(app);
        steps.push_back("top went on");
    });
    app.advance_clock(1s);
    EXPECT_EQ(steps, std::vector<std::string>{"middle cleaned up"});
    EXPECT_TRUE(top.is_failed());
    // Failed is a state of its own and excludes the other three.
    EXPECT_FALSE(top.is_ready() || top.is_cancelled() || top.is_pending());
    auto bugs = log.with("bug: ");
    ASSERT_EQ(bugs.size(), 1u) << "logged once, by the task nobody awaits";
    EXPECT_NE(bugs[0].find("the task started at src/runtime/tests/executor_test.cpp:"), std::string::npos) << bugs[0];
    EXPECT_NE(bugs[0].find("a broken invariant"), std::string::npos) << bugs[0];

    // Detached work and a background job nobody awaits are named the same way.
    app.spawn([](App&) -> Task<void> {
           // The co_return below is not reached, but it makes the lambda a coroutine. Without it
           // the exception would leave the call itself instead of ending up in the task.
           throw std::runtime_error("detached and failing");
           co_return;
       })
        .detach();
    // The handle is kept, because dropping it would cancel the job before it could fail.
    auto unawaited = app.background().spawn([] { throw std::runtime_error("nobody awaits this job"); });
    app.run_until_idle();
    EXPECT_TRUE(unawaited.is_failed());
    auto detached = log.with("detached and failing");
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_NE(detached[0].find("bug: the task started at src/runtime/tests/executor_test.cpp:"), std::string::npos);
    auto job = log.with("nobody awaits this job");
    ASSERT_EQ(job.size(), 1u);
    EXPECT_NE(job[0].find("bug: the background job started at src/runtime/tests/executor_test.cpp:"),
              std::string::npos);
}

TEST(TasksDeathTest, awaiting_an_empty_task_is_a_bug) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestApp app;
    auto run = [&] {
        auto task = app.spawn([](App&) -> Task<void> { co_await Task<int>{}; });
        app.run_until_idle();
    };
    // Where NDEBUG is defined this macro just runs the statement and expects no death, as the
    // check is an assertion for debug builds.
    EXPECT_DEBUG_DEATH(run(), "m_awaited != nullptr");
}

TEST(Executors, post_takes_move_only_callables) {
    TestApp app;
    auto value = std::make_unique<int>(7);
    int seen = 0;
    // Capturing a unique_ptr makes the lambda move-only, so this would not compile if post needed
    // a copyable callable such as std::function.
    app.foreground().post([&seen, value = std::move(value)] { seen = *value; });
    auto other = std::make_unique<int>(8);
    int seen_in_background = 0;
    app.background().post([&seen_in_background, other = std::move(other)] { seen_in_background = *other; });
    app.run_until_idle();
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(seen_in_background, 8);
}

TEST(ExecutorsDeathTest, spawning_on_another_thread_aborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestApp app;
    // Posting to the foreground from another thread is allowed, as the first test here does;
    // spawning is not.
    EXPECT_DEATH(
        {
            std::thread other([&] { (void)app.background().spawn([] { return 1; }); });
            other.join();
        },
        "not on its foreground thread");
}

TEST(Tasks, a_background_job_sees_the_stop_request_of_its_dropped_task) {
    // Needs a real worker: the job spins until it is told to stop, which this thread does after
    // seeing it start.
    TestApp app(TestApp::Options{.background_threads = 1});
    std::atomic<bool> started = false;
    std::atomic<bool> saw_stop = false;
    // A job that accepts a stop_token gets the one tied to its task. The wait for started below
    // matters, because a job dropped while still queued would not run at all.
    auto job = app.background().spawn([&](std::stop_token stop) {
        started = true;
        while (!stop.stop_requested()) std::this_thread::yield();
        saw_stop = true;
    });
    while (!started) std::this_thread::yield();
    job = {};
    app.run_until_idle();
    // Holds because run_until_idle does not return while the job is still running on the worker.
    EXPECT_TRUE(saw_stop);
}
