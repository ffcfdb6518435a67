#pragma once

#include <chrono>
#include <mutex>

namespace runtime {

// Monotonic instants measure waits and timers; system times stamp records.
using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;

// Where the application reads the time. The program uses the system clock;
// tests use a FakeClock that only moves when told, so that rules measured in
// seconds or minutes run at once and always in the same order.
class Clock {
public:
    virtual ~Clock() = default;
    // Any thread.
    virtual Instant now() const = 0;
    virtual SystemTime system_now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    SystemTime system_now() const override { return std::chrono::system_clock::now(); }
};

class FakeClock final : public Clock {
public:
    // Starts at a fixed monotonic instant and at 2025-01-01 00:00:00 UTC.
    FakeClock();
    Instant now() const override;
    SystemTime system_now() const override;
    // Moves both clocks forward; a negative duration is ignored.
    void advance(Duration by);
    // Moves both clocks to `instant` when it lies ahead.
    void advance_to(Instant instant);

private:
    mutable std::mutex m_mutex;
    Instant m_now;
    SystemTime m_system_now;
};

}  // namespace runtime
