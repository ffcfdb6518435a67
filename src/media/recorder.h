#pragma once

// A screen recording: the surface's pictures, at most eight a second, are
// fitted, letterboxed onto the first picture's canvas and written as an
// animated GIF on a thread of its own ("recorder"); finishing hands back the
// file and a few evenly spread preview frames.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "media/frame.h"
#include "runtime/clock.h"

struct GifFileType;

namespace media {

struct TimedFrame {
    // From the recording's start to the frame's acceptance.
    std::chrono::nanoseconds at{};
    SurfaceFrame frame;
};

struct FinishedRecording {
    std::filesystem::path path;
    // First to last, each fitted to 720 pixels.
    std::vector<SurfaceFrame> frames;
    std::chrono::nanoseconds elapsed{};
};

namespace recorder {

inline constexpr std::size_t queue_capacity = 4;
inline constexpr std::chrono::milliseconds shortest_gap{125};
inline constexpr std::chrono::seconds longest_offset{600};
inline constexpr std::uint32_t frame_side = 720;
inline constexpr std::size_t preview_halving = 24;
inline constexpr std::chrono::milliseconds last_frame_time{500};
inline constexpr int quantiser_speed = 20;

// The queue between the UI thread and the thread "recorder": pushes never
// wait, the receiver does; a closed queue still hands out what it holds.
class FrameQueue {
public:
    // False when full or closed.
    bool try_push(TimedFrame frame);
    // None once closed and empty.
    std::optional<TimedFrame> receive();
    void close();
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<TimedFrame> m_frames;
    bool m_closed = false;
};

// The animated GIF being written; nothing reaches the file before the first
// frame, so a recording without frames leaves it empty.
class GifWriter {
public:
    explicit GifWriter(int fd);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // `rgba` is the canvas-sized picture; `delay` in hundredths of a second.
    [[nodiscard]] base::Result<void> add(const RgbaBuffer& rgba, std::uint16_t delay);
    // Writes the trailer and closes the file.
    [[nodiscard]] base::Result<void> close();

private:
    // Written through a function of its own rather than the library's own
    // stream, which keeps no word of why a write failed.
    struct Sink {
        int fd = -1;
        int error = 0;
    };
    static int write_out(::GifFileType* gif, const unsigned char* bytes, int length);
    base::Error failure(int code) const;

    Sink m_sink;
    void* m_gif = nullptr;
};

// Fitted to the canvas and centred on black when its size differs.
RgbaBuffer letterbox(const SurfaceFrame& frame, std::uint32_t canvas_width, std::uint32_t canvas_height);
[[nodiscard]] base::Result<void> write_gif_frame(GifWriter& gif, const SurfaceFrame& frame, std::uint32_t canvas_width,
                                                 std::uint32_t canvas_height, std::chrono::nanoseconds display);
// The thread's body: the preview frames gathered, or the first error.
[[nodiscard]] base::Result<std::vector<SurfaceFrame>> run(GifWriter& gif, FrameQueue& queue);
// `max_frames` spread over the previews, the first and the last included.
std::vector<SurfaceFrame> choose_previews(const std::vector<SurfaceFrame>& previews, std::size_t max_frames);

}  // namespace recorder

class Recorder {
public:
    // Makes the folder and "recording-<ms>.gif" in it and starts the thread.
    [[nodiscard]] static base::Result<std::unique_ptr<Recorder>> start(
        const std::filesystem::path& folder, std::shared_ptr<const runtime::Clock> clock = nullptr);
    // Closes the queue and waits for the frames still in it to be written,
    // so the file is complete; the previews are dropped.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Never waits: a frame too early, past the time limit or finding the
    // queue full is dropped.
    void push(const SurfaceFrame& frame);
    // Blocks until the thread has written the rest; run it off the UI thread.
    [[nodiscard]] static base::Result<FinishedRecording> finish(std::unique_ptr<Recorder> recorder,
                                                                std::size_t max_frames);

    const std::filesystem::path& path() const { return m_path; }
    runtime::Instant started() const { return m_started; }
    const runtime::Clock& clock() const { return *m_clock; }
    // Frames waiting for the thread.
    std::size_t queued() const { return m_queue->size(); }

private:
    Recorder() = default;

    std::filesystem::path m_path;
    std::shared_ptr<const runtime::Clock> m_clock;
    runtime::Instant m_started{};
    std::optional<runtime::Instant> m_last_accepted;
    std::shared_ptr<recorder::FrameQueue> m_queue;
    std::jthread m_thread;
    // Written by the thread before it ends.
    std::shared_ptr<std::optional<base::Result<std::vector<SurfaceFrame>>>> m_result;
};

}  // namespace media
