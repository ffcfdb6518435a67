/*
 * Passes lists of URLs from sending threads to a reader through a queue that both ends share by
 * `shared_ptr`, so either end may be destroyed first. The channel's fields are read and written
 * under its mutex, while the wake callback is copied out and called after unlocking. Closing the
 * sender refuses new lists but leaves the queued ones to be read.
 */
#include "app/url_channel.h"

namespace app {

std::pair<UrlChannel::Sender, UrlChannel::Receiver> UrlChannel::make() {
    auto channel = std::make_shared<UrlChannel>();
    return {Sender(channel), Receiver(channel)};
}

bool UrlChannel::Sender::send(List urls) const {
    std::function<void()> wake;
    {
        std::lock_guard lock(m_channel->m_mutex);
        if (m_channel->m_receiver_gone || m_channel->m_sender_closed) return false;
        m_channel->m_queue.push_back(std::move(urls));
        wake = m_channel->m_wake;
    }
    // Called unlocked, since the callback may itself call `try_receive`, which takes the same
    // non-recursive mutex.
    if (wake) wake();
    return true;
}

void UrlChannel::Sender::close() {
    std::function<void()> wake;
    {
        std::lock_guard lock(m_channel->m_mutex);
        m_channel->m_sender_closed = true;
        wake = m_channel->m_wake;
    }
    if (wake) wake();
}

UrlChannel::Receiver::~Receiver() {
    if (!m_channel) return;
    std::lock_guard lock(m_channel->m_mutex);
    m_channel->m_receiver_gone = true;
    m_channel->m_queue.clear();
    m_channel->m_wake = nullptr;
}

std::optional<UrlChannel::List> UrlChannel::Receiver::try_receive() {
    if (!m_channel) return std::nullopt;
    std::lock_guard lock(m_channel->m_mutex);
    if (m_channel->m_queue.empty()) return std::nullopt;
    List front = std::move(m_channel->m_queue.front());
    m_channel->m_queue.pop_front();
    return front;
}

bool UrlChannel::Receiver::finished() const {
    if (!m_channel) return true;
    std::lock_guard lock(m_channel->m_mutex);
    return m_channel->m_sender_closed && m_channel->m_queue.empty();
}

// Setting a callback does not call it for lists queued earlier; `try_receive` still returns those.
void UrlChannel::Receiver::on_ready(std::function<void()> wake) {
    if (!m_channel) return;
    std::lock_guard lock(m_channel->m_mutex);
    m_channel->m_wake = std::move(wake);
}

}  // namespace app
