/*
 * Keeps a manually driven monotonic time and system time under one mutex, moving both by the same
 * step so they stay aligned.
 */
#include "runtime/clock.h"

namespace runtime {

FakeClock::FakeClock()
    : m_now(Instant{} + std::chrono::hours(1000)), m_system_now(SystemTime{} + std::chrono::seconds(1735689600)) {}

Instant FakeClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

SystemTime FakeClock::system_now() const {
    std::lock_guard lock(m_mutex);
    return m_system_now;
}

void FakeClock::advance(Duration by) {
    if (by <= Duration::zero()) return;
    std::lock_guard lock(m_mutex);
    m_now += by;
    m_system_now += std::chrono::duration_cast<SystemTime::duration>(by);
}

void FakeClock::advance_to(Instant instant) {
    std::lock_guard lock(m_mutex);
    if (instant <= m_now) return;
    // Has to come before m_now is overwritten, as the step is measured from its old value: going
    // from 10 s to 15 s adds 5 s here.
    m_system_now += std::chrono::duration_cast<SystemTime::duration>(instant - m_now);
    m_now = instant;
}

}  // namespace runtime
