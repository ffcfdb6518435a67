#include "agent/connection/process_reaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/thread_name.h"

namespace agent {

namespace {

class Reaper {
public:
    void add(platform::ChildProcess child) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(child));
            if (!m_thread.joinable()) m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
        }
        m_wake.notify_one();
    }

private:
    void run(std::stop_token stop) {
        base::set_current_thread_name("agent-reaper");
        for (;;) {
            std::optional<platform::ChildProcess> child;
            {
                std::unique_lock lock(m_mutex);
                // A stop still drains what is queued, so no agent outlives the program.
                m_wake.wait(lock, stop, [this] { return !m_queue.empty(); });
                if (m_queue.empty()) return;
                child = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Errors are ignored: the group may already be gone.
            (void)child->kill_group();
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<platform::ChildProcess> m_queue;
    // Last, so that it is asked to stop and joined before the queue it drains goes.
    std::jthread m_thread;
};

Reaper& reaper() {
    static Reaper instance;
    return instance;
}

}  // namespace

void reap_in_background(platform::ChildProcess child) { reaper().add(std::move(child)); }

}  // namespace agent
