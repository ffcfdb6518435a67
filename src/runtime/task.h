#pragma once

// Tasks: units of work on the foreground (UI) thread whose handle owns them.
//
//   Task<int> count_lines(App& app, std::string path) {
//       co_await app.timer(std::chrono::seconds(1));
//       auto job = app.background().spawn([path] { return read_lines(path); });
//       int n = co_await std::move(job);
//       co_return n;
//   }
//
// g++ 12 destroys temporaries with destructors twice when they are made
// inside a co_await expression (a lambda with captures, a std::string ...):
// name such values in their own statement, then co_await the task.
//   m_task = app.spawn(count_lines(app, path));   // or cx.spawn(...), see app.h
//
// Rules that every caller relies on:
// - A Task handle owns its work. Dropping (or overwriting) the handle cancels
//   it: a coroutine that is suspended is destroyed at once and never resumed;
//   one that is running (it dropped its own handle) is destroyed at its next
//   suspension point. A background job that has not started is skipped, one
//   that runs is asked to stop through its std::stop_token and its result is
//   discarded. A result that finished but was never taken is discarded with
//   the handle.
// - detach() lets the work run to its end without a handle.
// - A coroutine returning Task<T> is lazy: it does nothing until it is spawned
//   (ForegroundExecutor::spawn, App::spawn, Context::spawn) or awaited.
// - Awaiting a task from another (`co_await std::move(task)` or `co_await
//   task`) yields its value. When the awaited task is cancelled, the awaiting
//   task ends too: it is cancelled and never resumed, and so on up the chain.
//   Awaiting an empty Task is a bug.
// - Failures that are expected (a file that cannot be read, a peer that
//   answers nonsense) travel as values: Task<base::Result<T>>. An exception
//   is a bug, and follows the ordinary C++ rule: one that escapes a
//   coroutine or a background job is thrown again from the co_await of the
//   task awaiting it, so the code after that co_await does not run but the
//   awaiting coroutine's own handlers and destructors do, and so on up the
//   chain. A task that fails while nobody awaits it (a detached or top-level
//   task) has its exception logged as a bug naming the place it was started;
//   a later co_await of it still throws. Such a task is failed, neither
//   ready nor cancelled.
// - Every resumption happens on the foreground thread, from the foreground
//   executor's queue. Task handles are foreground objects: create, await and
//   drop them there only.
// - SharedTask<T> (Task::share) may be awaited by many; it yields copies and
//   is cancelled when its last copy goes.

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/assert.h"

namespace runtime {

template <class T>
class Task;
template <class T>
class SharedTask;

namespace detail {

class ForegroundQueue;
class PromiseBase;

enum class TaskStatus : std::uint8_t { Pending, Ready, Failed, Cancelled };

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// What a task's handle, its producer and its waiters share. Touched on the
// foreground thread only; producers on other threads hold weak pointers and
// reach it through a job posted to the foreground queue.
class TaskCoreBase : public std::enable_shared_from_this<TaskCoreBase> {
public:
    virtual ~TaskCoreBase();

    TaskStatus status = TaskStatus::Pending;

    // Coroutine tasks: the frame (empty once destroyed) and where it resumes.
    std::coroutine_handle<> frame;
    std::shared_ptr<ForegroundQueue> executor;
    bool started = false;
    bool running = false;
    bool destroy_after_resume = false;
    // What escaped the coroutine or the job; kept once Failed for awaiters.
    std::exception_ptr error;
    // Where the task was started, and what it is, for the log.
    std::source_location origin;
    const char* kind = "the task";
    // The callable a coroutine was made from (its captures live in it); it is
    // released after the frame.
    std::shared_ptr<void> keep_alive;

    // Other producers (background jobs, timers): how to stop them.
    std::function<void()> on_cancel;

    // The coroutines suspended on this task.
    std::vector<std::weak_ptr<TaskCoreBase>> waiters;

