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

struct SwsContext;

namespace studio {

// Turns the media libraries' own log off, once.
void quiet_media_libraries();
// A same-size pixel format converter working on slices in parallel; null
// when the formats cannot be converted.
SwsContext* make_converter(int width, int height, int from_format, int to_format);

// The text the media libraries give for one of their error codes.
std::string media_error_text(int code);

Outcome<VideoProbe> native_probe(const std::filesystem::path& path);
Outcome<std::vector<double>> native_frame_times(const std::filesystem::path& path);

struct TimedFrame {
    double time = 0;
    Picture picture;
};

// The frames of [start, end]: first the one on screen at the start, then
// every later one that starts no later than the end.
class NativeFrames {
public:
    static Outcome<NativeFrames> open(const std::filesystem::path& path, std::uint8_t quarter_turns, double start,
                                      double end);
    NativeFrames(NativeFrames&&) noexcept;
    NativeFrames& operator=(NativeFrames&&) noexcept;
    ~NativeFrames();
    // The next frame, none when the span is done.
    Outcome<std::optional<TimedFrame>> next();

private:
    struct State;
    explicit NativeFrames(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace studio
