/*
 * Checks the framing read from the video socket and the cropping of decoded pictures. A local
 * socket pair plays the server: the test writes raw bytes to one end and calls the readers on the
 * other. The readers share one stream and take their bytes in turn, so the greeting, the codec and
 * the packets must be read in the order they were sent. Failures are told apart by kind: a time
 * limit, a closed stream or an impossible length. The cropping test needs no socket and works on
 * painted pictures.
 */
#include "devices/video_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/unique_fd.h"

using namespace std::chrono_literals;
using namespace std::string_literals;
using devices::h264::Picture;
using devices::screen::MediaPacket;
using devices::screen::ReadFailure;
using devices::screen::VideoSize;

namespace {

// Owns both ends. Resetting `server` closes it, which the reading side sees as the end of the
// stream once the bytes already sent are used up.
struct SocketPair {
    platform::UniqueFd ours, server;
    SocketPair() {
        int ends[2];
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot
        // be used in a constructor.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        ours.reset(ends[0]);
        server.reset(ends[1]);
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(server.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

// Highest byte first: 1080 is 0x438 and becomes 00 00 04 38.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Takes a length rather than a payload, so a test can announce more bytes than it sends.
std::string media_header(std::uint32_t length) { return "\x00\x00\x00\x00\x00\x00\x12\x34"s + be32(length); }
std::string size_header(std::uint32_t w, std::uint32_t h) { return "\x80\x00\x00\x00"s + be32(w) + be32(h); }

}  // namespace

TEST(ScreenVideoSocket, ReadsTheGreetingCodecAndPackets) {
    SocketPair pair;
    // Everything is in the socket before the first read, so a reader taking even one byte too many
    // would spoil the next read. The greeting is the single zero byte and the codec the four after
    // it.
    pair.send("\0h264"s + size_header(1080, 2400) + size_header(720, 1280) + media_header(0) + media_header(5) +
              "\0\0\1\x65\x88"s);
    const int fd = pair.ours.get();
    EXPECT_TRUE(devices::screen::read_greeting(fd, 2s));
    EXPECT_EQ(devices::screen::read_codec(fd, 2s), devices::screen::codec_h264);
    // A size packet has no payload: the next bytes are the next header.
    EXPECT_EQ(std::get<VideoSize>(*devices::screen::read_packet(fd, 2s)), (VideoSize{1080, 2400}));
    EXPECT_EQ(std::get<VideoSize>(*devices::screen::read_packet(fd, 2s)), (VideoSize{720, 1280}));
    // A length of zero is a valid packet with an empty payload, not the end of the stream.
    EXPECT_EQ(std::get<MediaPacket>(*devices::screen::read_packet(fd, 2s)).payload, "");
    EXPECT_EQ(std::get<MediaPacket>(*devices::screen::read_packet(fd, 2s)).payload, "\0\0\1\x65\x88"s);

    // Nothing more: the limit ends the read.
    auto stalled = devices::screen::read_packet(fd, 50ms);
    ASSERT_FALSE(stalled);
    // The server's end is still open, so silence has to be reported as TimedOut and not as Closed.
    EXPECT_EQ(stalled.error().kind, ReadFailure::Kind::TimedOut);
}

TEST(ScreenVideoSocket, RefusesWhatNoServerSends) {
    struct Case {
        std::string bytes;
        ReadFailure::Kind kind;
    };
    // The limit of 64 MiB is inclusive. One byte more is refused from the header alone, with no
    // payload sent at all. The last case stops after five of the twelve header bytes, which counts
    // as a close as well.
    const std::vector<Case> cases = {
        {media_header(64u * 1024 * 1024 + 1), ReadFailure::Kind::ImpossibleSize},
        // The largest length is accepted; its payload is then cut short.
        {media_header(64u * 1024 * 1024) + "abc", ReadFailure::Kind::Closed},
        {"\0\0\0\0\0"s, ReadFailure::Kind::Closed},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        pair.send(c.bytes);
        // Puts the end of the stream right behind the bytes. With the server's end left open, the
        // cut-short cases would run into the two second limit and give TimedOut.
        pair.server.reset();
        auto packet = devices::screen::read_packet(pair.ours.get(), 2s);
        ASSERT_FALSE(packet);
        EXPECT_EQ(packet.error().kind, c.kind) << packet.error().message;
    }

    SocketPair pair;
    // The greeting must be a zero byte, so another value is refused even though a byte did arrive.
    pair.send("\1"s);
    EXPECT_FALSE(devices::screen::read_greeting(pair.ours.get(), 1s));
}

TEST(ScreenVideoSocket, AShutdownWakesAReadWithoutLimit) {
    SocketPair pair;
    // The pause lets the main thread block in its read first. Should the shutdown come earlier,
    // the read finds the stream ended and the result is the same.
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        ::shutdown(pair.ours.get(), SHUT_RDWR);
    });
    auto packet = devices::screen::read_packet(pair.ours.get(), std::nullopt);
    // Joined before the assertions: a failed ASSERT returns at once, and destroying a thread that
    // is still joinable ends the whole program.
    stopper.join();
    ASSERT_FALSE(packet);
    EXPECT_EQ(packet.error().kind, ReadFailure::Kind::Closed);
}

TEST(ScreenVideoSocket, CropsOnlyWholeMacroblockOverhang) {
    struct Case {
        std::uint32_t width, height;
        std::optional<VideoSize> announced;
        VideoSize expected;
    };
    // An overhang of 8 (1088 against 1080) is cut in either direction, but one of 16 (1096 against
    // 1080) is left alone, since it is no longer mere padding to a multiple of 16. An announcement
    // that is larger, has a zero side or is absent leaves the picture as it was.
    const std::vector<Case> cases = {
        {1920, 1088, VideoSize{1920, 1080}, {1920, 1080}}, {1088, 2400, VideoSize{1080, 2400}, {1080, 2400}},
        {1920, 1080, VideoSize{1920, 1088}, {1920, 1080}},  // announced larger
        {1920, 1096, VideoSize{1920, 1080}, {1920, 1096}},  // 16 rows off
        {1920, 1088, VideoSize{0, 1080}, {1920, 1088}},    {1920, 1088, std::nullopt, {1920, 1088}},
    };
    for (const auto& c : cases) {
        Picture picture{c.width, c.height, devices::h264::PixelBytes(std::size_t{c.width} * c.height * 4, 0)};
        // Each pixel's first byte says its column, the second its row.
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) {
                // Stored modulo 256, so the values repeat, yet a row copied with the wrong stride
                // still ends on the wrong column.
                picture.bgra[(std::size_t{y} * c.width + x) * 4] = static_cast<std::uint8_t>(x);
                picture.bgra[(std::size_t{y} * c.width + x) * 4 + 1] = static_cast<std::uint8_t>(y);
            }
        const auto out = devices::screen::crop_to_announced(std::move(picture), c.announced);
        // Fatal, because the size decides the index used below; going on with a wrong one could
        // read past the buffer.
        ASSERT_EQ((VideoSize{out.width, out.height}), c.expected) << c.width << "x" << c.height;
        ASSERT_EQ(out.bgra.size(), std::size_t{out.width} * out.height * 4);
        // Checks the bottom right pixel, where errors in row copying add up. For 1920 x 1080 it
        // starts at byte (1079 * 1920 + 1919) * 4 = 8294396 and must hold 1919 mod 256 = 127 and
        // 1079 mod 256 = 55.
        const std::size_t last = (std::size_t{out.height - 1} * out.width + out.width - 1) * 4;
        EXPECT_EQ(out.bgra[last], static_cast<std::uint8_t>(out.width - 1));
        EXPECT_EQ(out.bgra[last + 1], static_cast<std::uint8_t>(out.height - 1));
    }
}
