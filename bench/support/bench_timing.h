#pragma once

// Timing shared by the benchmarks that compare our drawing with bare Qt
// doing the same work.

#include <time.h>

#include <chrono>
#include <functional>
#include <vector>

namespace bench_support {

// The CPU time the calling thread has used, in seconds: beside a wall time it
// tells the work measured from the time the machine gave to others.
inline double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The wall and thread CPU time of one measured step.
struct StepTimer {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = thread_cpu_seconds();
    void record(std::vector<double>& walls, std::vector<double>& cpus) const {
        walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
        cpus.push_back(thread_cpu_seconds() - cpu);
    }
};

// The mean wall time of one call of `fn`, in seconds, over `repeat` calls.
inline double seconds_of(const std::function<void()>& fn, int repeat) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int i = 0; i < repeat; ++i) fn();
    return std::chrono::duration<double>(Clock::now() - start).count() / repeat;
}

}  // namespace bench_support
