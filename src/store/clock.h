#pragma once

#include <chrono>
#include <cstdint>

namespace store {

// The system clock in whole milliseconds since 1970; 0 for a clock before it.
inline std::int64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms > 0 ? static_cast<std::int64_t>(ms) : 0;
}

}  // namespace store
