#pragma once

namespace platform {
// Hands freed heap memory back to the operating system.
void trim_memory();
}  // namespace platform
