/*
 * Runs posted jobs on two sides: one foreground thread woken through a driver, and a pool of
 * background workers. A foreground job is queued under a mutex, the driver is asked for one wake,
 * and a later pass takes the whole batch; timers sit in a heap of which only the earliest is
 * handed to the driver. Thread-local marks tell code which side it runs on. Both queues move jobs
 * out under the lock but run and destroy them outside it, since either may post again.
 */
#include "runtime/queue.h"

#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "base/log.h"
#include "base/thread_name.h"
#include "platform/beneath.h"
#include "platform/drive_map.h"

namespace runtime::detail {

namespace {

thread_local bool t_background_job = false;
// A count, not a flag: one thread may own several queues, and closing one must not unmark it.
thread_local int t_foreground_queues = 0;
thread_local int t_ui_dispatch = 0;

// Restores the previous value instead of clearing it, so the end of a nested scope leaves the
// outer job marked.
class BackgroundScope {
public:
    BackgroundScope() : m_previous(t_background_job) { t_background_job = true; }
    ~BackgroundScope() { t_background_job = m_previous; }
    BackgroundScope(const BackgroundScope&) = delete;
    BackgroundScope& operator=(const BackgroundScope&) = delete;

private:
    bool m_previous;
};

// Exceptions stop here, so a throwing job neither ends its worker nor skips the rest of a batch;
// the call after the catch runs either way.
void run_guarded(Job& job, std::string_view what) {
    try {
        job();
    } catch (...) {
        log_escaped_exception(what);
    }
    platform::end_job_below_roots(what);
}

}  // namespace

void log_escaped_exception(std::string_view what) { log_escaped_exception(std::current_exception(), what); }

void log_escaped_exception(const std::exception_ptr& error, std::string_view what) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        QM_ERROR("bug: {} ended with an exception: {}", what, e.what());
    } catch (...) {
        QM_ERROR("bug: {} ended with an exception of unknown type", what);
    }
}

std::string describe_origin(const std::source_location& origin) {
    std::string_view file = origin.file_name();
    if (file.empty()) return "an unknown place";
    // The path as the compiler saw it; from the source folder on is enough.
    if (auto at = file.rfind("/src/"); at != std::string_view::npos) file.remove_prefix(at + 1);
    return fmt::format("{}:{}", file, origin.line());
}

void wrong_thread(const char* what) {
    QM_ERROR("bug: {} was used on the thread \"{}\", not on its foreground thread; stopping", what,
             base::current_thread_name());
    // abort() runs no destructors, so the message has to be written out first.
    base::log::flush();
    std::abort();
}

bool in_background_job() { return t_background_job; }
bool on_foreground_thread() { return t_foreground_queues > 0 && !t_background_job; }

UiDispatch::UiDispatch() { ++t_ui_dispatch; }
UiDispatch::~UiDispatch() { --t_ui_dispatch; }
bool in_ui_dispatch() { return t_ui_dispatch > 0 && on_foreground_thread(); }

// ---------------------------------------------------------------------------
// Foreground queue

ForegroundQueue::ForegroundQueue(std::shared_ptr<const Clock> clock)
    : m_clock(std::move(clock)), m_thread(std::this_thread::get_id()) {
    ++t_foreground_queues;
}

void ForegroundQueue::post(Job job) {
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_incoming.push_back(std::move(job));
    // One wake serves every job posted until the next pass: ten posts in a row wake the driver
    // once. Without a driver the job waits for attach().
    if (!m_wake_pending && m_driver) {
        m_wake_pending = true;
        m_driver->wake();
    }
}

bool ForegroundQueue::is_current() const { return std::this_thread::get_id() == m_thread && !t_background_job; }

void ForegroundQueue::attach(Driver* driver) {
    std::lock_guard lock(m_mutex);
    m_driver = driver;
    m_wake_pending = false;
    if (m_driver && !m_incoming.empty()) {
        m_wake_pending = true;
        m_driver->wake();
    }
}

bool ForegroundQueue::run_pending() {
    std::vector<Job> batch;
    {
        std::lock_guard lock(m_mutex);
        // Cleared under the same lock as the swap: a job posted later lands in the next batch and
        // must ask for its own wake.
        m_wake_pending = false;
        if (m_incoming.empty()) return false;
        batch.swap(m_incoming);
        // Jobs posted from here on need a new wake.
    }
    const UiDispatch answering;
    for (auto& job : batch) {
        run_guarded(job, "a foreground job");
        // Frees what the job captured before the next one runs, not at the end of the batch.
        job = nullptr;
    }
    // Hand the storage back so that a steady stream of jobs does not allocate.
    batch.clear();
    std::lock_guard lock(m_mutex);
    if (m_incoming.empty() && m_incoming.capacity() < batch.capacity()) m_incoming.swap(batch);
    return true;
}

void ForegroundQueue::close() {
    std::vector<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_driver = nullptr;
        dropped.swap(m_incoming);
    }
    // The count is thread-local, so only the thread that raised it may lower it, and m_counted
    // keeps a second close() from lowering it twice.
    if (m_counted && is_current()) {
        m_counted = false;
        --t_foreground_queues;
    }
    dropped.clear();
    m_timers = {};
    m_armed.reset();
}

