#pragma once

// The thread a browser reads and writes out its pages' local files on: one
// at a time, in the order the pages asked, so that answers leave in order
// and a file on a drive that is slow to answer holds only this browser's
// files, never the shared workers.
//
//   auto answer = lane->spawn(app, [=] { return read_and_encode(...); });
//   Answer ready = co_await std::move(answer);

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <thread>
#include <type_traits>

#include "runtime/app.h"

namespace browser {

class ServingLane {
public:
    ServingLane() = default;
    // Drops what has not started; an idle thread ends and is joined, one in
    // a read is left to finish it alone (a held mount may keep it for
    // minutes), holding nothing of this.
    ~ServingLane();
    ServingLane(const ServingLane&) = delete;
    ServingLane& operator=(const ServingLane&) = delete;

    // Foreground: runs `job()` on the lane's thread (made at the first job)
    // once every job handed in before it has run, and completes with its
    // value on the foreground. Dropping the task discards the value.
    template <class F>
    auto spawn(runtime::App& app, F job, std::source_location where = std::source_location::current())
        -> runtime::Task<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        static_assert(!std::is_void_v<R>, "a lane's job answers a value");
        const auto& foreground = app.background().pool()->foreground();
        auto core = std::make_shared<runtime::detail::TaskCore<R>>();
        core->started = true;
        core->executor = foreground;
        core->kind = "the serving lane's job";
        core->origin = where;
        post([weak = std::weak_ptr<runtime::detail::TaskCore<R>>(core), foreground, where,
              job = std::move(job)]() mutable {
            try {
                auto value = job();
                foreground->post([weak, value = std::move(value)]() mutable {
                    if (auto held = weak.lock()) held->complete(std::move(value));
                });
            } catch (...) {
                foreground->post([weak, error = std::current_exception(), where] {
                    if (auto held = weak.lock()) {
                        held->fail(error);
                    } else {
                        runtime::detail::log_escaped_exception(
                            error, "the serving lane's job started at " + runtime::detail::describe_origin(where));
                    }
                });
            }
        });
        return runtime::Task<R>(std::move(core));
    }

private:
    // Owned by its thread as much as by this, so that a thread left in a
    // read finds its lane whole when the read comes back.
    struct Lane {
        std::mutex mutex;
        std::condition_variable work;
        std::deque<std::move_only_function<void()>> jobs;
        bool busy = false;
        bool ending = false;
        std::thread thread;
    };
    void post(std::move_only_function<void()> job);
    static void work(const std::shared_ptr<Lane>& lane);

    std::shared_ptr<Lane> m_lane;
};

}  // namespace browser
