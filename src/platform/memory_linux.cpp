/*
 * Asks glibc to release free heap pages, keeping no padding on top.
 */
#include <malloc.h>

#include "platform/memory.h"

namespace platform {
void trim_memory() { malloc_trim(0); }
}  // namespace platform
