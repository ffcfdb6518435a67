/*
 * Runs recorded H.264 bytes through the recorder's path and checks the picture that ends up in the
 * sink. A thread in pump_output reads a pipe into a bounded ChunkQueue, while Screen::take on the
 * test's thread empties the queue, cuts the bytes into access units, decodes them and publishes
 * the pictures. The end travels the same way, so the write end of the pipe must be closed
 * everywhere before take can return. The bytes come from a local writer thread or from a spawned
 * adb. Further tests cover the queue's blocking and the check for turned pictures between black
 * bars.
 */
#include "devices/video_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "devices/h264_decoder.h"
#include "devices/h264_units.h"
#include "test_support/fake_phone.h"

using namespace std::chrono_literals;
using devices::h264::Picture;
using devices::screen::check_letterbox;
using devices::screen::ChunkQueue;
using devices::screen::LetterboxMark;

namespace {

// A file that cannot be opened gives an empty string and no error, so the pipe test checks for
// that before going on.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QM_TEST_SOURCE_DIR) + "/tests/video/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The run's side of the recorder road: chunks to the cutter, the decoder
// and the slot.
struct Screen {
    devices::screen::FrameSink sink;
    // Kept alive for as long as pictures are published: without a receiver publish_frame returns
    // false.
    runtime::Receiver<std::monostate> woken;
    // These counters and the mark carry over from one decode_units call to the next, because a
    // batch may hold no complete picture.
    std::uint64_t pictures = 0, errors = 0;
    LetterboxMark mark;
    std::atomic<std::uint8_t> mode = 0;
    std::size_t chunk_count = 0;

    Screen() {
        auto [wake, receiver] = runtime::bounded_channel<std::monostate>(1);
        sink.wake = std::move(wake);
        woken = std::move(receiver);
    }

    void take(ChunkQueue& chunks) {
        auto decoder = devices::h264::Decoder::make();
        ASSERT_TRUE(decoder);
        devices::h264::AccessUnits cutter;
        while (true) {
            // The ten seconds are there to fail a stalled test rather than hang it. A timeout and
            // the end of the stream are separate results, and only the end may leave the loop
            // normally.
            auto received = chunks.receive_for(10s);
            ASSERT_FALSE(std::holds_alternative<ChunkQueue::Timeout>(received));
            if (std::holds_alternative<ChunkQueue::Ended>(received)) break;
            ++chunk_count;
            // A chunk may stop in the middle of a start code or a unit; the cutter keeps the rest
            // for the next push, so it has to live outside the loop.
            ASSERT_TRUE(devices::screen::decode_units(*decoder, cutter.push(std::get<std::string>(received)), pictures,
                                                      errors, mark, mode, sink));
        }
        // The stream ended, so its last picture is taken as whole.
        ASSERT_TRUE(devices::screen::decode_units(*decoder, cutter.finish(), pictures, errors, mark, mode, sink));
    }

