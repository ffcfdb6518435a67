#pragma once

// The UI thread's writes: each a job on the store's writer lane, a thread
// of the handle's own, so that a write waiting out another connection's lock
// on the database (up to the busy wait's 5 s) holds neither the window nor
// the shared workers. The lane runs its jobs one at a time in the order
// handed in, and the result comes back to the caller as a Task on the UI
// thread.
//
//   auto saved = store::write_later(app, store, [](const store::StoreHandle& s) {
//       return store::set_setting(s, "key", base::Json(true));
//   });
//   base::Result<void> result = co_await std::move(saved);
//
// A write handed in runs even when its task is dropped (the entity that
// asked went away): only its result is discarded, as with SerialQueue.
//
// In the test application, whose background jobs run on the test thread in
// the order posted, the lane's jobs run there too, so that run_until_idle
// sees a write through as it sees any background job.

#include <atomic>
#include <chrono>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/app.h"
#include "runtime/channel.h"
#include "runtime/thread_lane.h"
#include "store/handle.h"

namespace store {

template <class F>
requires std::invocable<F&, const StoreHandle&>
auto write_later(runtime::App& app, const StoreHandle& store, F write,
                 std::source_location where = std::source_location::current())
    -> runtime::Task<std::invoke_result_t<F&, const StoreHandle&>> {
    using R = std::invoke_result_t<F&, const StoreHandle&>;
    const auto& foreground = app.background().pool()->foreground();
    auto core = std::make_shared<runtime::detail::TaskCore<R>>();
    core->started = true;
    core->executor = foreground;
    core->kind = "the store write";
    core->origin = where;
    auto job = [weak = std::weak_ptr<runtime::detail::TaskCore<R>>(core), foreground, where, store,
                write = std::move(write)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                write(store);
                foreground->post([weak] {
                    if (auto held = weak.lock()) held->complete();
                });
            } else {
                auto value = write(store);
                foreground->post([weak, value = std::move(value)]() mutable {
                    if (auto held = weak.lock()) held->complete(std::move(value));
                });
            }
        } catch (...) {
            foreground->post([weak, error = std::current_exception(), where] {
                if (auto held = weak.lock()) {
                    held->fail(error);
                } else {
                    runtime::detail::log_escaped_exception(
                        error, "the store write asked at " + runtime::detail::describe_origin(where));
                }
            });
        }
    };
    const auto& pool = app.background().pool();
    if (pool->mode() == runtime::detail::BackgroundPool::Mode::Manual)
        pool->post(std::move(job));
    else
        store.writer_lane().post(std::move(job));
    return runtime::Task<R>(std::move(core));
}

// A write the UI thread cannot hand to the lane: its caller reads what it
// made right after (a new row's id), or has no later (the window closing).
// It never waits, neither for the writer another thread holds nor for
// another connection's lock on the file: either refuses it at once as
// "database is locked" (StoreErrorKind::Busy), and the caller keeps what it
// would have stored and says so, or hands it to the lane.
template <class F>
requires std::invocable<F&, const StoreHandle&>
auto write_at_once(const StoreHandle& store, F write) -> std::invoke_result_t<F&, const StoreHandle&> {
    auto held = store.take_writer_at_once();
    if (!held) return base::fail(base::Error(StoreErrorKind::Busy, "database is locked"));
    return write(store);
}

// A write whose caller waits for its answer no longer than `wait` (a
// control method's): as write_later, but a job that has not started by then
// never runs, and the answer is a refusal that says nothing was written
// (StoreErrorKind::Busy). Under a lock every job ahead of it on the lane may
// wait out the busy wait; this one's caller is answered all the same. A
// write that started within `wait` answers as it ends, within its own busy
// wait.
template <class R>
runtime::Task<base::Result<R>> write_within(runtime::App& app, const StoreHandle& store, std::chrono::milliseconds wait,
                                            std::function<base::Result<R>(const StoreHandle&)> write) {
    enum : int { waiting, running, given_up };
    auto state = std::make_shared<std::atomic<int>>(waiting);
    auto [sender, receiver] = runtime::oneshot_channel<base::Result<R>>();
    auto answer = std::make_shared<std::optional<runtime::OneshotSender<base::Result<R>>>>(std::move(sender));
    const auto send = [answer](base::Result<R> result) {
        if (auto held = std::exchange(*answer, std::nullopt)) (void)held->send(std::move(result));
    };
    const auto not_reached = [] {
        return base::fail(base::Error(StoreErrorKind::Busy,
                                      "the database is held by another program and the write did not get its turn "
                                      "in time; nothing was written"));
    };
    auto writing = write_later(app, store,
                               [state, not_reached, write = std::move(write)](const StoreHandle& s) -> base::Result<R> {
                                   int expected = waiting;
                                   if (!state->compare_exchange_strong(expected, running)) return not_reached();
                                   return write(s);
                               });
    app.spawn([writing = std::move(writing), send](runtime::App&) mutable -> runtime::Task<void> {
           base::Result<R> written = co_await std::move(writing);
           send(std::move(written));
       })
        .detach();
    app.spawn([state, send, not_reached, wait](runtime::App& a) -> runtime::Task<void> {
           co_await a.timer(wait);
           int expected = waiting;
           if (state->compare_exchange_strong(expected, given_up)) send(not_reached());
       })
        .detach();
    std::optional<base::Result<R>> received = co_await receiver.recv();
    if (!received) co_return not_reached();
    co_return std::move(*received);
}

// Any thread but the lane's: waits, at most `limit`, until every write handed
// to the lane before it has run; false when the limit came first. The quit
// road calls it, since a lane that ends drops the jobs it has not started.
bool finish_lane_writes(const StoreHandle& store, std::chrono::milliseconds limit);

// A write that no control waits for (a record kept beside the user's work,
// such as a schedule's result or a chat's facts): on the writer lane; a
// refusal because the database is locked is logged and the write is tried
// again every `retry` until the store takes it, as a chat's writer does; any
// other refusal is logged once and dropped. `what` names the write in the
// log ("saving the schedule's result"). `first` hears the first try's answer
// on the UI thread, for what must come after the write (the tries after it
// go on by themselves).
using BackgroundWrite = std::function<base::Result<void>(const StoreHandle&)>;
using FirstAnswer = std::function<void(const base::Result<void>&, runtime::App&)>;
void write_in_background(runtime::App& app, const StoreHandle& store, std::string what, BackgroundWrite write,
                         FirstAnswer first = {}, std::chrono::milliseconds retry = std::chrono::seconds(2));
// As write_in_background, for a value whose later writes replace the earlier
// (a setting's key, a row's field): once a later write of the same `key` is
// asked, an earlier one still waiting to be tried again is dropped, so that
// a retry never puts back an older value over a newer one. UI thread only.
void write_latest_in_background(runtime::App& app, const StoreHandle& store, std::string key, std::string what,
                                BackgroundWrite write, std::chrono::milliseconds retry = std::chrono::seconds(2));

}  // namespace store
