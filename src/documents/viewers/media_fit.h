#pragma once

// Whether the system's media engine may be handed a file. Its FFmpeg engine
// opens and decodes the file on threads of the program's own process, and
// its picture renderer divides by the video's average frame rate: a picture
// stream that does not say one (a browser's MediaRecorder writes WebM so, and
// a cover picture in a sound file is one too) ends the process with a
// floating-point fault. So the file is read first with the program's own
// FFmpeg libraries, which fail with a sentence rather than fault, and the
// engine gets only what it can take.
// Blocking: opens the file and reads its streams' headers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/read_file.h"

namespace documents {

enum class MediaKind : std::uint8_t { Audio, Video };

struct MediaFit {
    // Why the engine is not given the file, in a sentence; none when it may
    // have it.
    std::optional<std::string> refusal;
    // A video file whose only pictures are covers: its sound plays with no
    // picture renderer behind it.
    bool sound_only = false;
    friend bool operator==(const MediaFit&, const MediaFit&) = default;
};

// Reads the very file `file` holds; the engine is then handed the same file
// (`NamedFile::reopening_path`), never the name again.
MediaFit media_fit(const platform::NamedFile& file, MediaKind kind);

}  // namespace documents