    void expect_fixture_shown() {
        EXPECT_EQ(pictures, 2u);
        // Zero errors matters as much as the count: a wrong cut between chunks could still leave
        // two pictures but with a decoding error on the way.
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(mode.load(), devices::screen::decoded_video);
        EXPECT_FALSE(mark);
        ASSERT_TRUE(sink.latest);
        EXPECT_EQ(sink.latest->width, 720u);
        EXPECT_EQ(sink.latest->height, 1280u);
    }
};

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
    // The thread takes over the read end and gets its own share of the queue, so neither depends
    // on this function's variables.
    std::thread pump(devices::screen::pump_output, std::move(read_end), chunks);
    // The closure owns the write end and is destroyed with the thread, which closes the pipe. That
    // close is what lets the pump finish and take() see the end.
    std::thread writer([&stream, fd = std::move(write_end)] {
        // Sizes run 1, 8, 57, 400, 2801, 3236 and so on, staying between 1 and 4093, so cuts fall
        // at irregular places. substr shortens the last piece to what is left.
        for (std::size_t at = 0, size = 1; at < stream.size(); at += size, size = size * 7 % 4093 + 1) {
            const auto piece = std::string_view(stream).substr(at, size);
            ASSERT_EQ(::write(fd.get(), piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        }
    });

    Screen screen;
    screen.take(*chunks);
    writer.join();
    pump.join();

    // Guards the test itself: had the stream arrived as one chunk, joining across chunks would not
    // have been tried.
    EXPECT_GT(screen.chunk_count, 1u);
    screen.expect_fixture_shown();
    // One wake-up waits, however many pictures came.
    EXPECT_TRUE(screen.woken.try_recv());
    EXPECT_FALSE(screen.woken.try_recv());

    // A closed screen stops the batch.
    screen.woken = {};
    // Assigning an empty receiver destroyed the old one, so there is nobody left to wake and the
    // call reports false.
    EXPECT_FALSE(devices::screen::publish_frame(screen.sink, Picture{}));
}

// The same through the real adb, from the fake phone's recorder.
TEST(ScreenRecorderStream, ThroughAdbFromTheFakePhone) {
    qm_test::AdbServer server;
    qm_test::FakePhone phone;
    // The phone must be known to the adb server first, or the -s option below would name a device
    // it does not have.
    ASSERT_NE(server.adb({"connect", phone.address()}).out.find("connected"), std::string::npos);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    platform::UniqueFd read_end(ends[0]);
    // exec-out passes the program's output through as raw bytes, which a binary video stream
    // needs.
    std::vector<std::string> argv = {"adb", "-s", phone.address(), "exec-out", "screenrecord", "--output-format=h264",
                                     "-"};
    // posix_spawnp wants a null-terminated array of char pointers. They point into argv's strings,
    // so argv must stay unchanged until the spawn is done.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: the pipe's write end becomes standard output,
    // the unused read end is closed, and standard input reads from /dev/null so that adb cannot
    // take the test's own input.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    // The parent's copy of the write end is closed next. While it stayed open the pipe would not
    // end when adb exits, and the pump would wait on.
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);

    auto chunks = std::make_shared<ChunkQueue>();
    std::thread pump(devices::screen::pump_output, std::move(read_end), chunks);
    Screen screen;
    screen.take(*chunks);
    pump.join();
    // Collected to reap the child; the verdict comes from the pictures and not from the exit
    // status.
    int status = 0;
    ::waitpid(pid, &status, 0);
    screen.expect_fixture_shown();
}

TEST(ScreenRecorderStream, AFullQueueHoldsTheReaderBack) {
    auto chunks = std::make_shared<ChunkQueue>();
    // These sends find room and return at once; the next one is the first that has to wait.
    for (std::size_t k = 0; k < ChunkQueue::capacity; ++k) ASSERT_TRUE(chunks->send("x"));
    std::atomic<bool> sent = false;
    std::thread sender([&] { sent = chunks->send("last"); });
    // Gives the sender time to return if it wrongly did not block.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(sent);
    // Taking one chunk frees one place, which is what the waiting sender needs; without it the
    // join below would hang.
    EXPECT_TRUE(std::holds_alternative<std::string>(chunks->receive_for(1s)));
    sender.join();
    EXPECT_TRUE(sent);
    // The run gone, a sender stops at its next chunk.
    chunks->close_receiving();
    // The queue is full again with "last" in it, so this also shows that a closed queue refuses at
    // once instead of waiting for room.
    EXPECT_FALSE(chunks->send("after"));
}

namespace {

// A picture painted in horizontal bands: `bright` rows lit, the rest black.
Picture banded(std::uint32_t width, std::uint32_t height, std::uint32_t lit_from, std::uint32_t lit_to) {
    Picture picture{width, height, devices::h264::PixelBytes(std::size_t{width} * height * 4, 0)};
    // lit_to is exclusive and clipped to the height, so equal bounds give a black picture.
    for (std::uint32_t y = lit_from; y < lit_to && y < height; ++y) {
        std::fill_n(picture.bgra.begin() + std::ptrdiff_t{4} * width * y, std::size_t{4} * width, 200);
    }
    return picture;
}

}  // namespace

TEST(ScreenRecorderStream, LetterboxCheck) {
    // Fixed instants rather than clock readings, so results can be compared exactly. `then` lies a
    // second after the epoch, which keeps it apart from a default time point.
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
    // 1080 x 2400 turned and fitted to the width is 1080 * 1080 / 2400 = 486 rows high. The bars
    // share 2400 - 486 = 1914 rows, 957 each, so the band covers 957 up to 957 + 486 = 1443. With
    // no mark before, it becomes `now`.
    cases.push_back({"a turned picture between bars", banded(1080, 2400, 957, 1443), {}, now});
    cases.push_back({"still turned keeps the first instant", banded(1080, 2400, 957, 1443), then, then});
    // Row 700 lies inside the upper bar, so light there means that the picture is not turned, and
    // an existing mark is cleared.
    cases.push_back({"a lit probe row", banded(1080, 2400, 700, 1443), then, {}});
    // Black bars alone are not enough: the band between them has to be lit, or a dark scene would
    // pass for a turned picture.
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