bool ForegroundQueue::drop_pending() {
    std::vector<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_incoming);
    }
    return !dropped.empty();
}

bool ForegroundQueue::has_pending() const {
    std::lock_guard lock(m_mutex);
    return !m_incoming.empty();
}

Task<void> ForegroundQueue::timer_at(Instant deadline) {
    auto core = std::make_shared<TaskCore<void>>();
    core->started = true;
    core->executor = shared_from_this();
    // The heap holds the core weakly: a dropped task leaves a dead entry, which is skipped when it
    // reaches the top.
    m_timers.push(TimerEntry{deadline, ++m_timer_sequence, core});
    // With the driver armed for 500 ms, a timer at 800 ms changes nothing, while one at 200 ms
    // re-arms it.
    if (!m_armed || deadline < *m_armed) arm_driver_timer();
    return Task<void>(std::move(core));
}

std::optional<Instant> ForegroundQueue::next_deadline() {
    while (!m_timers.empty()) {
        auto core = m_timers.top().core.lock();
        if (core && core->status == TaskStatus::Pending) return m_timers.top().deadline;
        m_timers.pop();
    }
    return std::nullopt;
}

void ForegroundQueue::arm_driver_timer() {
    m_armed = next_deadline();
    if (m_armed && m_driver) m_driver->schedule_timer(*m_armed);
}

bool ForegroundQueue::fire_due_timers() {
    // Read once, so timers made during the pass fire in it only if due by this instant.
    const Instant now = m_clock->now();
    bool fired = false;
    const UiDispatch answering;
    while (!m_timers.empty() && m_timers.top().deadline <= now) {
        auto core = m_timers.top().core.lock();
        m_timers.pop();
        if (core && core->status == TaskStatus::Pending) {
            core->complete();
            fired = true;
        }
    }
    // m_armed may still hold the deadline just passed; left so, every later timer would compare as
    // no earlier and never reach the driver.
    arm_driver_timer();
    return fired;
}

bool ForegroundQueue::cancel_live_tasks() {
    if (m_live.empty()) return false;
    // Starts from begin() each round, because abandoning a task may change the set and invalidate
    // iterators; the erase guarantees progress.
    while (!m_live.empty()) {
        TaskCoreBase* core = *m_live.begin();
        auto keep = core->shared_from_this();
        keep->abandon();
        m_live.erase(core);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Background pool

BackgroundPool::BackgroundPool(Mode mode, std::size_t threads, std::shared_ptr<ForegroundQueue> foreground)
    : m_mode(mode), m_foreground(std::move(foreground)) {
    if (m_mode != Mode::Threads) return;
    if (threads == 0) threads = 1;
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        m_threads.push_back(base::spawn_named_thread(fmt::format("bg-worker-{}", i + 1),
                                                     [this](std::stop_token stop) { work(std::move(stop)); }));
    }
}

BackgroundPool::~BackgroundPool() { stop(); }

void BackgroundPool::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;
        m_jobs.push_back(std::move(job));
    }
    if (m_mode == Mode::Threads) m_work.notify_one();
}

void BackgroundPool::stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        // Lets the destructor follow an explicit stop() without doing the work again.
        if (m_stopped && m_threads.empty()) return;
        m_stopped = true;
        dropped.swap(m_jobs);
    }
    // Workers wait on a plain condition variable, which a stop request alone does not wake.
    m_work.notify_all();
    // jthread's destructor asks the thread to stop and joins it.
    m_threads.clear();
    dropped.clear();
    m_idle.notify_all();
}

void BackgroundPool::work(std::stop_token stop) {
    t_background_job = true;
    // A shared worker held by a drive holds every job queued behind it.
    platform::mark_never_blocking("a shared worker");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [&] { return m_stopped || stop.stop_requested() || !m_jobs.empty(); });
            if (m_stopped || stop.stop_requested()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Raised under the lock that pops the job, so busy() never finds it neither queued nor
            // running.
            ++m_running;
        }
        run_guarded(job, "a background job");
        // Destroyed before m_running falls: once wait_idle() reports idle, the job's captures are
        // gone too.
        job = nullptr;
        std::lock_guard lock(m_mutex);
        --m_running;
        if (m_running == 0 && m_jobs.empty()) m_idle.notify_all();
    }
}

bool BackgroundPool::run_one() {
    Job job;
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty()) return false;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_running;
    }
    {
        BackgroundScope scope;
        run_guarded(job, "a background job");
        // Still inside the scope, so destructors of the captures also count as background work.
        job = nullptr;
    }
    std::lock_guard lock(m_mutex);
    --m_running;
    return true;
}

bool BackgroundPool::busy() const {
    std::lock_guard lock(m_mutex);
    return !m_jobs.empty() || m_running > 0;
}

bool BackgroundPool::wait_idle(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(m_mutex);
    // Yields the condition's value at the end, so false means work remained at the deadline.
    return m_idle.wait_until(lock, deadline, [&] { return m_jobs.empty() && m_running == 0; });
}

}  // namespace runtime::detail
