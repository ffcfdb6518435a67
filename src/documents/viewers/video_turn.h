#pragma once

// The quarter turn an MP4 or QuickTime file asks its video to be shown
// with: phones store a portrait video on its side with the turn in its
// track header, and Qt's FFmpeg engine hands the frames over unturned.
// Blocking: reads the boxes' headers and the movie box alone.

#include <filesystem>

namespace documents {

// Degrees clockwise, 0, 90, 180 or 270; 0 for a file without the box or
// not in that container.
int video_turn(const std::filesystem::path& path);

}  // namespace documents
