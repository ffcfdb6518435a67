#pragma once

// Reading a whole small file in one open: the file must be a regular file
// named directly (a link is refused, a pipe is never waited for) and no
// larger than the caller's limit.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

}  // namespace platform
