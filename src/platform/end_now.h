#pragma once

namespace platform {

// Ends the calling process at once with `status`: no exit handlers, no
// static destructors, no flush of stdio. For a process whose other threads
// may still use what those would destroy (a forked child, a helper relaying
// to its own peer, the quit's deadline), where the program's quit road
// cannot run. Safe from a signal handler and in a forked child; whatever the
// caller wants on the disk or the wire (the log) it flushes first.
[[noreturn]] void end_process_now(int status) noexcept;

}  // namespace platform
