/*
 * Ends the process by handing the status straight to _exit(2).
 */
#include "platform/end_now.h"

#include <unistd.h>

namespace platform {

void end_process_now(int status) noexcept { ::_exit(status); }

}  // namespace platform
