#pragma once

// A whole file read into memory for an export, the system's error as the
// failure.

#include <filesystem>
#include <string>

#include "base/error.h"

namespace slides {

// A picture, a font or a clip of a deck; a file past this is not carried
// into an export, which holds it in memory.
inline constexpr std::size_t most_export_file_bytes = std::size_t{1} << 30;

// A file of the deck read whole, reached from `root` (the artifact's
// folder) without leaving it: a media folder that is a link leading out of
// it is refused, so nothing outside is carried into an export.
// The open deck's folder is read, or the deck's held for this reading alone.
[[nodiscard]] base::Result<std::string> read_export_file(const std::filesystem::path& root,
                                                         const std::filesystem::path& path);

}  // namespace slides
