/*
 * Reads packets from one screen connection, decodes and crops them, and publishes the pictures.
 * The first picture splits the run in two: before it, a missed deadline, a lost connection or
 * repeated decode errors end the loop with a reason; after it, a failed read simply means the
 * stream ended, and decode errors only ask for a new key frame. A size packet sets the crop for
 * the pictures that follow it. A set stop flag overrides whatever other result the loop reached.
 */
#include "devices/video_reader.h"

#include <thread>

#include "base/log.h"
#include "devices/h264_units.h"
#include "devices/video_socket.h"

namespace devices::screen {

namespace {

using clock = std::chrono::steady_clock;
constexpr auto first_picture_limit = std::chrono::seconds(10);
constexpr auto reset_interval = std::chrono::seconds(2);
constexpr int decode_errors_before_giving_up = 3;

std::string size_debug_text(const std::optional<VideoSize>& size) {
    if (!size) return "None";
    return "Some((" + std::to_string(size->width) + ", " + std::to_string(size->height) + "))";
}

}  // namespace

VideoEnd read_packets(const VideoConnection& connection, const VideoLoop& loop, h264::Decoder& decoder, FrameSink& sink,
                      const std::atomic<bool>& stop, std::atomic<std::uint8_t>& video_mode) {
    std::uint64_t pictures = 0;
    int decode_errors = 0;
    std::optional<VideoSize> announced;
    std::optional<clock::time_point> last_reset;
    // Fixed once before the loop, so size packets and data that yields no picture do not extend
    // it.
    const auto deadline =
        loop.first_picture_deadline ? std::optional(clock::now() + first_picture_limit) : std::nullopt;
    const auto finish = [&](VideoEnd end) {
        // Stopping may itself make a read fail, so the flag is read again here; otherwise a wanted
        // stop would be reported as a lost connection.
        if (stop.load(std::memory_order_relaxed)) return VideoEnd{VideoEnd::Kind::Stopped, {}};
        return end;
    };
    while (true) {
        if (stop.load(std::memory_order_relaxed)) return finish({VideoEnd::Kind::Stopped, {}});
        ReadLimit limit;
        // After the first picture the limit stays empty, so a quiet stream is not taken for a
        // failure.
        if (pictures == 0 && deadline) {
            // Rounding up turns 0.4 ms left into 1 ms; rounding down would give 0 and end the wait
            // early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock::now());
            if (left.count() <= 0) return finish({VideoEnd::Kind::NoVideo, {}});
            limit = std::max(left, std::chrono::milliseconds(1));
        }
        auto packet = read_packet(connection.video_fd, limit);
        if (!packet) {
            if (pictures > 0) return finish({VideoEnd::Kind::Ended, {}});
            if (packet.error().kind == ReadFailure::Kind::TimedOut) return finish({VideoEnd::Kind::NoVideo, {}});
            // The server's last lines come on another connection; give them
            // a moment to arrive.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return finish({VideoEnd::Kind::Failed, "the screen server stopped: " + connection.reason_text()});
        }
        if (auto* size = std::get_if<VideoSize>(&*packet)) {
            announced = *size;
            continue;
        }
        auto decoded = decoder.decode(h264::nal_units(std::get<MediaPacket>(*packet).payload));
        if (!decoded) {
            const std::string text = decoded.error().with_causes();
            QM_LOG_TO("qm_devices::screen", base::log::Level::Info, "{}: decoding the screen: {}", loop.serial, text);
            ++decode_errors;
            // Successful decodes do not reset the count, but it matters only until a first picture
            // is out: the third error before that ends the run.
            if (pictures == 0 && decode_errors >= decode_errors_before_giving_up) {
                return finish(
                    {VideoEnd::Kind::Failed, "this computer could not decode the device's video (" + text + ")"});
            }
            const auto now = clock::now();
            // The first error after a picture asks at once, later ones only when 2 s have passed
            // since the last request: errors at 0, 0.5 and 2.1 s send two requests.
            if (pictures > 0 && (!last_reset || now - *last_reset >= reset_interval)) {
                connection.send_control(std::string(1, reset_video_message));
                last_reset = now;
            }
            continue;
        }
        // The decoder took the data without yielding a picture yet, which counts neither as a
        // picture nor as an error.
        if (!*decoded) continue;
        if (pictures == 0) {
            const auto encoder = connection.encoder();
            QM_LOG_TO("qm_devices::screen", base::log::Level::Info, "{}: mirroring at {}x{} (video {}, encoder {}, {})",
                      loop.serial, (*decoded)->width, (*decoded)->height, size_debug_text(announced),
                      encoder ? *encoder : std::string("not said"), loop.options_text);
        }
        video_mode.store(decoded_video, std::memory_order_relaxed);
        if (!publish_frame(sink, crop_to_announced(std::move(**decoded), announced)))
            return finish({VideoEnd::Kind::Stopped, {}});
        ++pictures;
    }
}

}  // namespace devices::screen
