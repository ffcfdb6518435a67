#pragma once

#include <chrono>
#include <cstdint>

#include "runtime/clock.h"

namespace store {

// A system time in whole milliseconds since 1970, the store's unit of time;
// 0 for a time before it. The store reads the time from its handle's clock
// (StoreHandle::now_ms), never from the system directly.
inline std::int64_t unix_ms(runtime::SystemTime at) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return ms > 0 ? static_cast<std::int64_t>(ms) : 0;
}

}  // namespace store
