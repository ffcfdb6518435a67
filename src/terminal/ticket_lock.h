#pragma once

// A fair lock: whoever asked first gets it first, so the UI thread waits at
// most one hold of the reader thread (which feeds a bounded slice per hold)
// however fast a program writes.

#include <atomic>
#include <cstdint>

namespace terminal {

class TicketLock {
public:
    void lock() {
        const std::uint32_t ticket = m_next.fetch_add(1, std::memory_order_relaxed);
        for (;;) {
            std::uint32_t serving = m_serving.load(std::memory_order_acquire);
            if (serving == ticket) return;
            m_serving.wait(serving, std::memory_order_acquire);
        }
    }
    void unlock() {
        m_serving.fetch_add(1, std::memory_order_release);
        m_serving.notify_all();
    }

private:
    std::atomic<std::uint32_t> m_next{0};
    std::atomic<std::uint32_t> m_serving{0};
};

}  // namespace terminal
