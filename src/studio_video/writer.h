#pragma once

// Where an export's frames go: a sink taking the RGBA frames of the output
// size in order, then finished or discarded. The ffmpeg writer feeds an
// outside ffmpeg through its standard input; the in-process writer encodes
// MP4 through the media libraries. Both carry the kept sound of the source.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "studio_picture/picture.h"
#include "studio_video/probe.h"

namespace studio {

// A kept part's sound: its span in the source and where it starts in the
// result, in seconds.
struct SoundPart {
    double source_start = 0;
    double source_end = 0;
    double output_start = 0;
    friend bool operator==(const SoundPart&, const SoundPart&) = default;
};

// What an export writes.
struct VideoPlan {
    std::vector<SoundPart> sound_parts;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 30;
    double duration = 0;
    std::uint32_t bit_rate = 0;
    friend bool operator==(const VideoPlan&, const VideoPlan&) = default;
};

struct DecodedFrame;

class VideoSink {
public:
    virtual ~VideoSink() = default;
    // One frame of the plan's size at output time `time`.
    virtual Outcome<void> push_frame(const Picture& frame, double time) = 0;
    // Whether a frame no edit touched can go in as the decoder gave it,
    // skipping the round trip through RGBA.
    virtual bool takes_decoded(const DecodedFrame&) const { return false; }
    virtual Outcome<void> push_decoded(const DecodedFrame&, double) {
        return base::fail("this writer takes only pictures");
    }
    // Completes the file.
    virtual Outcome<void> finish() = 0;
    // Gives the file up; it is left for the caller to remove.
    virtual void discard() = 0;
};

// ffmpeg's command line for raw RGBA frames on standard input; the files
// are given as the tools take them.
std::vector<std::string> ffmpeg_writer_arguments(std::string_view encoder, VideoCodec codec, const VideoPlan& plan,
                                                 std::string_view source, std::string_view output);

// Starts ffmpeg writing `output`. Its error output is read all along (a
// full pipe would stall the frames); once `stop` is set, a child that has
// not ended within 5 s is killed.
Outcome<std::unique_ptr<VideoSink>> start_ffmpeg_writer(const FfmpegTools& tools, const std::filesystem::path& source,
                                                        const VideoPlan& plan, VideoCodec codec,
                                                        const std::filesystem::path& output,
                                                        const std::atomic<bool>* stop = nullptr);

// The in-process MP4 writer (H.264 or HEVC with AAC sound).
Outcome<std::unique_ptr<VideoSink>> start_native_writer(const std::filesystem::path& source, bool source_has_sound,
                                                        const VideoPlan& plan, VideoCodec codec,
                                                        const std::filesystem::path& output);

// In-process for MP4 and HEVC of a video read in-process; ffmpeg for WebM,
// for videos ffmpeg reads, and when the in-process writer cannot be made.
Outcome<std::unique_ptr<VideoSink>> open_video_writer(const VideoProbe& probe, const std::filesystem::path& source,
                                                      const std::filesystem::path& output, VideoPlan plan,
                                                      VideoCodec codec, const std::atomic<bool>* stop = nullptr);

}  // namespace studio
