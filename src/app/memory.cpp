/*
 * Gives freed memory back to the system in two ways: on request, through a hook that gathers
 * reports into one delayed pass, and periodically, through a loop that ticks for as long as its
 * scheduler calls back. Both reach timers and background work only through a TrimScheduler. Their
 * state is held by shared pointers inside the pending callbacks.
 */
#include "app/memory.h"

#include "platform/memory.h"
#include "runtime/app.h"

namespace app {

void compact_heap() { platform::trim_memory(); }

void trim_memory(bool) { platform::trim_memory(); }

MemoryTrimHook::MemoryTrimHook(TrimScheduler scheduler, std::function<void()> compact)
    : m_state(std::make_shared<State>(State{std::move(scheduler), std::move(compact), false})) {}

void MemoryTrimHook::request_memory_trim() const {
    if (m_state->pending) return;
    m_state->pending = true;
    // The callback holds the state itself, not the hook, so the hook may be destroyed while a pass
    // is waiting.
    m_state->scheduler.after(std::chrono::seconds(2), [state = m_state] {
        // Cleared before the job starts: a report during the compaction
        // starts a new pass.
        state->pending = false;
        state->scheduler.in_background(state->compact, [] {});
    });
}

std::optional<bool> TrimLoopState::on_tick(bool has_active_window) {
    m_since_trim += tick;
    m_inactive_for = has_active_window ? std::chrono::seconds(0) : m_inactive_for + tick;
    // Compared for equality, so a stretch of inactivity trims once.
    bool trim_working_set = m_inactive_for == std::chrono::seconds(120);
    // Example: active for ticks 1 and 2, then inactive. Tick 4 reaches 120 seconds since the start
    // and returns false; tick 6 reaches 120 inactive seconds and returns true; tick 10 returns
    // false again, as every job restarts the first count.
    if (!trim_working_set && m_since_trim < std::chrono::seconds(120)) return std::nullopt;
    m_since_trim = std::chrono::seconds(0);
    return trim_working_set;
}

namespace {

struct Loop : std::enable_shared_from_this<Loop> {
    TrimScheduler scheduler;
    std::function<bool()> has_active_window;
    std::function<void(bool)> trim;
    TrimLoopState state;

    void wait_for_tick() {
        scheduler.after(TrimLoopState::tick, [self = shared_from_this()] { self->on_tick(); });
    }
    void on_tick() {
        auto job = state.on_tick(has_active_window());
        if (!job) return wait_for_tick();
        // The next tick is armed only when the job is done, so two trims of this loop never
        // overlap and a job's own duration is not counted.
        scheduler.in_background([trim = trim, working_set = *job] { trim(working_set); },
                                [self = shared_from_this()] { self->wait_for_tick(); });
    }
};

}  // namespace

void memory_trim_loop(TrimScheduler scheduler, std::function<bool()> has_active_window,
                      std::function<void(bool)> trim) {
    auto loop = std::make_shared<Loop>();
    loop->scheduler = std::move(scheduler);
    loop->has_active_window = std::move(has_active_window);
    loop->trim = std::move(trim);
    // From here the waiting callback is what keeps the loop alive, since the local pointer ends
    // with this function.
    loop->wait_for_tick();
}

TrimScheduler runtime_trim_scheduler(runtime::App& app) {
    TrimScheduler scheduler;
    scheduler.after = [&app](std::chrono::milliseconds delay, std::function<void()> then) {
        app.spawn([&app, delay, then = std::move(then)]() -> runtime::Task<void> {
               co_await app.background().timer(delay);
               then();
           })
            .detach();
    };
    scheduler.in_background = [&app](std::function<void()> job, std::function<void()> done) {
        app.spawn([&app, job = std::move(job), done = std::move(done)]() -> runtime::Task<void> {
               co_await app.background().spawn(job);
               done();
           })
            .detach();
    };
    return scheduler;
}

}  // namespace app
