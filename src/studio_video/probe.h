#pragma once

// What opening a video learns and which reader decodes it from then on:
// the in-process media libraries first, the outside ffprobe and ffmpeg when
// those cannot read the file. The frame times, the frame shown at a time
// and the orderings of times and strip keys.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "studio/document.h"
#include "studio_picture/picture.h"
#include "studio_video/tools.h"

namespace studio {

struct NativeBackend {
    // Clockwise quarter turns every decoded frame still needs.
    std::uint8_t quarter_turns = 0;
    friend bool operator==(const NativeBackend&, const NativeBackend&) = default;
};
struct FfmpegBackend {
    FfmpegTools tools;
    friend bool operator==(const FfmpegBackend& a, const FfmpegBackend& b) {
        return a.tools.ffmpeg == b.tools.ffmpeg && a.tools.ffprobe == b.tools.ffprobe;
    }
};
using VideoBackend = std::variant<NativeBackend, FfmpegBackend>;

struct VideoProbe {
    VideoBackend backend;
    double duration = 0;
    // The upright picture, after any turn.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double frame_rate = 30;
    bool has_sound = false;
    friend bool operator==(const VideoProbe&, const VideoProbe&) = default;
};

// "30000/1001" and the like; none without a "/" or a denominator above 0.
std::optional<double> parse_frame_rate(std::string_view text);
// Reads ffprobe's JSON answer into a probe with the ffmpeg reader.
Outcome<VideoProbe> read_ffprobe_answer(std::string_view json, const FfmpegTools& tools);
Outcome<VideoProbe> ffprobe_video(const FfmpegTools& tools, const std::filesystem::path& path);
// How long listing the frame times of a video `seconds` long may take: the
// tools' limit and the video's own length on top, since a drive it can be
// played from gives its packets at least that fast; the tools' limit alone
// when the length is unknown.
std::chrono::milliseconds frame_listing_limit(double seconds);
// Fails as "could not list the video's frame times", with why.
Outcome<std::vector<double>> ffprobe_frame_times(const FfmpegTools& tools, const std::filesystem::path& path,
                                                 double seconds);
// The time of the frame on screen at `time`, from the packets around it.
std::optional<double> shown_frame_time(const std::filesystem::path& ffprobe, const std::filesystem::path& path,
                                       double time);
Outcome<Picture> ffmpeg_frame_at(const FfmpegTools& tools, const std::filesystem::path& path, const VideoProbe& probe,
                                 double time);

// In-process first; the ffmpeg tools when that fails.
Outcome<VideoProbe> probe_video(const std::filesystem::path& path);
Outcome<std::vector<double>> frame_times(const std::filesystem::path& path, const VideoProbe& probe);
// The upright frame on screen at `time`, clamped into the video.
Outcome<Picture> frame_at(const std::filesystem::path& path, const VideoProbe& probe, double time);

// Ascending by the total order of doubles (-0 before 0), stable.
void order_frame_times(std::vector<double>& times);
// Ordered, and times within 1e-6 s after the one kept before them left out.
void sort_frame_times(std::vector<double>& times);
// The strip keys ordered least useful first: farthest from the nearest
// wanted key first, ties in their order.
void order_strip_keys(std::vector<std::int64_t>& keys, const std::vector<std::int64_t>& wanted);
// The quarter-second key of a source time: halves away from zero,
// saturated, not-a-number 0.
std::int64_t thumbnail_key(double time);

// A picture turned clockwise by quarter turns.
Picture turn_picture(Picture picture, std::uint8_t quarter_turns);

}  // namespace studio
