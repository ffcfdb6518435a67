/*
 * Reads the server's messages from a socket under a time limit and trims decoded pictures to their
 * announced size. The readers all build on read_exact and pass its failures on. Nothing in the
 * bytes marks where a message starts, so calls must follow the wire order: greeting, codec id,
 * then packets. Bytes taken before a failure are lost, so reading cannot resume on that connection
 * after one.
 */
#include "devices/video_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "platform/fd_io.h"

namespace devices::screen {

namespace {

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    // The casts keep bytes from 0x80 up from turning negative where char is signed. The bytes 00
    // 00 04 38 give 1080. Four bytes must exist from `at` on.
    return std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24 |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16 |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8 |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

std::unexpected<ReadFailure> failure(ReadFailure::Kind kind, std::string message) {
    return std::unexpected(ReadFailure{kind, std::move(message)});
}

}  // namespace

ReadResult<std::string> read_exact(int fd, std::size_t count, ReadLimit limit) {
    using clock = std::chrono::steady_clock;
    // One deadline covers the whole count, so a server that trickles bytes cannot stretch the
    // wait.
    const auto deadline = limit ? std::optional(clock::now() + *limit) : std::nullopt;
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        // Checked on each round as well, because a steady trickle would keep the poll ready.
        if (deadline && clock::now() >= *deadline) return failure(ReadFailure::Kind::TimedOut, "the read timed out");
        pollfd watched{fd, POLLIN, 0};
        const int ready = platform::poll_until({&watched, 1}, deadline);
        if (ready < 0) return failure(ReadFailure::Kind::Broken, base::errno_text(errno));
        if (ready == 0) return failure(ReadFailure::Kind::TimedOut, "the read timed out");
        if ((watched.revents & POLLNVAL) != 0) return failure(ReadFailure::Kind::Broken, "the connection is not open");
        const ssize_t n = platform::retry_on_eintr([&] { return ::recv(fd, bytes.data() + got, count - got, 0); });
        // Readiness can prove false by the time of the read; waiting again is right, and the
        // deadline still holds.
        if (n < 0 && errno == EAGAIN) continue;
        if (n < 0) return failure(ReadFailure::Kind::Broken, base::errno_text(errno));
        if (n == 0) return failure(ReadFailure::Kind::Closed, "the connection closed");
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

bool read_greeting(int fd, ReadLimit limit) {
    auto byte = read_exact(fd, 1, limit);
    return byte && (*byte)[0] == 0;
}

ReadResult<std::uint32_t> read_codec(int fd, ReadLimit limit) {
    auto bytes = read_exact(fd, 4, limit);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    return big_endian(*bytes, 0);
}

ReadResult<VideoPacket> read_packet(int fd, ReadLimit limit) {
    auto header = read_exact(fd, 12, limit);
    if (!header) return std::unexpected(std::move(header).error());
    // The top bit of the first byte marks a size packet, with the width in bytes 4 to 7 and the
    // height in 8 to 11. Otherwise bytes 8 to 11 hold the payload's length.
    if ((static_cast<unsigned char>((*header)[0]) & 0x80) != 0)
        return VideoSize{big_endian(*header, 4), big_endian(*header, 8)};
    const std::uint32_t length = big_endian(*header, 8);
    // Must come before the payload read, which allocates the full length up front.
    if (length > packet_limit)
        return failure(ReadFailure::Kind::ImpossibleSize, "a video packet of an impossible size");
    if (length == 0) return MediaPacket{};
    auto payload = read_exact(fd, length, limit);
    if (!payload) return std::unexpected(std::move(payload).error());
    return MediaPacket{std::move(*payload)};
}

h264::Picture crop_to_announced(h264::Picture picture, std::optional<VideoSize> announced) {
    if (!announced) return picture;
    const auto [w, h] = *announced;
    const std::uint32_t width = picture.width, height = picture.height;
    // Cuts only when each side exceeds the announced one by less than a 16-pixel macroblock: 1088
    // against 1080 is cut, 1104 is not. The larger-than tests stand before the subtractions, which
    // would wrap in unsigned arithmetic.
    if ((w == width && h == height) || w < 1 || w > width || h < 1 || h > height || width - w >= 16 || height - h >= 16)
        return picture;
    h264::Picture cropped{w, h, h264::PixelBytes(std::size_t{w} * h * 4)};
    for (std::uint32_t row = 0; row < h; ++row) {
        // Rows are packed at 4 bytes a pixel, so the two pictures step by different widths; the
        // top left corner is what stays.
        std::memcpy(cropped.bgra.data() + std::size_t{row} * w * 4, picture.bgra.data() + std::size_t{row} * width * 4,
                    std::size_t{w} * 4);
    }
    return cropped;
}

}  // namespace devices::screen
