#include "runtime/serial_queue.h"

namespace runtime {

void SerialQueue::State::run_queued() const {
    std::unique_lock lock(mutex);
    while (!jobs.empty()) {
        detail::Job job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
    drain = Drain::Idle;
    lock.unlock();
    idle.notify_all();
}

void SerialQueue::push(detail::Job job) const {
    bool post = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        if (m_state->drain == Drain::Idle) {
            m_state->drain = Drain::Posted;
            post = true;
        }
    }
    if (!post) return;
    // The drain holds the state, so the jobs run even when every handle is gone.
    auto drain = [state = m_state] {
        {
            std::lock_guard lock(state->mutex);
            // A drain taken over by run_now, or one posted before it: nothing left for this one.
            if (state->drain != Drain::Posted) return;
            state->drain = Drain::Running;
        }
        state->run_queued();
    };
    if (on_own_poster())
        m_post(std::move(drain));
    else
        m_pool.post(std::move(drain));
}

bool SerialQueue::on_own_poster() const {
    return m_post && m_pool.pool()->mode() == detail::BackgroundPool::Mode::Threads;
}

void SerialQueue::drain_here() const {
    {
        std::unique_lock lock(m_state->mutex);
        m_state->idle.wait(lock, [&] { return m_state->drain != Drain::Running; });
        // A drain that was posted and has not started finds the queue taken over.
        m_state->drain = Drain::Running;
    }
    m_state->run_queued();
}

}  // namespace runtime
