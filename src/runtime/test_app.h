#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/app.h"
#include "runtime/clock.h"

namespace runtime {

// A deterministic application for tests. Time stands still until the test
// advances the fake clock; nothing runs until the test runs the loop. By
// default background jobs run on the test thread too, one at a time and in
// posting order, inside run_until_idle (while one runs, the foreground checks
// report that the code is not on the foreground thread).
class TestApp final : public App {
public:
    struct Options {
        // 0: background jobs run on the test thread. More: a real pool of
        // that many threads, which run_until_idle waits for.
        std::size_t background_threads = 0;
    };
    TestApp();
    explicit TestApp(Options options);
    ~TestApp() override;

    FakeClock& fake_clock() { return *m_clock; }

    // Runs foreground jobs, due timers and background jobs until none is
    // left; with a real pool it waits for the running jobs to end. Work
    // posted later by threads of the test's own making is not waited for,
    // and a background job that waits for such a thread never ends: use
    // run_until then.
    void run_until_idle();
    // The same, leaving background jobs queued: for tests of what happens
    // while background work is still under way.
    void run_foreground_until_idle();
    // Moves the clock forward by `by`, stopping at every timer deadline on
    // the way (in deadline order) to fire it and run until idle.
    void advance_clock(Duration by);
    // Runs foreground jobs, due timers and (on the test thread) background
    // jobs until `done` holds, checking it after every step and waiting in
    // real time, at most `timeout`, for jobs that other threads post;
    // whether `done` held. It never waits for a real pool to be idle.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Starts the task when nobody has yet, runs until it ends and takes its
    // value (for Task<void>: whether it completed).
    template <class T>
    auto block_on(Task<T>& task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (task.core() && !task.core()->started) task = spawn(std::move(task));
        run_until([&] { return !task.is_pending(); }, timeout);
        if constexpr (std::is_void_v<T>) {
            return task.is_ready();
        } else {
            return task.take();
        }
    }
    template <class T>
    auto block_on(Task<T>&& task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        Task<T> held = std::move(task);
        return block_on(held, timeout);
    }

    // Whether quit() finished and asked the loop to end.
    bool quit_requested() const;

private:
    class Driver;
    TestApp(Options options, std::shared_ptr<FakeClock> clock, std::unique_ptr<Driver> driver);

    std::shared_ptr<FakeClock> m_clock;
    Driver* m_driver;
};

}  // namespace runtime
