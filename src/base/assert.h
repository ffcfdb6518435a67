#pragma once

namespace base {
// Logs a broken invariant with its place. Debug builds abort; release builds
// log and return false so that the caller can recover.
bool assert_failed(const char* condition, const char* file, int line);
}  // namespace base

// A programmer error, not a failure: evaluates to the condition's truth.
#define QM_ASSERT(cond) (static_cast<bool>(cond) ? true : ::base::assert_failed(#cond, __FILE__, __LINE__))
