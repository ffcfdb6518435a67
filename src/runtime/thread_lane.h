#pragma once

// A thread of its own that runs jobs one at a time, in the order handed in,
// for work that may block for long (a look held up by a drive's mount, a
// large read on a slow one) and so must hold neither the UI thread nor the
// shared workers.
//
//   runtime::ThreadLane lane("browser-files");
//   auto read = runtime::spawn_on(lane, app, [path] { return read_all(path); }, "the file read");
//   Bytes bytes = co_await std::move(read);
//
// Ending a lane drops the jobs not yet started and ends an idle thread,
// which is joined; a thread still in a job is left to finish it alone (a
// held mount may keep it for minutes, and a quit must not wait for it),
// holding nothing of the lane's owner.
//
// A lane may tidy up after itself: its `Quiet` runs on its thread once no
// job has come for `after` since the last one ran (a connection giving back
// what it cached for a burst of writes), once per spell of work or until it
// says it is done, never while jobs wait, and not at all once the lane ends.

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "runtime/app.h"

namespace runtime {

// What a lane's thread runs once it has been without a job for `after`:
// true when it is done, false to be run again after as long (what it tidies
// was held elsewhere).
struct LaneQuiet {
    std::chrono::milliseconds after{0};
    std::function<bool()> run;
};

class ThreadLane {
public:
    // Runs one job of the lane on its thread (`around(job)` calls `job()`),
    // for a lane whose every job must carry a mark of the lane's own.
    using Around = std::function<void(std::move_only_function<void()>& job)>;
    using Quiet = LaneQuiet;

    // `thread_name` names the thread in the system's lists (15 bytes at most).
    explicit ThreadLane(std::string thread_name, Around around = {}, Quiet quiet = {})
        : m_name(std::move(thread_name)), m_around(std::move(around)), m_quiet(std::move(quiet)) {}
    ~ThreadLane();
    ThreadLane(const ThreadLane&) = delete;
    ThreadLane& operator=(const ThreadLane&) = delete;

    // Any thread: runs `job` on the lane's thread (made at the first job)
    // once every job handed in before it has run.
    void post(std::move_only_function<void()> job);

private:
    // Owned by its thread as much as by the lane, so that a thread left in a
    // job finds its state whole when the job comes back.
    struct State {
        std::mutex mutex;
        std::condition_variable work;
        std::deque<std::move_only_function<void()>> jobs;
        bool busy = false;
        bool ending = false;
        // Set before the thread starts, read only by it.
        Around around;
        Quiet quiet;
        std::jthread thread;
    };
    static void work(const std::shared_ptr<State>& state, const std::string& name);

    std::string m_name;
    Around m_around;
    Quiet m_quiet;
    std::mutex m_mutex;
    std::shared_ptr<State> m_state;
};

// Foreground: runs `job()` (or `job(stop_token)`) on `lane` and completes
// with its value on the foreground; `kind` (a literal) names the job in the log when an
// exception escapes it after its task was dropped. Dropping the task skips
// a job that has not started (and asks a started one taking a stop_token to
// stop); the value of one under way is discarded.
template <class F>
auto spawn_on(ThreadLane& lane, App& app, F job, const char* kind,
              std::source_location where = std::source_location::current())
    -> Task<typename detail::BackgroundResult<F>::type> {
    using R = typename detail::BackgroundResult<F>::type;
    const auto& foreground = app.background().pool()->foreground();
    auto core = std::make_shared<detail::TaskCore<R>>();
    core->started = true;
    core->executor = foreground;
    core->kind = kind;
    core->origin = where;
    std::stop_source stop;
    core->on_cancel = [stop]() mutable { stop.request_stop(); };
    lane.post([stop, weak = std::weak_ptr<detail::TaskCore<R>>(core), foreground, where, kind,
               job = std::move(job)]() mutable {
        if (stop.stop_requested()) return;
        auto run = [&]() -> R {
            if constexpr (std::invocable<F&, std::stop_token>) {
                return job(stop.get_token());
            } else {
                return job();
            }
        };
        try {
            if constexpr (std::is_void_v<R>) {
                run();
                foreground->post([weak] {
                    if (auto held = weak.lock()) held->complete();
                });
            } else {
                auto value = run();
                foreground->post([weak, value = std::move(value)]() mutable {
                    if (auto held = weak.lock()) held->complete(std::move(value));
                });
            }
        } catch (...) {
            foreground->post([weak, error = std::current_exception(), where, kind] {
                if (auto held = weak.lock()) {
                    held->fail(error);
                } else {
                    detail::log_escaped_exception(error,
                                                  std::string(kind) + " started at " + detail::describe_origin(where));
                }
            });
        }
    });
    return Task<R>(std::move(core));
}

}  // namespace runtime
