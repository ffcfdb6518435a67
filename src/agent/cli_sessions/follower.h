#pragma once

// Follows a session file that its CLI may still be appending to: each
// refresh feeds only the complete lines added since the last one. Cline,
// which rewrites one JSON document, is read whole when it changed. The owner
// moves the follower to a background task for a refresh and takes it back.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "agent/cli_sessions/cli_transcript.h"

namespace agent {

struct CliTranscriptFollower {
    static constexpr std::uint64_t first_read_window = 4194304;
    static constexpr std::uint64_t whole_file_limit = 33554432;

    CliTranscript transcript;
    std::optional<std::filesystem::path> path;
    std::uint64_t size = 0;
    std::optional<std::filesystem::file_time_type> stamp;
    std::uint64_t offset = 0;

    // True when something was read and fed. Blocks on the file.
    bool refresh(TranscriptFormat format);
};

}  // namespace agent
