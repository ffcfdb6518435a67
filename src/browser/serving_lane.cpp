/*
 * Runs queued jobs one after another on a single thread. post starts the thread with the first
 * job, work takes jobs from the front, and the destructor sets `ending`, which both of them check
 * under the lane's mutex.
 */
#include "browser/serving_lane.h"

#include "base/thread_name.h"

namespace browser {

ServingLane::~ServingLane() {
    if (!m_lane) return;
    // Declared outside the locked block so that the dropped jobs' captures are destroyed without
    // the mutex held.
    std::deque<std::move_only_function<void()>> dropped;
    bool busy = false;
    {
        std::lock_guard lock(m_lane->mutex);
        m_lane->ending = true;
        dropped.swap(m_lane->jobs);
        busy = m_lane->busy;
    }
    m_lane->work.notify_all();
    if (busy) {
        m_lane->thread.detach();
    } else if (m_lane->thread.joinable()) {
        m_lane->thread.join();
    }
}

void ServingLane::post(std::move_only_function<void()> job) {
    if (!m_lane) {
        m_lane = std::make_shared<Lane>();
        m_lane->thread = std::thread([lane = m_lane] { work(lane); });
    }
    {
        std::lock_guard lock(m_lane->mutex);
        if (m_lane->ending) return;
        m_lane->jobs.push_back(std::move(job));
    }
    m_lane->work.notify_all();
}

void ServingLane::work(const std::shared_ptr<Lane>& lane) {
    base::set_current_thread_name("browser-files");
    std::unique_lock lock(lane->mutex);
    for (;;) {
        lane->work.wait(lock, [&] { return lane->ending || !lane->jobs.empty(); });
        if (lane->ending) return;
        auto job = std::move(lane->jobs.front());
        lane->jobs.pop_front();
        // Set before unlocking, so the destructor can tell a running job, which it must not wait
        // for, from an idle thread.
        lane->busy = true;
        lock.unlock();
        job();
        // The job's captures go before the lock is taken again.
        job = nullptr;
        lock.lock();
        lane->busy = false;
    }
}

}  // namespace browser
