#pragma once

#include <filesystem>

#include "base/error.h"

namespace platform {

// The absolute path with every symbolic link, "." and ".." resolved; the path must exist.
[[nodiscard]] base::Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);
// The running program's own executable.
[[nodiscard]] base::Result<std::filesystem::path> current_exe();

}  // namespace platform
