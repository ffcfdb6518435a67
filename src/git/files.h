#pragma once

// Reading whole files of the working tree and the git folder, with the
// difference between a file that is not there and one that cannot be read.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace git {

// The file's bytes; none when no file has that name; an error with the
// system's reason when it exists but cannot be read.
[[nodiscard]] base::Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// The file's bytes, or none on any failure.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace git
