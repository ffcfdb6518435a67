/*
 * Reads the kernel's processor clock for the calling thread and joins its seconds and nanoseconds
 * into one duration.
 */
#include "platform/thread_time.h"

#include <time.h>

namespace platform {

std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return std::chrono::nanoseconds::zero();
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace platform
