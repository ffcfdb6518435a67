/*
 * Feeds the packet reading loop a complete script of server bytes and checks how it ends, which
 * control messages it asks for and which picture is left in the sink. Small builders make size
 * packets, media packets and damaged payloads, which the tests join into one string.
 * MirrorFixture::read writes that string into a socket pair, closes the server's end and then runs
 * the loop on the same thread, so results can be checked as soon as it returns. Sink, stop flag
 * and mode live in the fixture and are shared with the loop, so a test takes a new fixture for
 * each script.
 */
#include "devices/video_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "devices/h264_units.h"
#include "platform/unique_fd.h"

using namespace std::string_literals;
using devices::screen::VideoEnd;

namespace {

// Highest byte first, the order the packet headers use. The cast keeps the low eight bits, so no
// masks are needed: 1272 is 0x4f8 and becomes 00 00 04 f8.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// The header is twelve bytes: eight zeros, then the payload length without the header. The s
// suffix matters, because a plain literal would be cut at its first zero byte.
std::string media(const std::string& payload) {
    return "\0\0\0\0\0\0\0\0"s + be32(static_cast<std::uint32_t>(payload.size())) + payload;
}
// Also twelve bytes, but the top bit of the first byte marks it as a size, and no payload follows.
std::string size_packet(std::uint32_t w, std::uint32_t h) { return "\x80\0\0\0"s + be32(w) + be32(h); }

// The fixture's access units, each as one media packet's Annex B payload.
std::vector<std::string> fixture_payloads() {
    std::ifstream in(std::string(QM_TEST_SOURCE_DIR) + "/tests/video/portrait.h264", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    devices::h264::AccessUnits cutter;
    auto units = cutter.push(bytes);
    // The cutter cannot know that the last unit is complete until the stream ends, so finish()
    // hands it over; without this the second payload would be missing.
    for (auto& unit : cutter.finish()) units.push_back(std::move(unit));
    std::vector<std::string> payloads;
    for (const auto& unit : units) {
        std::string payload;
        // The cutter's units come without start codes, so one is put back before each to form the
        // payload.
        for (const auto& nal : unit) payload += "\0\0\0\1"s + nal;
        payloads.push_back(payload);
    }
    return payloads;
}

// Begins with a start code, so it passes as a unit and fails in the decoder, which is the failure
// these tests count.
const std::string garbage = "\0\0\1\x65\xff\xff\xff\xff\xff\xff"s;

struct MirrorFixture {
    std::vector<std::string> controls;
    devices::screen::FrameSink sink;
    runtime::Receiver<std::monostate> woken;
    std::atomic<bool> stop = false;
    std::atomic<std::uint8_t> mode = 0;

    MirrorFixture() {
        auto [wake, receiver] = runtime::bounded_channel<std::monostate>(1);
        sink.wake = std::move(wake);
        // The receiver has to be kept although these tests do not read it: a sink whose receiver
        // is gone counts as a closed screen and refuses pictures.
        woken = std::move(receiver);
    }

    // The server's bytes, sent whole before the loop starts, then closed.
    VideoEnd read(const std::string& bytes) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        platform::UniqueFd ours(ends[0]);
        {
            platform::UniqueFd server(ends[1]);
            // The same thread writes first and reads afterwards, so nobody empties the socket
            // during the write. A buffer too small for the whole script would block here for good;
            // 4 << 20 asks for 4 MiB.
            int size = 4 << 20;
            ::setsockopt(server.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            EXPECT_EQ(::write(server.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        // Control messages are collected instead of sent, and the server's last words are a fixed
        // text, which the failing cases expect to find in the end message.
        devices::screen::VideoConnection connection{
            ours.get(), [this](std::string message) { controls.push_back(std::move(message)); },
            [] { return "ERROR: the encoder gave up"s; }, [] { return std::optional<std::string>(); }};
        auto decoder = devices::h264::Decoder::make();
        EXPECT_TRUE(decoder);
        // By now the inner block has closed the server's end, so the loop meets the end of the
        // stream after the last packet instead of waiting for more.
        return devices::screen::read_packets(connection, {"phone-1", "VideoOptions", true}, *decoder, sink, stop, mode);
    }
};

}  // namespace

TEST(ScreenVideoReader, StreamsPicturesAndAsksForAKeyFrameAfterDamage) {
    const auto payloads = fixture_payloads();
    ASSERT_EQ(payloads.size(), 2u);
    MirrorFixture run;
    // Two failures before the first picture are forgiven; three after it
    // in quick succession give one reset request.
    const auto end =
        run.read(size_packet(720, 1272) + media(garbage) + media(garbage) + media("") + media(payloads[0]) +
                 media(garbage) + media(garbage) + media(garbage) + media(payloads[1]));
    // The stream closing after a picture was shown is a normal end; the next test gets Failed for
    // a close before the first picture.
    EXPECT_EQ(end.kind, VideoEnd::Kind::Ended) << end.text;
    // Exactly one message: three failures in a row must not lead to three requests.
    EXPECT_EQ(run.controls, std::vector<std::string>{"\x11"s});
    EXPECT_EQ(run.mode.load(), devices::screen::decoded_video);
    ASSERT_TRUE(run.sink.latest);
    // Cut to the announced size.
    EXPECT_EQ(run.sink.latest->width, 720u);
    EXPECT_EQ(run.sink.latest->height, 1272u);
}

TEST(ScreenVideoReader, EndsWithoutPictures) {
    struct Case {
        std::string bytes;
        bool stop;
        VideoEnd::Kind kind;
        std::string text;
    };
    // Before the first picture the third failure in a row is final. A close after nothing but a
    // size, and a length one byte over 64 MiB, both end with the server's last words. In the last
    // case the stop flag wins over a good picture already waiting in the socket.
    const std::vector<Case> cases = {
        {media(garbage) + media(garbage) + media(garbage), false, VideoEnd::Kind::Failed,
         "this computer could not decode the device's video (decoding the video: Invalid data found when "
         "processing input)"},
        {size_packet(720, 1280), false, VideoEnd::Kind::Failed,
         "the screen server stopped: ERROR: the encoder gave up"},
        {"\0\0\0\0\0\0\0\0"s + be32(64u * 1024 * 1024 + 1), false, VideoEnd::Kind::Failed,
         "the screen server stopped: ERROR: the encoder gave up"},
        {media(fixture_payloads()[0]), true, VideoEnd::Kind::Stopped, ""},
    };
    for (const auto& c : cases) {
        MirrorFixture run;
        // Set before the loop starts, so the outcome does not depend on timing between threads.
        run.stop = c.stop;
        const auto end = run.read(c.bytes);
        EXPECT_EQ(end.kind, c.kind) << end.text;
        EXPECT_EQ(end.text, c.text);
        EXPECT_FALSE(run.sink.latest);
    }
}
