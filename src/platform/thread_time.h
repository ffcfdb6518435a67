#pragma once

#include <chrono>

namespace platform {

// Processor time the calling thread has used so far. A limit on work kept in
// it holds the same on a busy machine, where wall time runs on while the
// thread waits for a processor. Zero when the system cannot tell.
std::chrono::nanoseconds thread_cpu_time();

}  // namespace platform
