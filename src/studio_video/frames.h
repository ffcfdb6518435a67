#pragma once

// The frame streams an export reads: the in-process reader, or ffmpeg
// writing raw RGBA frames of one size at a fixed rate to a pipe.

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "platform/process.h"
#include "studio_video/native.h"

namespace studio {

class FfmpegFrames {
public:
    // Frames of `width` × `height` from the pipe; the n-th has the time
    // start + n ÷ rate.
    FfmpegFrames(platform::ChildProcess child, platform::PipeReader output, std::uint32_t width, std::uint32_t height,
                 double start, double rate);
    FfmpegFrames(FfmpegFrames&&) noexcept = default;
    FfmpegFrames& operator=(FfmpegFrames&&) noexcept = default;
    // Ends ffmpeg if it still writes.
    ~FfmpegFrames();

    // A whole frame, none at the end (a cut frame is dropped), or the read's
    // error.
    Outcome<std::optional<TimedFrame>> next();

private:
    std::unique_ptr<platform::ChildProcess> m_child;
    platform::PipeReader m_output;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    double m_start = 0;
    double m_rate = 30;
    std::uint64_t m_index = 0;
};

// Starts ffmpeg on [start, end] of the file at `rate` frames a second.
Outcome<FfmpegFrames> open_ffmpeg_frames(const FfmpegTools& tools, const std::filesystem::path& path,
                                         const VideoProbe& probe, double start, double end, double rate);

// The frames of one source span in increasing time, from the reader the
// probe chose (the in-process reader ignores `rate`). With `keep_decoded`
// the in-process reader leaves upright frames as decoded.
class FrameReader {
public:
    static Outcome<FrameReader> open(const std::filesystem::path& path, const VideoProbe& probe, double start,
                                     double end, double rate, bool keep_decoded = false);
    Outcome<std::optional<TimedFrame>> next();
    // The frame's picture, made from its decoded frame the first time.
    Outcome<const Picture*> picture(TimedFrame& frame);

private:
    explicit FrameReader(std::variant<NativeFrames, FfmpegFrames> stream) : m_stream(std::move(stream)) {}
    std::variant<NativeFrames, FfmpegFrames> m_stream;
};

}  // namespace studio
