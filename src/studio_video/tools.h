#pragma once

// Running the outside ffmpeg and ffprobe: a run for an answer, the encoder
// list read once a process, and the pick of an encoder for a codec.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace studio {

enum class StudioVideoErrorKind {
    // An outside program could not be started.
    Start = 1,
};
constexpr std::string_view error_domain(StudioVideoErrorKind) { return "studio_video"; }

template <typename T = void>
using Outcome = base::Result<T>;

// The codecs an export writes through a video sink.
enum class VideoCodec : std::uint8_t { H264, Hevc, WebM };
// As messages about the encoder list name them.
inline constexpr std::string_view codec_tags[] = {"H264", "Hevc", "Vp9"};
// As the user reads them.
inline constexpr std::string_view codec_names[] = {"H.264", "HEVC", "WebM"};

// The ffmpeg tools take a file only as "file:" and its absolute path: a
// name with a colon would name a protocol, one starting with "-" an option.
std::string tool_file_argument(const std::filesystem::path& path);

// How long a run may take before it is stopped: far more than reading the
// longest video's packets takes, so only a tool that hangs meets it.
inline constexpr std::chrono::milliseconds tool_time_limit{std::chrono::minutes(2)};

// Runs the program with standard input closed and answers its standard
// output; a failed exit is the last line of its standard error, the files it
// names without the tools' "file:". A run past `limit` is stopped and fails.
Outcome<std::string> run_tool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds limit = tool_time_limit);

// The tools name a file as they were given it, "file:" and all; the user
// knows it by its path alone.
std::string plain_file_names(std::string text);

// What ffmpeg's error output says went wrong: its first "Error writing" or
// "Error closing" line wherever it stands (ffmpeg exits 0 after a trailer
// it could not write), else its last line, joined to the line before when
// it ends on a separator with nothing after it ("... -- "), whose cause
// ffmpeg told first. None when it wrote no line.
std::optional<std::string> told_cause(std::string_view errors);
// Whether ffmpeg's error output says the file was not written whole.
bool tells_write_failure(std::string_view errors);

// What `ffmpeg -hide_banner -encoders` printed, read by the first caller
// (empty when that run failed); later calls do not run ffmpeg again.
const std::string& ffmpeg_encoders(const std::filesystem::path& ffmpeg);

// The first encoder of the codec's preference list that is a word of the
// list, or "this ffmpeg has no encoder for <codec>".
Outcome<std::string> pick_encoder(std::string_view encoders, VideoCodec codec);

// Numbers for the tools' command lines: fixed digits after the point.
std::string fixed(double value, int digits);

}  // namespace studio
