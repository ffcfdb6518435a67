#pragma once

// Pictures handed to a chat (a screenshot of the browser or a device) are
// kept as PNG files in the data folder's "captures", so the chat can attach
// a file and the picture outlives the surface it came from.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <QImage>

#include "base/error.h"

namespace workspace {

// The file name: the kind word, "-", the milliseconds since 1970 (0 for an
// earlier clock) and ".png".
std::filesystem::path capture_file_name(std::string_view kind, std::int64_t now_ms);

// Writes the picture into `<data>/captures` in one step (a crash leaves no
// half-written file) and answers its path.
[[nodiscard]] base::Result<std::filesystem::path> save_capture(const QImage& picture, std::string_view kind,
                                                               const std::filesystem::path& data_dir,
                                                               std::int64_t now_ms);

}  // namespace workspace
