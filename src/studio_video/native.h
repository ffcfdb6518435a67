#pragma once

// The in-process reader over the media libraries: a file's facts, its
// packet times without decoding, and the upright RGBA frames of a time span
// in order.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "studio_picture/picture.h"
#include "studio_video/probe.h"

struct AVFrame;
struct SwsContext;

namespace studio {

// Turns the media libraries' own log off, once.
void quiet_media_libraries();
// A same-size pixel format converter working on the calling thread; null
// when the formats cannot be converted.
SwsContext* make_converter(int width, int height, int from_format, int to_format);

struct FrameFree {
    void operator()(AVFrame* frame) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
// An RGBA frame over the picture's pixels, which stay the picture's: the
// picture must outlive it. Null when the libraries gave no memory.
FramePtr frame_over(const Picture& picture);
// The whole of `from` into `to`, which has its planes.
Outcome<void> convert_frame(SwsContext* converter, const AVFrame* from, AVFrame* to);

// The text the media libraries give for one of their error codes.
std::string media_error_text(int code);

Outcome<VideoProbe> native_probe(const std::filesystem::path& path);
Outcome<std::vector<double>> native_frame_times(const std::filesystem::path& path);

// A frame as the decoder gave it, already upright: a writer can take it
// without the round trip through RGBA.
struct DecodedFrame {
    FramePtr frame;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct TimedFrame {
    double time = 0;
    // Empty until asked for while `decoded` holds the frame.
    Picture picture;
    std::optional<DecodedFrame> decoded;
};

// The frames of [start, end]: first the one on screen at the start, then
// every later one that starts no later than the end.
class NativeFrames {
public:
    // With `keep_decoded`, upright frames come as decoded and are made
    // pictures only when asked (`picture_of`).
    static Outcome<NativeFrames> open(const std::filesystem::path& path, std::uint8_t quarter_turns, double start,
                                      double end, bool keep_decoded = false);
    NativeFrames(NativeFrames&&) noexcept;
    NativeFrames& operator=(NativeFrames&&) noexcept;
    ~NativeFrames();
    // The next frame, none when the span is done.
    Outcome<std::optional<TimedFrame>> next();
    Outcome<Picture> picture_of(const DecodedFrame& frame);

private:
    struct State;
    explicit NativeFrames(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace studio
