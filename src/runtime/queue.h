#pragma once

// The machinery behind the executors: the foreground job queue with its
// timers, the seam through which an event loop drives it, and the background
// thread pool. Components use ForegroundExecutor and BackgroundExecutor
// (executor.h); only the Qt binding and the test application touch this.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "runtime/clock.h"
#include "runtime/task.h"

namespace runtime::detail {

using Job = std::move_only_function<void()>;

class ForegroundQueue;

// How an event loop drives the foreground queue.
class Driver {
public:
    virtual ~Driver() = default;
    // Called once by the application before any other call.
    virtual void attach(std::weak_ptr<ForegroundQueue> queue) { m_queue = std::move(queue); }
    // Any thread: jobs are waiting; have ForegroundQueue::run_pending called
    // on the foreground thread soon. Must not call back into the queue.
    virtual void wake() = 0;
    // Foreground: the earliest timer falls due at `deadline`; have
    // ForegroundQueue::fire_due_timers called then (earlier is harmless).
    virtual void schedule_timer(Instant deadline) = 0;
    // Foreground: leave the event loop.
    virtual void quit() = 0;

protected:
    std::weak_ptr<ForegroundQueue> m_queue;
};

// True on a background pool thread, and while the test application runs a
// background job on the test thread.
bool in_background_job();
// True on a thread that runs an application's foreground queue (outside
// background jobs): such a thread must never block.
bool on_foreground_thread();
// While one lives, the foreground thread answers its loop: a job, a timer,
// or (held by the window) the user's input. What must never wait there (a
// store write) is checked against it, while the code a test body calls
// directly (its set-up) is not.
class UiDispatch {
public:
    UiDispatch();
    ~UiDispatch();
    UiDispatch(const UiDispatch&) = delete;
    UiDispatch& operator=(const UiDispatch&) = delete;
};
// Whether a UiDispatch lives on this thread, outside a background job.
bool in_ui_dispatch();
// Logs the exception being handled as a bug of `what` ("an observer made at
// src/x.cpp:12"); call from a catch block.
void log_escaped_exception(std::string_view what);
// Logs `error` (an exception nobody is left to receive) as a bug of `what`.
void log_escaped_exception(const std::exception_ptr& error, std::string_view what);
// "src/x.cpp:12": where a callback or a task was made, for the log.
std::string describe_origin(const std::source_location& origin);
// A foreground-only call was made on another thread: logs the bug with the
// thread's name and aborts, in every build.
[[noreturn]] void wrong_thread(const char* what);

class ForegroundQueue : public std::enable_shared_from_this<ForegroundQueue> {
public:
    // The calling thread becomes the foreground thread.
    explicit ForegroundQueue(std::shared_ptr<const Clock> clock);

    // Any thread. Dropped once the queue is closed.
    void post(Job job);
    bool is_current() const;
    const Clock& clock() const { return *m_clock; }

    // Foreground.
    void attach(Driver* driver);
    // Runs the jobs queued so far (not those they post); whether any ran.
    bool run_pending();
    // Refuses further jobs and drops the queued ones.
    void close();
    // Drops the queued jobs but stays open; whether there were any.
    bool drop_pending();
    bool has_pending() const;

    // Timers (foreground): a task that completes when the clock reaches
    // `deadline`, and the firing of those that are due, in deadline order and
    // for equal deadlines in the order they were made.
    Task<void> timer_at(Instant deadline);
    // Fires every timer due now; whether any fired.
    bool fire_due_timers();
    std::optional<Instant> next_deadline();

    // Coroutine tasks that were started and are not finished, for shutdown.
    void add_live(TaskCoreBase* core) { m_live.insert(core); }
    void remove_live(TaskCoreBase* core) { m_live.erase(core); }
    // Cancels every live coroutine task; whether there was one.
    bool cancel_live_tasks();

private:
    struct TimerEntry {
        Instant deadline;
        std::uint64_t sequence;
        std::weak_ptr<TaskCore<void>> core;
        bool operator>(const TimerEntry& other) const {
            return deadline != other.deadline ? deadline > other.deadline : sequence > other.sequence;
        }
    };
    void arm_driver_timer();

    std::shared_ptr<const Clock> m_clock;
    std::thread::id m_thread;
    bool m_counted = true;

    mutable std::mutex m_mutex;
    std::vector<Job> m_incoming;
    bool m_wake_pending = false;
    bool m_closed = false;
    Driver* m_driver = nullptr;

    // Foreground only.
    std::vector<Job> m_running;
    std::priority_queue<TimerEntry, std::vector<TimerEntry>, std::greater<>> m_timers;
    std::uint64_t m_timer_sequence = 0;
    std::optional<Instant> m_armed;
    std::unordered_set<TaskCoreBase*> m_live;
};

// The background executor's workers: real threads named "bg-worker-N", or,
// in the test application, a queue that the test thread runs in order.
class BackgroundPool {
public:
    enum class Mode { Threads, Manual };
    BackgroundPool(Mode mode, std::size_t threads, std::shared_ptr<ForegroundQueue> foreground);
    ~BackgroundPool();
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    // Any thread. Dropped once the pool is stopped.
    void post(Job job);
    // Drops the queued jobs, waits for the running ones and ends the threads.
    void stop();

    Mode mode() const { return m_mode; }
    std::size_t thread_count() const { return m_mode == Mode::Threads ? m_threads.size() : 0; }
    const std::shared_ptr<ForegroundQueue>& foreground() const { return m_foreground; }

    // Manual mode: runs the oldest queued job on the calling thread.
    bool run_one();
    // Whether jobs are queued or running.
    bool busy() const;
    // Threads mode: waits until nothing is queued or running, or until the
    // deadline (real time); whether the pool is idle.
    bool wait_idle(std::chrono::steady_clock::time_point deadline) const;

private:
    void work(std::stop_token stop);

    Mode m_mode;
    std::shared_ptr<ForegroundQueue> m_foreground;
    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    mutable std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    std::size_t m_running = 0;
    bool m_stopped = false;
    std::vector<std::jthread> m_threads;
};

}  // namespace runtime::detail
