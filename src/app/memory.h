#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace runtime {
class App;
}

namespace app {

// How the trimming reaches time and the background: a timer on the UI thread
// and a job on the background executor whose end is reported back on the UI
// thread.
struct TrimScheduler {
    std::function<void(std::chrono::milliseconds delay, std::function<void()> then)> after;
    std::function<void(std::function<void()> job, std::function<void()> done)> in_background;
};

// Hands freed heap memory back to the system.
void compact_heap();
// The same; on Linux giving back the heap is also all there is to trimming
// the working set, so the flag changes nothing here.
void trim_memory(bool trim_working_set);

// The application-wide hook (a global of the application, installed by the
// start-up) through which a component reports that it let go of large
// memory: one compaction two seconds later, however many reports come
// meanwhile.
class MemoryTrimHook {
public:
    MemoryTrimHook(TrimScheduler scheduler, std::function<void()> compact = compact_heap);
    // Call on the UI thread.
    void request_memory_trim() const;
    bool pending() const { return m_state->pending; }

private:
    struct State {
        TrimScheduler scheduler;
        std::function<void()> compact;
        bool pending = false;
    };
    std::shared_ptr<State> m_state;
};

// The loop's reckoning, one call per 30-second tick: whether a job runs this
// tick and, if so, whether it also trims the working set.
class TrimLoopState {
public:
    static constexpr std::chrono::seconds tick{30};
    std::optional<bool> on_tick(bool has_active_window);

private:
    std::chrono::seconds m_since_trim{0};
    std::chrono::seconds m_inactive_for{0};
};

// Runs for the life of the application: waits a tick, runs that tick's job
// in the background and waits for it, and so on.
void memory_trim_loop(TrimScheduler scheduler, std::function<bool()> has_active_window,
                      std::function<void(bool)> trim = trim_memory);

// The scheduler over the application's executors: timers of the background
// executor, jobs on its threads. The application outlives every use.
TrimScheduler runtime_trim_scheduler(runtime::App& app);

}  // namespace app
