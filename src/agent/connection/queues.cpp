/*
 * Carries outgoing buffers from a sending end to a receiving end, and separately keeps the latest
 * lines of an error stream. Both queue ends share one state, so whichever is destroyed first
 * leaves a flag there for the other. A lost sender lets the receiver drain what is queued before
 * it ends, while a lost receiver discards the queue and makes later sends fail.
 */
#include "agent/connection/queues.h"

namespace agent {

namespace detail {

struct WriterQueueState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> buffers;
    bool sender_gone = false;
    bool receiver_gone = false;
};

}  // namespace detail

std::pair<WriterSender, WriterReceiver> make_writer_queue() {
    auto state = std::make_shared<detail::WriterQueueState>();
    return {WriterSender(state), WriterReceiver(state)};
}

WriterSender& WriterSender::operator=(WriterSender&& other) noexcept {
    if (this != &other) {
        // The temporary takes the old state and its destructor closes that queue; merely
        // overwriting the pointer would leave the old queue's receiver waiting in pop.
        WriterSender old(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

WriterSender::~WriterSender() {
    if (!m_state) return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->sender_gone = true;
    }
    m_state->changed.notify_all();
}

bool WriterSender::send(std::string buffer) const {
    if (!m_state) return false;
    {
        std::lock_guard lock(m_state->mutex);
        // Checked under the same lock as the push, so no buffer can enter after the receiver has
        // cleared the queue.
        if (m_state->receiver_gone) return false;
        m_state->buffers.push_back(std::move(buffer));
    }
    m_state->changed.notify_one();
    return true;
}

WriterReceiver& WriterReceiver::operator=(WriterReceiver&& other) noexcept {
    if (this != &other) {
        WriterReceiver old(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

WriterReceiver::~WriterReceiver() {
    if (!m_state) return;
    std::lock_guard lock(m_state->mutex);
    m_state->receiver_gone = true;
    m_state->buffers.clear();
}

std::optional<std::string> WriterReceiver::pop() {
    if (!m_state) return std::nullopt;
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return !m_state->buffers.empty() || m_state->sender_gone; });
    // Empty after the wait means the sender is gone and everything it queued has been handed out.
    if (m_state->buffers.empty()) return std::nullopt;
    std::string buffer = std::move(m_state->buffers.front());
    m_state->buffers.pop_front();
    return buffer;
}

std::optional<std::string> WriterReceiver::try_pop() {
    if (!m_state) return std::nullopt;
    std::lock_guard lock(m_state->mutex);
    if (m_state->buffers.empty()) return std::nullopt;
    std::string buffer = std::move(m_state->buffers.front());
    m_state->buffers.pop_front();
    return buffer;
}

void StderrTail::push(std::string line) {
    std::lock_guard lock(m_mutex);
    // With 40 lines held, the 41st pushes out the oldest.
    if (m_lines.size() >= capacity) m_lines.pop_front();
    m_lines.push_back(std::move(line));
}

std::vector<std::string> StderrTail::lines() const {
    std::lock_guard lock(m_mutex);
    return {m_lines.begin(), m_lines.end()};
}

void StderrTail::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_finished_cv.notify_all();
}

bool StderrTail::wait_finished(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    // True at once if finish already ran, false when the limit passes first.
    return m_finished_cv.wait_for(lock, limit, [&] { return m_finished; });
}

}  // namespace agent
