#pragma once

// Background work whose order matters: the writes of one record, where a
// later write must never land before an earlier one. A SerialQueue runs its
// jobs on the background pool one at a time, in the order they were handed
// in, and lands each result on the foreground as a Task, as
// BackgroundExecutor::spawn does.
//
//   runtime::SerialQueue writes(app.background());
//   auto first = writes.spawn([db] { return write_rows(db); });
//   auto second = writes.spawn([db] { return write_totals(db); });  // runs after `first`
//
// Unlike a plain background job, a job handed in always runs, even when its
// task is dropped: only the result is discarded. A write that was asked for
// is not lost because the entity that asked went away. Jobs still queued
// when the application shuts down are dropped with the pool's.
//
// A queue made with a poster of its own runs its jobs where the poster puts
// them (a thread of their own, for writes that may wait long on something
// outside and so must never hold a shared worker); the pool's test mode,
// whose jobs run on the test thread, keeps them on the pool.
//
// The handle is cheap to copy; copies share one queue.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <source_location>
#include <type_traits>
#include <utility>

#include "runtime/executor.h"

namespace runtime {

class SerialQueue {
public:
    explicit SerialQueue(BackgroundExecutor pool) : m_pool(std::move(pool)), m_state(std::make_shared<State>()) {}
    using Poster = std::function<void(detail::Job)>;
    SerialQueue(BackgroundExecutor pool, Poster post)
        : m_pool(std::move(pool)), m_post(std::move(post)), m_state(std::make_shared<State>()) {}

    // Foreground: runs `f()` on a pool thread once every job handed in before
    // it has run; the task completes with its result on the foreground. An
    // exception escaping `f` is thrown again from the co_await of the task.
    template <class F>
    auto spawn(F f, std::source_location where = std::source_location::current()) const
        -> Task<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        const auto& foreground = m_pool.pool()->foreground();
        if (!foreground->is_current()) detail::wrong_thread("a serial queue's spawn");
        auto core = std::make_shared<detail::TaskCore<R>>();
        core->started = true;
        core->executor = foreground;
        core->kind = "the background job";
        core->origin = where;
        push([weak = std::weak_ptr<detail::TaskCore<R>>(core), foreground, where, f = std::move(f)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                    foreground->post([weak] {
                        if (auto held = weak.lock()) held->complete();
                    });
                } else {
                    auto value = f();
                    foreground->post([weak, value = std::move(value)]() mutable {
                        if (auto held = weak.lock()) held->complete(std::move(value));
                    });
                }
            } catch (...) {
                foreground->post([weak, error = std::current_exception(), where] {
                    if (auto held = weak.lock()) {
                        held->fail(error);
                    } else {
                        detail::log_escaped_exception(
                            error, "the background job started at " + detail::describe_origin(where));
                    }
                });
            }
        });
        return Task<R>(std::move(core));
    }

    // Foreground, blocking: runs every job handed in so far (waiting for the
    // one a pool thread runs), then `f()` on the calling thread, and returns
    // its value. For the moments the program cannot wait for a later turn of
    // the loop, such as its quit. `f` hands no job to this queue.
    template <class F>
    auto run_now(F f) const -> std::invoke_result_t<F&> {
        if (!m_pool.pool()->foreground()->is_current()) detail::wrong_thread("a serial queue's run_now");
        drain_here();
        return f();
    }

    // Foreground, blocking: runs `f()` where the queue's jobs run, once every
    // job handed in before it has run, and returns its value; on the pool it
    // is run_now. For the quit, whose writes must not run on the UI thread
    // either. `f` hands no job to this queue.
    template <class F>
    auto finish_now(F f) const -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (!on_own_poster()) return run_now(std::move(f));
        std::promise<R> done;
        std::future<R> result = done.get_future();
        push([&done, &f]() {
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                    done.set_value();
                } else {
                    done.set_value(f());
                }
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        return result.get();
    }

private:
    bool on_own_poster() const;
    enum class Drain : std::uint8_t { Idle, Posted, Running };
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable idle;
        mutable std::deque<detail::Job> jobs;
        mutable Drain drain = Drain::Idle;
        // Runs the queued jobs on the calling thread until none is left, then
        // lets the queue go (in the same lock, so that no job is stranded).
        void run_queued() const;
    };

    void push(detail::Job job) const;
    // Takes the queue over on the calling thread: waits for a pool thread
    // that drains it and runs what is left.
    void drain_here() const;

    BackgroundExecutor m_pool;
    Poster m_post;
    std::shared_ptr<State> m_state;
};

}  // namespace runtime
