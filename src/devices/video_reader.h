#pragma once

// The packet loop of one connection to the screen server: packets in,
// pictures out to the frame sink, until the stream ends, the run stops or
// no video can be had.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devices/h264_decoder.h"
#include "devices/video_stream.h"

namespace devices::screen {

struct VideoEnd {
    enum class Kind {
        // The run's stop flag was set, or the screen is gone.
        Stopped,
        // The connection failed after pictures were shown.
        Ended,
        // No picture in time.
        NoVideo,
        // The server stopped before any picture, or its video cannot be
        // decoded; the text is the reason the run gives.
        Failed,
    };
    Kind kind;
    std::string text;
};

// What the loop needs of the launched server.
struct VideoConnection {
    // Connected, positioned after the codec id.
    int video_fd = -1;
    // Queues one control message; a failed send is ignored.
    std::function<void(std::string)> send_control;
    // The server's last words, for a stop message.
    std::function<std::string()> reason_text;
    // The encoder the server reported using, if it did.
    std::function<std::optional<std::string>()> encoder;
};

// The server's request for a fresh key frame.
inline constexpr char reset_video_message = 0x11;

struct VideoLoop {
    std::string serial;
    // The options' text for the first picture's log line.
    std::string options_text;
    // On: the first picture must come within 10 seconds.
    bool first_picture_deadline = true;
};

VideoEnd read_packets(const VideoConnection& connection, const VideoLoop& loop, h264::Decoder& decoder, FrameSink& sink,
                      const std::atomic<bool>& stop, std::atomic<std::uint8_t>& video_mode);

}  // namespace devices::screen
