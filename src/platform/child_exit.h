#pragma once

// Seeing a child's end without waiting for its output to end: a program on a
// pseudo-terminal may leave children behind that keep the terminal open long
// after it exited.

#include "base/error.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

namespace platform {

// A descriptor that becomes readable once `child` has ended, before it is
// reaped (the reaping stays `ChildProcess::try_wait`'s). Fails on a kernel
// without process descriptors; the caller then asks `try_wait` now and then.
[[nodiscard]] base::Result<UniqueFd> watch_child_exit(const ChildProcess& child);

}  // namespace platform
