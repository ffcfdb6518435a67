#pragma once

// Ends agent processes away from the thread that lets go of them: the
// whole process group is killed and the child reaped on the reaper's own
// thread ("agent-reaper"), so that a child slow to die never holds up the
// UI. The reaper lives as long as the program and finishes its queue when
// the program ends.

#include "platform/process.h"

namespace agent {

void reap_in_background(platform::ChildProcess child);

}  // namespace agent
