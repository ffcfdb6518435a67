#include "agent/connection/process_reaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/thread_name.h"

namespace agent {

namespace {

class Reaper {
public:
    ~Reaper() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

    void add(platform::ChildProcess child) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(child));
            if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_one();
    }

private:
    void run() {
        base::set_current_thread_name("agent-reaper");
        for (;;) {
            std::optional<platform::ChildProcess> child;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                if (m_queue.empty()) return;
                child = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Errors are ignored: the group may already be gone.
            (void)child->kill_group();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<platform::ChildProcess> m_queue;
    bool m_closing = false;
    std::thread m_thread;
};

Reaper& reaper() {
    static Reaper instance;
    return instance;
}

}  // namespace

void reap_in_background(platform::ChildProcess child) { reaper().add(std::move(child)); }

}  // namespace agent
