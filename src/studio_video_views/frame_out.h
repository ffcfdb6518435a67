#pragma once

// The names the video editor proposes for what it writes: a frame as PNG
// beside the video, and the exported result.

#include <filesystem>
#include <string>

#include "studio/video/edit.h"

namespace studio {

// The last name of the path without its extension; a name whose only "."
// leads it (".mp4", "..") is taken whole.
std::string video_file_stem(const std::filesystem::path& path);
// "clip-12.50s.png" for clip.mp4 at 12.5 s.
std::string frame_file_name(const std::filesystem::path& video, double playhead);
// "clip-edited.gif" for clip.mov exported as GIF; "video-edited.mp4" for a
// path without a last name.
std::string export_file_name(const std::filesystem::path& video, VideoFormat format);
// The chosen path, with "." and the extension added when its last name has
// none: "out" becomes "out.mp4", ".mp4" becomes ".mp4.mp4".
std::filesystem::path with_export_extension(const std::filesystem::path& chosen, VideoFormat format);

}  // namespace studio
