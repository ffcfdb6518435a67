#pragma once

namespace base {

// Whether spawn_named_thread (base/thread_name.h) has started a thread in
// this process yet: what must happen while the process is still one thread
// asks this.
bool named_thread_started();

}  // namespace base
