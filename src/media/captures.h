#pragma once

// The data folder's "captures" (PNG pictures handed to chats) and
// "recordings" (screen recordings). Writers only add files; neither folder
// exists until something is written into it.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "media/frame.h"

namespace media {

std::filesystem::path captures_dir();
std::filesystem::path recordings_dir();

// Writes the frame as "<prefix>-<ms>.png" into `captures`, making the folder
// first, and answers the file's path. The file appears whole and is never
// replaced: when the name is taken, "-1", "-2" ... go before ".png".
// Blocking, so never on the window's thread (the checked build stops there).
[[nodiscard]] base::Result<std::filesystem::path> save_capture(const SurfaceFrame& frame, std::string_view prefix);

// The same into `folder` at the clock reading `now_ms`.
[[nodiscard]] base::Result<std::filesystem::path> save_capture_in(const std::filesystem::path& folder,
                                                                  const SurfaceFrame& frame, std::string_view prefix,
                                                                  std::int64_t now_ms);

// Whole milliseconds since 1970 on the wall clock; 0 for an earlier clock.
std::int64_t wall_clock_ms();

}  // namespace media