    // Starts a coroutine task on `queue`, now (inline) or from a posted job.
    void start(const std::shared_ptr<ForegroundQueue>& queue, bool now);
    // Resumes the frame once; destroys it when it finished or was cancelled.
    void resume();
    // Ends the task without a result and ends its waiters (see above).
    void cancel();
    // Cancels and destroys the frame even when the task already ended (shutdown).
    void abandon();
    // The result is stored: wakes the waiters.
    void finish();
    // An exception escaped: wakes the waiters, who receive it; with none it
    // is logged as a bug.
    void fail(std::exception_ptr escaped);
    // Records where the task was started, unless that is known already.
    void started_at(const std::source_location& where) {
        if (!*origin.file_name()) origin = where;
    }
    void add_waiter(const std::shared_ptr<TaskCoreBase>& waiter);
    void remove_waiter(const TaskCoreBase* waiter);
    // Posts a resumption of this (suspended) coroutine to its executor.
    void wake();
    virtual void discard_result() = 0;
    // "the task started at src/x.cpp:12", for the log.
    std::string describe() const;

private:
    void destroy_frame();
};

template <class T>
class TaskCore final : public TaskCoreBase {
public:
    std::optional<Stored<T>> result;

    void discard_result() override { result.reset(); }
    template <class... U>
    void complete(U&&... value) {
        if (status != TaskStatus::Pending) return;
        result.emplace(std::forward<U>(value)...);
        finish();
    }
};

// Awaiting a task. `Copy` is for shared tasks: the value is copied out
// instead of moved, and `owner` keeps the shared task alive meanwhile.
template <class T, bool Copy>
class TaskAwaiter {
public:
    TaskAwaiter(std::shared_ptr<TaskCore<T>> awaited, std::shared_ptr<void> owner = {})
        : m_awaited(std::move(awaited)), m_owner(std::move(owner)) {}
    TaskAwaiter(const TaskAwaiter&) = delete;
    TaskAwaiter& operator=(const TaskAwaiter&) = delete;
    ~TaskAwaiter() {
        if (m_waiter) m_awaited->remove_waiter(m_waiter);
    }

    bool await_ready() const noexcept { return false; }

    template <class P>
    requires std::derived_from<P, PromiseBase>
    bool await_suspend(std::coroutine_handle<P> handle) {
        const std::shared_ptr<TaskCoreBase>& self = handle.promise().core_base();
        // A task cancelled while it ran stops at this suspension point.
        if (self->status != TaskStatus::Pending) return true;
        // Nothing will ever complete an empty handle; a release build gives
        // up on the awaiting task rather than hang it.
        if (!QM_ASSERT(m_awaited != nullptr) || m_awaited->status == TaskStatus::Cancelled) {
            self->cancel();
            return true;
        }
        if (m_awaited->status == TaskStatus::Ready || m_awaited->status == TaskStatus::Failed) return false;
        m_awaited->add_waiter(self);
        m_waiter = self.get();
        if (!m_awaited->started) m_awaited->start(self->executor, true);
        return true;
    }

    T await_resume() {
        m_waiter = nullptr;
        if (m_awaited->status == TaskStatus::Failed) std::rethrow_exception(m_awaited->error);
        if constexpr (std::is_void_v<T>) {
            if constexpr (!Copy) m_awaited->result.reset();
        } else {
            if (!QM_ASSERT(m_awaited->result.has_value())) {
                if constexpr (std::is_default_constructible_v<T>) return T{};
                std::abort();
            }
            if constexpr (Copy) {
                return *m_awaited->result;
            } else {
                T value = std::move(*m_awaited->result);
                m_awaited->result.reset();
                return value;
            }
        }
    }

private:
    std::shared_ptr<TaskCore<T>> m_awaited;
    std::shared_ptr<void> m_owner;
    const TaskCoreBase* m_waiter = nullptr;
};

class PromiseBase {
public:
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    // Keeps the exception for the task's awaiters (see the rules at the top).
    void unhandled_exception() noexcept;
    const std::shared_ptr<TaskCoreBase>& core_base() const { return m_core; }

protected:
    std::shared_ptr<TaskCoreBase> m_core;
};

template <class T>
class Promise final : public PromiseBase {
public:
    Task<T> get_return_object();
    template <class U>
    requires std::convertible_to<U&&, T>
    void return_value(U&& value) { m_typed->result.emplace(std::forward<U>(value)); }

private:
    TaskCore<T>* m_typed = nullptr;
};

template <>
class Promise<void> final : public PromiseBase {
public:
    Task<void> get_return_object();
    void return_void() { m_typed->result.emplace(); }

private:
    TaskCore<void>* m_typed = nullptr;
};

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};

}  // namespace detail

template <class T>
concept IsTask = detail::IsTask<std::remove_cvref_t<T>>::value;

