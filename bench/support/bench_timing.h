#pragma once

// Timing shared by the benchmarks that compare our drawing with bare Qt
// doing the same work.

#include <chrono>
#include <functional>

namespace bench_support {

// The mean wall time of one call of `fn`, in seconds, over `repeat` calls.
inline double seconds_of(const std::function<void()>& fn, int repeat) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int i = 0; i < repeat; ++i) fn();
    return std::chrono::duration<double>(Clock::now() - start).count() / repeat;
}

}  // namespace bench_support
