#pragma once

// Test support: takes an agent's messages on a thread of its own, as the
// connection's consumer does on the UI thread, so that replies reach their
// callers.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/connection/incoming.h"

namespace agent::test_support {

// Waits for a condition that the agent's threads make true, with a generous
// limit so that a fault fails the test instead of hanging it.
template <typename F>
bool eventually(F&& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Release the Rpc before the consumer: its thread ends with the agent's output.
class Consumer {
public:
    explicit Consumer(IncomingReceiver receiver)
        : m_thread([this, r = std::move(receiver)]() mutable {
              while (auto message = next_message_blocking(r)) {
                  std::lock_guard lock(m_mutex);
                  m_messages.push_back(std::move(*message));
              }
              std::lock_guard lock(m_mutex);
              m_ended = true;
          }) {}
    ~Consumer() { m_thread.join(); }

    bool closed() {
        std::lock_guard lock(m_mutex);
        return !m_messages.empty() && m_messages.back().is<AgentMessage::Closed>();
    }
    std::vector<std::string> notifications() {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (auto& m : m_messages)
            if (m.is<AgentMessage::Notification>()) out.push_back(m.as<AgentMessage::Notification>().method);
        return out;
    }

    std::vector<std::pair<std::string, base::Json>> notifications_with_params() {
        std::lock_guard lock(m_mutex);
        std::vector<std::pair<std::string, base::Json>> out;
        for (auto& m : m_messages)
            if (m.is<AgentMessage::Notification>())
                out.emplace_back(m.as<AgentMessage::Notification>().method, m.as<AgentMessage::Notification>().params);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<AgentMessage> m_messages;
    bool m_ended = false;
    std::thread m_thread;
};

}  // namespace agent::test_support
