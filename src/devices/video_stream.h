#pragma once

// The road from a device's video bytes to the screen's picture slot: the
// frame sink the screen reads, and the device's own screen recorder, whose
// output is a bare H.264 stream with no packet boundaries.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "devices/h264_decoder.h"
#include "devices/h264_units.h"
#include "platform/unique_fd.h"
#include "runtime/channel.h"

namespace devices::screen {

// Where pictures go: one slot, so a screen that falls behind only ever sees
// the newest, and a wake-up channel with room for one message.
struct FrameSink {
    std::mutex mutex;
    std::optional<h264::Picture> latest;
    // A text shown in place of a picture; the newer of the two counts.
    std::optional<std::string> status;
    runtime::Sender<std::monostate> wake;
};

// Replaces the slot's picture and offers a wake-up without waiting; false
// when the wake-up's receiver is gone (the screen closed).
bool publish_frame(FrameSink& sink, h264::Picture picture);
bool publish_status(FrameSink& sink, std::string text);

// What the run's video mode byte says once a decoded picture was shown.
inline constexpr std::uint8_t decoded_video = 1;

// Chunks of the recorder's output on their way from the reading thread to
// the run. Bounded, so that a run that falls behind stops the reading and
// no byte is ever dropped.
class ChunkQueue {
public:
    static constexpr std::size_t capacity = 256;
    static constexpr std::size_t chunk_limit = 256 * 1024;

    struct Timeout {};
    struct Ended {};
    using Received = std::variant<std::string, Timeout, Ended>;

    // Waits while full; false once the receiving side is gone.
    bool send(std::string chunk);
    // The reading side is done: the run sees Ended once the queue is empty.
    void close_sending();
    // The run is gone: a waiting send returns false.
    void close_receiving();
    Received receive_for(std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_chunks;
    bool m_sending = true;
    bool m_receiving = true;
};

// The body of the thread "screen-video": reads the recorder's output until it
// ends or fails, one chunk a read, and closes the pipe and the sending side.
void pump_output(platform::UniqueFd pipe, const std::shared_ptr<ChunkQueue>& chunks);

// None, or when the pictures were first seen letterboxed: the device turned
// its screen, and the recorder shows the turned picture between dark bars.
using LetterboxMark = std::optional<std::chrono::steady_clock::time_point>;

void check_letterbox(const h264::Picture& picture, LetterboxMark& mark, std::chrono::steady_clock::time_point now);

// Decodes the access units in order, counting pictures and failures, and
// publishes every picture. False when the sink is gone (the run then stops).
bool decode_units(h264::Decoder& decoder, std::vector<h264::AccessUnit> units, std::uint64_t& pictures,
                  std::uint64_t& decode_errors, LetterboxMark& mark, std::atomic<std::uint8_t>& video_mode,
                  FrameSink& sink);

}  // namespace devices::screen
