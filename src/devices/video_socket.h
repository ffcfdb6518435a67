#pragma once

// The screen server's video connection: one greeting byte, the codec id,
// then packets with 12-byte headers. Reads are bounded by poll deadlines, so
// a stalled server never holds the run, and a shutdown of the socket from
// the stop path wakes every blocked read.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "devices/h264_decoder.h"

namespace devices::screen {

// The codec id of H.264 video: the bytes "h264".
inline constexpr std::uint32_t codec_h264 = 0x68323634;
// The longest media packet accepted, 64 MiB; a longer one is damage.
inline constexpr std::uint32_t packet_limit = 64u * 1024 * 1024;

struct ReadFailure {
    enum class Kind { TimedOut, Closed, Broken, ImpossibleSize };
    Kind kind;
    std::string message;
};

template <class T>
using ReadResult = std::expected<T, ReadFailure>;

// None waits without limit.
using ReadLimit = std::optional<std::chrono::milliseconds>;

// Exactly `count` bytes, all within the limit.
ReadResult<std::string> read_exact(int fd, std::size_t count, ReadLimit limit);

// Whether the first byte, within the limit, is the server's greeting 0.
bool read_greeting(int fd, ReadLimit limit);
// The codec id the server announces, big-endian on the wire.
ReadResult<std::uint32_t> read_codec(int fd, ReadLimit limit);

struct VideoSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const VideoSize&) const = default;
};
// H.264 Annex B bytes; the header's time stamp and flags are not needed.
struct MediaPacket {
    std::string payload;
};
using VideoPacket = std::variant<VideoSize, MediaPacket>;

// One packet: the limit applies to the header and again to the payload.
ReadResult<VideoPacket> read_packet(int fd, ReadLimit limit);

// The encoder works in whole macroblocks, so a picture may be a few rows or
// columns larger than the size the server announced; those are cut off.
h264::Picture crop_to_announced(h264::Picture picture, std::optional<VideoSize> announced);

}  // namespace devices::screen
