/*
 * Runs a lane's jobs on one thread that the first post starts. The lane and the thread share a
 * State whose mutex guards the job queue and the busy and ending flags; post adds a job and wakes
 * the thread, and the worker loop releases the mutex while a job or the quiet tidying runs. The
 * destructor reads busy to choose between joining and detaching.
 */
#include "runtime/thread_lane.h"

#include "base/thread_name.h"

namespace runtime {

ThreadLane::~ThreadLane() {
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(m_mutex);
        state = std::move(m_state);
    }
    if (!state) return;
    std::deque<std::move_only_function<void()>> dropped;
    bool busy = false;
    {
        std::lock_guard lock(state->mutex);
        state->ending = true;
        // Swapped out so that the jobs' captures are destroyed after the mutex is released.
        dropped.swap(state->jobs);
        busy = state->busy;
    }
    state->work.notify_all();
    if (busy) {
        // The thread may end up with the last reference to the state, and a std::jthread still
        // joinable when destroyed there would try to join itself.
        state->thread.detach();
    } else if (state->thread.joinable()) {
        state->thread.join();
    }
}

void ThreadLane::post(std::move_only_function<void()> job) {
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state) {
            m_state = std::make_shared<State>();
            m_state->around = m_around;
            m_state->quiet = m_quiet;
            m_state->thread = std::jthread([held = m_state, name = m_name] { work(held, name); });
        }
        state = m_state;
    }
    {
        std::lock_guard lock(state->mutex);
        if (state->ending) return;
        state->jobs.push_back(std::move(job));
    }
    state->work.notify_all();
}

void ThreadLane::work(const std::shared_ptr<State>& state, const std::string& name) {
    base::set_current_thread_name(name);
    std::unique_lock lock(state->mutex);
    const auto has_work = [&] { return state->ending || !state->jobs.empty(); };
    // Whether a job ran since the quiet spell's tidying was last done.
    bool worked = false;
    for (;;) {
        if (worked && state->quiet.run) {
            if (!state->work.wait_for(lock, state->quiet.after, has_work)) {
                state->busy = true;
                lock.unlock();
                // False from the tidying keeps worked true, so another spell is timed; true leads
                // to the untimed wait.
                worked = !state->quiet.run();
                lock.lock();
                state->busy = false;
                continue;
            }
        } else {
            state->work.wait(lock, has_work);
        }
        if (state->ending) return;
        auto job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->busy = true;
        lock.unlock();
        if (state->around)
            state->around(job);
        else
            job();
        // The job's captures go before the lock is taken again.
        job = nullptr;
        lock.lock();
        state->busy = false;
        worked = true;
    }
}

}  // namespace runtime
