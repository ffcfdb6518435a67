/*
 * Sleeps, then spins, and checks that the thread's processor clock moves for the second and hardly
 * for the first.
 */
#include "platform/thread_time.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

// Waiting costs the thread no processor time; working does.
TEST(ThreadTime, CountsWorkNotWaiting) {
    const auto start = platform::thread_cpu_time();
    std::this_thread::sleep_for(200ms);
    const auto slept = platform::thread_cpu_time() - start;
    EXPECT_LT(slept, 100ms);

    const auto before = platform::thread_cpu_time();
    // Volatile keeps the compiler from dropping the additions.
    volatile unsigned sink = 0;
    while (platform::thread_cpu_time() - before < 20ms) sink = sink + 1;
    EXPECT_GE(platform::thread_cpu_time() - before, 20ms);
}

}  // namespace
