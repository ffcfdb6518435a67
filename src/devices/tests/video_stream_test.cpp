#include "devices/video_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "devices/h264_decoder.h"
#include "devices/h264_units.h"

using namespace std::chrono_literals;
using devices::h264::Picture;
using devices::screen::check_letterbox;
using devices::screen::ChunkQueue;
using devices::screen::LetterboxMark;

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QM_TEST_SOURCE_DIR) + "/tests/video/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// The recorder's road end to end: a pipe written in odd-sized pieces that
// split start codes, the reading thread, the cutter, the decoder, the slot.
TEST(ScreenRecorderStream, PipeBytesBecomePicturesInTheSlot) {
    const std::string stream = fixture("portrait.h264");
    ASSERT_FALSE(stream.empty());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    platform::UniqueFd read_end(ends[0]);
    platform::UniqueFd write_end(ends[1]);
    auto chunks = std::make_shared<ChunkQueue>();
    std::thread pump(devices::screen::pump_output, std::move(read_end), chunks);
    std::thread writer([&stream, fd = std::move(write_end)] {
        for (std::size_t at = 0, size = 1; at < stream.size(); at += size, size = size * 7 % 4093 + 1) {
            const auto piece = std::string_view(stream).substr(at, size);
            ASSERT_EQ(::write(fd.get(), piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        }
    });

    auto decoder = devices::h264::Decoder::make();
    ASSERT_TRUE(decoder);
    devices::screen::FrameSink sink;
    auto [wake, woken] = runtime::bounded_channel<std::monostate>(1);
    sink.wake = std::move(wake);
    devices::h264::AccessUnits cutter;
    std::uint64_t pictures = 0, errors = 0;
    LetterboxMark mark;
    std::atomic<std::uint8_t> mode = 0;
    std::size_t chunk_count = 0;
    while (true) {
        auto received = chunks->receive_for(5s);
        ASSERT_FALSE(std::holds_alternative<ChunkQueue::Timeout>(received));
        if (std::holds_alternative<ChunkQueue::Ended>(received)) break;
        ++chunk_count;
        ASSERT_TRUE(devices::screen::decode_units(*decoder, cutter.push(std::get<std::string>(received)), pictures,
                                                  errors, mark, mode, sink));
    }
    // The stream ended, so its last picture is taken as whole.
    ASSERT_TRUE(devices::screen::decode_units(*decoder, cutter.finish(), pictures, errors, mark, mode, sink));
    writer.join();
    pump.join();

    EXPECT_GT(chunk_count, 1u);
    EXPECT_EQ(pictures, 2u);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(mode.load(), devices::screen::decoded_video);
    EXPECT_FALSE(mark);
    ASSERT_TRUE(sink.latest);
    EXPECT_EQ(sink.latest->width, 720u);
    EXPECT_EQ(sink.latest->height, 1280u);
    // One wake-up waits, however many pictures came.
    EXPECT_TRUE(woken.try_recv());
    EXPECT_FALSE(woken.try_recv());

    // A closed screen stops the batch.
    woken = {};
    EXPECT_FALSE(devices::screen::publish_frame(sink, Picture{}));
}

TEST(ScreenRecorderStream, AFullQueueHoldsTheReaderBack) {
    auto chunks = std::make_shared<ChunkQueue>();
    for (std::size_t k = 0; k < ChunkQueue::capacity; ++k) ASSERT_TRUE(chunks->send("x"));
    std::atomic<bool> sent = false;
    std::thread sender([&] { sent = chunks->send("last"); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(std::holds_alternative<std::string>(chunks->receive_for(1s)));
    sender.join();
    EXPECT_TRUE(sent);
    // The run gone, a sender stops at its next chunk.
    chunks->close_receiving();
    EXPECT_FALSE(chunks->send("after"));
}

namespace {

// A picture painted in horizontal bands: `bright` rows lit, the rest black.
Picture banded(std::uint32_t width, std::uint32_t height, std::uint32_t lit_from, std::uint32_t lit_to) {
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
    for (std::uint32_t y = lit_from; y < lit_to && y < height; ++y) {
        std::fill_n(picture.bgra.begin() + std::ptrdiff_t{4} * width * y, std::size_t{4} * width, 200);
    }
    return picture;
}

}  // namespace

TEST(ScreenRecorderStream, LetterboxCheck) {
    const auto then = std::chrono::steady_clock::time_point{} + 1s;
    const auto now = then + 5s;
    struct Case {
        const char* what;
        Picture picture;
        LetterboxMark before;
        LetterboxMark after;
    };
    // 1080 x 2400 turned: bars 1914, band rows 957 to 1443.
    std::vector<Case> cases;
    cases.push_back({"a turned picture between bars", banded(1080, 2400, 957, 1443), {}, now});
    cases.push_back({"still turned keeps the first instant", banded(1080, 2400, 957, 1443), then, then});
    cases.push_back({"a lit probe row", banded(1080, 2400, 700, 1443), then, {}});
    cases.push_back({"dark all over", banded(1080, 2400, 0, 0), then, {}});
    cases.push_back({"a lit picture", banded(1080, 2400, 0, 2400), then, {}});
    cases.push_back({"too small", banded(100, 60, 0, 0), then, {}});
    cases.push_back({"square", banded(500, 500, 0, 0), then, {}});
    for (auto& c : cases) {
        LetterboxMark mark = c.before;
        check_letterbox(c.picture, mark, now);
        EXPECT_EQ(mark, c.after) << c.what;
    }
}
