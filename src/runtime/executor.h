#pragma once

// The two executors every component runs its work on.
//
// ForegroundExecutor: the UI thread. Its jobs run one after another from the
// event loop (Qt's in the program, the test application's loop in tests);
// entities and tasks live here.
//
// BackgroundExecutor: a pool of threads named "bg-worker-N" for work that
// blocks or takes long (files, git, network, parsing). spawn() runs a plain
// callable there and lands its result on the foreground as a Task.
//
// Both handles are cheap to copy and may be kept by other threads; post() is
// safe from any thread, takes move-only callables, and silently drops the
// job once the application has shut down. The foreground-only calls abort
// on any other thread, in every build.

#include <concepts>
#include <functional>
#include <memory>
#include <source_location>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "runtime/clock.h"
#include "runtime/queue.h"
#include "runtime/task.h"

namespace runtime {

namespace detail {

// Calls `f` with `args`, keeping `f` alive as long as the coroutine it made:
// the captures of a coroutine lambda live in the lambda, not in the frame.
template <class F, class... Args>
auto make_kept_task(F&& f, Args&&... args) {
    auto holder = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    auto task = std::invoke(*holder, std::forward<Args>(args)...);
    static_assert(runtime::IsTask<decltype(task)>, "a spawned callable returns a Task");
    if (task.core() && task.core()->frame && !task.core()->started) task.core()->keep_alive = std::move(holder);
    return task;
}

template <class F>
struct BackgroundResult {
    using type = std::invoke_result_t<F&>;
};
template <class F>
requires std::invocable<F&, std::stop_token>
struct BackgroundResult<F> {
    using type = std::invoke_result_t<F&, std::stop_token>;
};

}  // namespace detail

class ForegroundExecutor {
public:
    explicit ForegroundExecutor(std::shared_ptr<detail::ForegroundQueue> queue) : m_queue(std::move(queue)) {}

    // Any thread: runs `fn` on the foreground thread on a later turn of the
    // event loop, in posting order.
    void post(detail::Job fn) const { m_queue->post(std::move(fn)); }
    // Whether the caller is on the foreground thread (and not inside a
    // background job that the test application runs there).
    bool is_current() const { return m_queue->is_current(); }

    // Foreground: starts `task` on a later turn of the loop. `where` names
    // it in the log when an exception escapes it.
    template <class T>
    Task<T> spawn(Task<T> task, std::source_location where = std::source_location::current()) const {
        check_current();
        if (task.core()) {
            task.core()->started_at(where);
            task.core()->start(m_queue, false);
        }
        return task;
    }
    // Foreground: calls `f()` (a coroutine returning Task<T>, usually a
    // lambda whose captures stay alive with the task) and starts it.
    template <class F>
    requires(std::invocable<F&>&& IsTask<std::invoke_result_t<F&>>) auto spawn(
        F&& f, std::source_location where = std::source_location::current()) const {
        return spawn(detail::make_kept_task(std::forward<F>(f)), where);
    }

    // Foreground: a task that completes once `duration` has passed on the
    // application's clock.
    Task<void> timer(Duration duration) const {
        check_current();
        return m_queue->timer_at(m_queue->clock().now() + duration);
    }
    Task<void> timer_at(Instant deadline) const {
        check_current();
        return m_queue->timer_at(deadline);
    }
    Instant now() const { return m_queue->clock().now(); }

    const std::shared_ptr<detail::ForegroundQueue>& queue() const { return m_queue; }

private:
    void check_current() const {
        if (!is_current()) detail::wrong_thread("the foreground executor");
    }
    std::shared_ptr<detail::ForegroundQueue> m_queue;
};

class BackgroundExecutor {
public:
    explicit BackgroundExecutor(std::shared_ptr<detail::BackgroundPool> pool) : m_pool(std::move(pool)) {}

    // Any thread: runs `fn` on a pool thread.
    void post(detail::Job fn) const { m_pool->post(std::move(fn)); }

    // Foreground: runs `f()` (or `f(stop_token)`, to notice cancellation) on
    // a pool thread; the task completes with its result on the foreground.
    // Dropping the task skips a job that has not started, requests a stop of
    // one that runs, and discards its result. An exception escaping `f` is
    // thrown again from the co_await of the task (see task.h).
    template <class F>
    auto spawn(F f, std::source_location where = std::source_location::current()) const
        -> Task<typename detail::BackgroundResult<F>::type> {
        using R = typename detail::BackgroundResult<F>::type;
        if (!m_pool->foreground()->is_current()) detail::wrong_thread("the background executor's spawn");
        auto core = std::make_shared<detail::TaskCore<R>>();
        core->started = true;
        core->executor = m_pool->foreground();
        core->kind = "the background job";
        core->origin = where;
        std::stop_source stop;
        core->on_cancel = [stop]() mutable { stop.request_stop(); };
        m_pool->post([stop, weak = std::weak_ptr<detail::TaskCore<R>>(core), foreground = m_pool->foreground(), where,
                      f = std::move(f)]() mutable {
            if (stop.stop_requested()) return;
            try {
                if constexpr (std::is_void_v<R>) {
                    if constexpr (std::invocable<F&, std::stop_token>) {
                        f(stop.get_token());
                    } else {
                        f();
                    }
                    foreground->post([weak] {
                        if (auto core = weak.lock()) core->complete();
                    });
                } else {
                    auto value = [&] {
                        if constexpr (std::invocable<F&, std::stop_token>) {
                            return f(stop.get_token());
                        } else {
                            return f();
                        }
                    }();
                    foreground->post([weak, value = std::move(value)]() mutable {
                        if (auto core = weak.lock()) core->complete(std::move(value));
                    });
                }
            } catch (...) {
                // The awaiting coroutine receives it at its co_await.
                foreground->post([weak, error = std::current_exception(), where] {
                    if (auto core = weak.lock()) {
                        core->fail(error);
                    } else {
                        detail::log_escaped_exception(
                            error, "the background job started at " + detail::describe_origin(where));
                    }
                });
            }
        });
        return Task<R>(std::move(core));
    }

    // Foreground: a timer for code that waits "on the background executor".
    // Timers are kept by the foreground's timer queue either way, since the
    // task that awaits one resumes on the foreground.
    Task<void> timer(Duration duration) const { return ForegroundExecutor(m_pool->foreground()).timer(duration); }

    // The number of pool threads (0 when the test application runs
    // background jobs on the test thread).
    std::size_t thread_count() const { return m_pool->thread_count(); }

    const std::shared_ptr<detail::BackgroundPool>& pool() const { return m_pool; }

private:
    std::shared_ptr<detail::BackgroundPool> m_pool;
};

}  // namespace runtime
