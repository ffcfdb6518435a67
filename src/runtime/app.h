#pragma once

#include <cstddef>
#include <memory>

#include "runtime/clock.h"
#include "runtime/executor.h"
#include "runtime/queue.h"
#include "runtime/task.h"

namespace runtime {

// The application object. It owns the executors and the clock; it lives on
// the foreground thread from start to exit and outlives every task.
class App {
public:
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const ForegroundExecutor& foreground() const { return m_foreground; }
    const BackgroundExecutor& background() const { return m_background; }
    const Clock& clock() const { return *m_clock; }
    Instant now() const { return m_clock->now(); }
    SystemTime system_now() const { return m_clock->system_now(); }
    bool is_foreground_thread() const { return m_foreground.is_current(); }

    // Foreground: starts a task. `f` is a Task, or a callable taking `App&`
    // (or nothing) and returning one; a callable is kept alive with the task,
    // so a coroutine lambda may capture what it needs by value.
    template <class F>
    auto spawn(F&& f) {
        if constexpr (IsTask<F>) {
            return m_foreground.spawn(std::forward<F>(f));
        } else if constexpr (std::invocable<F&, App&>) {
            return m_foreground.spawn(detail::make_kept_task(std::forward<F>(f), *this));
        } else {
            return m_foreground.spawn(detail::make_kept_task(std::forward<F>(f)));
        }
    }
    // Foreground: a task that completes once `duration` has passed.
    Task<void> timer(Duration duration) const { return m_foreground.timer(duration); }

    // How a binding (Qt, the test application) sets the application up.
    struct Setup {
        std::shared_ptr<Clock> clock;
        std::unique_ptr<detail::Driver> driver;
        detail::BackgroundPool::Mode background_mode = detail::BackgroundPool::Mode::Threads;
        // 0: one per processor, at least 2 and at most 16.
        std::size_t background_threads = 0;
    };

protected:
    explicit App(Setup setup);

    // Cancels every task, drops every job and stops the background threads.
    // Runs once; the destructor calls it.
    void shutdown();
    detail::Driver& driver() const { return *m_driver; }
    const std::shared_ptr<detail::ForegroundQueue>& queue() const { return m_foreground.queue(); }
    const std::shared_ptr<detail::BackgroundPool>& pool() const { return m_background.pool(); }

private:
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<detail::Driver> m_driver;
    ForegroundExecutor m_foreground;
    BackgroundExecutor m_background;
    bool m_shut_down = false;
};

}  // namespace runtime
