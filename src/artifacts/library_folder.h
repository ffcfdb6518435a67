#pragma once

// The artifact library's folder held for the run: the program's own folder,
// and the one folder of the artifacts named by its path. An artifact's
// folder, its site and its stored values are reached from the held library
// (`platform::Root::held_folder`), so that a link an agent puts in the
// library, or a library replaced since it was held, leads nowhere outside.

#include <filesystem>

#include "base/error.h"
#include "platform/root.h"

namespace artifacts {

// The library at `library` held as the first call found it (later calls
// answer the held root); a missing library is recorded so that only the
// folder itself is taken once it is made. Blocks.
[[nodiscard]] base::Result<platform::Root> hold_library(const std::filesystem::path& library);

}  // namespace artifacts