template <class T = void>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using value_type = T;

    // An empty handle: no work; awaiting it is a bug.
    Task() = default;
    Task(Task&& other) noexcept = default;
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            m_core = std::move(other.m_core);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    // A task that has already finished with `value`.
    template <class... U>
    static Task ready(U&&... value) {
        auto core = std::make_shared<detail::TaskCore<T>>();
        core->started = true;
        core->result.emplace(std::forward<U>(value)...);
        core->status = detail::TaskStatus::Ready;
        return Task(std::move(core));
    }

    // Lets the work run to its end with nobody holding it.
    void detach() {
        if (!m_core) return;
        if (!QM_ASSERT(m_core->started || !m_core->frame)) {
            // Nobody could ever start it: drop it rather than leak it.
            reset();
            return;
        }
        m_core.reset();
    }

    // Cancels the work (see the rules at the top) and empties the handle.
    void reset() {
        if (auto core = std::move(m_core)) core->cancel();
    }

    bool is_empty() const { return !m_core; }
    bool is_pending() const { return m_core && m_core->status == detail::TaskStatus::Pending; }
    bool is_ready() const { return m_core && m_core->status == detail::TaskStatus::Ready; }
    bool is_cancelled() const { return m_core && m_core->status == detail::TaskStatus::Cancelled; }
    // An exception escaped it (see the rules at the top).
    bool is_failed() const { return m_core && m_core->status == detail::TaskStatus::Failed; }

    // The finished value, taken out of the task (empty when not ready).
    template <class U = T>
    requires(!std::is_void_v<U>) std::optional<U> take() {
        if (!is_ready() || !m_core->result) return std::nullopt;
        std::optional<U> value(std::move(*m_core->result));
        m_core->result.reset();
        return value;
    }

    // A handle that many may await; see SharedTask.
    SharedTask<T> share() &&;

    detail::TaskAwaiter<T, false> operator co_await() & { return {m_core}; }
    detail::TaskAwaiter<T, false> operator co_await() && { return {m_core}; }

    // For the executors.
    explicit Task(std::shared_ptr<detail::TaskCore<T>> core) : m_core(std::move(core)) {}
    const std::shared_ptr<detail::TaskCore<T>>& core() const { return m_core; }

private:
    std::shared_ptr<detail::TaskCore<T>> m_core;
};

// A task that several tasks await, each receiving a copy of its value (T must
// be copyable). The work is cancelled when the last copy of the handle drops.
template <class T = void>
class SharedTask {
public:
    SharedTask() = default;
    explicit SharedTask(Task<T> task) : m_owner(std::make_shared<Owner>(std::move(task))) {}

    bool is_empty() const { return !m_owner; }
    bool is_pending() const { return m_owner && m_owner->task.is_pending(); }
    bool is_ready() const { return m_owner && m_owner->task.is_ready(); }
    bool is_cancelled() const { return m_owner && m_owner->task.is_cancelled(); }
    bool is_failed() const { return m_owner && m_owner->task.is_failed(); }
    // The value once ready, without waiting.
    template <class U = T>
    requires(!std::is_void_v<U>) const U* peek() const {
        return is_ready() && m_owner->task.core()->result ? &*m_owner->task.core()->result : nullptr;
    }

    detail::TaskAwaiter<T, true> operator co_await() const {
        if (!m_owner) return {nullptr};
        return {m_owner->task.core(), m_owner};
    }

private:
    struct Owner {
        explicit Owner(Task<T> t) : task(std::move(t)) {}
        Task<T> task;
    };
    std::shared_ptr<Owner> m_owner;
};

template <class T>
SharedTask<T> Task<T>::share() && {
    return SharedTask<T>(std::move(*this));
}

namespace detail {

template <class T>
Task<T> Promise<T>::get_return_object() {
    auto core = std::make_shared<TaskCore<T>>();
    core->frame = std::coroutine_handle<Promise<T>>::from_promise(*this);
    m_typed = core.get();
    m_core = core;
    return Task<T>(std::move(core));
}

inline Task<void> Promise<void>::get_return_object() {
    auto core = std::make_shared<TaskCore<void>>();
    core->frame = std::coroutine_handle<Promise<void>>::from_promise(*this);
    m_typed = core.get();
    m_core = core;
    return Task<void>(std::move(core));
}

}  // namespace detail

}  // namespace runtime
