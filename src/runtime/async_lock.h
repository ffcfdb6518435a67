#pragma once

// An asynchronous lock for foreground tasks: at most one holder at a time,
// the others wait in a first-in first-out line without blocking a thread.
//
//   auto guard = co_await lock.lock();   // held until `guard` is destroyed
//
// - Waiters are served in the order they asked.
// - Dropping a waiting task (cancelling it) takes it out of the line; the
//   next one is served when the holder lets go.
// - A guard handed to a task that was cancelled before it took the guard is
//   destroyed with the task's result, which releases the lock again.
// - Foreground objects: lock, await and release on the UI thread only.

#include <cstddef>
#include <deque>
#include <memory>

#include "runtime/task.h"

namespace runtime {

class AsyncLock {
    struct State;

public:
    // Holding the lock; move-only, releases it when destroyed.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        bool holds() const { return m_state != nullptr; }
        // Lets go before the guard itself goes.
        void release();

    private:
        friend class AsyncLock;
        explicit Guard(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    AsyncLock();

    // Ready at once when the lock is free and nobody waits.
    Task<Guard> lock();
    bool is_locked() const;
    // How many tasks wait for the lock.
    std::size_t waiting() const;

private:
    struct State {
        bool held = false;
        std::deque<std::weak_ptr<detail::TaskCore<Guard>>> line;
    };
    // Hands the lock to the first waiter still there, else frees it.
    static void pass_on(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

}  // namespace runtime
