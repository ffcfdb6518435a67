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

// The engine rereads the file whenever it likes, long after the check: the
// same inode is not the same bytes, and a file rewritten in place (an agent
// re-encoding its own output) would reach it unchecked. So what is checked
// and played is a copy in memory, sealed against every write, shrink and
// growth; a file larger than `max_bytes` is refused with a sentence.
[[nodiscard]] base::Result<platform::NamedFile> sealed_copy(const platform::NamedFile& file, std::uint64_t max_bytes);
// For a caller of `av::open_held_input` that only looks at a file's header:
// an interrupt callback, whose opaque is where the context's pointer is
// kept, that stops the engine past the reads a look needs.
int stop_past_read_bound(void* opaque);

// The largest file copied so for playing here.
inline constexpr std::uint64_t most_played_bytes = 256 * 1024 * 1024;

}  // namespace documents
