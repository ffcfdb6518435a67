#pragma once

// How long a media file plays, as its container says. Qt's FFmpeg engine
// takes the length from the streams alone, and a Matroska or WebM file
// keeps it only in its own header: the engine says 0 for those.
// Blocking: opens the file with FFmpeg's libraries.

#include <chrono>
#include <filesystem>
#include <optional>

namespace documents {

// None when the file cannot be opened or does not tell.
std::optional<std::chrono::milliseconds> media_length(const std::filesystem::path& path);

}  // namespace documents
