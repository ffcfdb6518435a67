/*
 * Runs an application by hand on the test's thread, against a fake clock. The loops share one
 * order: foreground jobs, then due timers, then, in manual mode where background jobs are wanted,
 * a single one before the foreground is looked at again. The driver just records wakes and the
 * quit request; run_until() is the loop that sleeps on it.
 */
#include "runtime/test_app.h"

#include <condition_variable>
#include <mutex>

#include "platform/drive_map.h"

namespace runtime {

class TestApp::Driver final : public detail::Driver {
public:
    void wake() override {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_changed.notify_all();
    }
    void schedule_timer(Instant) override {}
    void quit() override { m_quit = true; }

    // Waits for a wake (real time); whether one came.
    bool wait(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        bool woken = m_changed.wait_until(lock, deadline, [&] { return m_woken; });
        // Cleared under the lock as the wait ends, so a wake that came before the wait still ends
        // it at once, and several wakes count as one.
        m_woken = false;
        return woken;
    }
    bool quit_requested() const { return m_quit; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_woken = false;
    bool m_quit = false;
};

namespace {

App::Setup test_setup(TestApp::Options options, std::shared_ptr<FakeClock> clock,
                      std::unique_ptr<detail::Driver> driver) {
    App::Setup setup;
    setup.clock = std::move(clock);
    setup.driver = std::move(driver);
    // 0 gives Manual with a thread count of 1; 4 gives Threads with 4.
    setup.background_mode =
        options.background_threads ? detail::BackgroundPool::Mode::Threads : detail::BackgroundPool::Mode::Manual;
    setup.background_threads = options.background_threads ? options.background_threads : 1;
    return setup;
}

}  // namespace

TestApp::TestApp() : TestApp(Options{}) {}

TestApp::TestApp(Options options) : TestApp(options, std::make_shared<FakeClock>(), std::make_unique<Driver>()) {}

// The clock is copied into the setup and moved into the member only once the base is built; moving
// it earlier would leave m_clock null.
TestApp::TestApp(Options options, std::shared_ptr<FakeClock> clock, std::unique_ptr<Driver> driver)
    : App(test_setup(options, clock, std::move(driver))),
      m_clock(std::move(clock)),
      m_driver(static_cast<Driver*>(&App::driver())) {
    // The test's thread stands for the UI thread and, with the single-threaded
    // pool, for the shared workers too, so that a look at a drive from either
    // fails the test as it would stop the window.
    platform::mark_never_blocking("the UI thread");
}

TestApp::~TestApp() { platform::mark_never_blocking(nullptr); }

void TestApp::run_until_idle() {
    auto& q = *queue();
    auto& p = *pool();
    for (;;) {
        if (q.run_pending()) continue;
        if (q.fire_due_timers()) continue;
        if (p.mode() == detail::BackgroundPool::Mode::Manual) {
            if (p.run_one()) continue;
            break;
        }
        if (!p.busy()) {
            // A job may have posted foreground work after run_pending() looked and before the pool
            // went idle, so the queue is checked once more.
            if (q.has_pending()) continue;
            break;
        }
        p.wait_idle(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
    }
}

void TestApp::run_foreground_until_idle() {
    auto& q = *queue();
    while (q.run_pending() || q.fire_due_timers()) {
    }
}

void TestApp::advance_clock(Duration by) {
    const Instant target = m_clock->now() + by;
    for (;;) {
        run_until_idle();
        // Asked afresh each round, since the jobs just run may have added timers. With timers at 1
        // s and 3 s and `by` at 2 s, the first fires at 1 s, the loop stops because 3 s lies past
        // the target, and the clock ends at 2 s.
        auto next = queue()->next_deadline();
        if (!next || *next > target) break;
        m_clock->advance_to(*next);
        queue()->fire_due_timers();
    }
    m_clock->advance_to(target);
    run_until_idle();
}

bool TestApp::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto& q = *queue();
    auto& p = *pool();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Unlike run_until_idle this never waits for the pool: a background job
    // may be waiting for something that only the condition's side provides.
    for (;;) {
        bool ran = q.run_pending() || q.fire_due_timers();
        if (!ran && p.mode() == detail::BackgroundPool::Mode::Manual) ran = p.run_one();
        if (done()) return true;
        if (ran) continue;
        const auto now = std::chrono::steady_clock::now();
        // Reached only in a round that ran nothing, so queued work goes first even with a zero
        // timeout.
        if (now >= deadline) return false;
        // The 5 ms cap gets `done` checked again even when it changes without a wake.
        m_driver->wait(std::min(deadline, now + std::chrono::milliseconds(5)));
    }
}

bool TestApp::quit_requested() const { return m_driver->quit_requested(); }

}  // namespace runtime
