/*
 * Checks the mirror run on two levels. Tables of inputs pin down the plain functions that choose
 * options and sizes and read the phone's answers. The other tests drive real runs through adb
 * against a fake phone: the run works on its own thread, leaves the newest picture in a FrameSink
 * and signals a one-slot channel, while the test thread takes the pictures out. Both sides share
 * the ScreenCells, through which a test stops the run; a live run's result is read after its
 * thread has been joined.
 */
#include "devices/mirror_run.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_support/fake_phone.h"

namespace {

using namespace devices::screen;
using devices::scrcpy::VideoOptions;

TEST(MirrorRun, NetworkDevices) {
    // A colon marks an address and port, so even "a:1" counts as network. The name from adb's own
    // discovery has no colon and is known by its service part, and a dash as in "emulator-5554"
    // means nothing.
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.20:5555", true},
        {"emulator-5554", false},
        {"adb-R5CT1234-AbCdEf._adb-tls-connect._tcp", true},
        {"a:1", true},
        {"R5CT1234", false},
    };
    for (const auto& [serial, network] : cases) EXPECT_EQ(is_network_device(serial), network) << serial;
}

TEST(MirrorRun, OptionSetsFallFromTheChosenQuality) {
    struct Case {
        StreamQuality quality;
        std::optional<DisplaySize> size;
        bool network;
        VideoOptions first;
        std::uint32_t second_max_size, second_rate, software_rate;
    };
    // The fields of VideoOptions are max_size, bit_rate, max_fps, alignment and encoder. Quality 3
    // leaves a 1440x3200 screen unscaled (0, alignment 1) but caps 2160x3840 at 2560. A fallback
    // does not rise above the first set: quality 0 starts at 854 and 3000000, so its second set
    // keeps both instead of going to 1024 and 4000000, and the software rate still drops to
    // 2000000.
    const Case cases[] = {
        {3, DisplaySize{1440, 3200}, false, {0, 16000000, 60, 1, {}}, 1024, 4000000, 2000000},
        {3, DisplaySize{2160, 3840}, false, {2560, 16000000, 60, 8, {}}, 1024, 4000000, 2000000},
        {2, std::nullopt, true, {1920, 6000000, 60, 8, {}}, 1024, 4000000, 2000000},
        {0, std::nullopt, false, {854, 3000000, 60, 8, {}}, 854, 3000000, 2000000},
    };
    for (const auto& c : cases) {
        const auto first = first_options(c.quality, c.size, c.network);
        EXPECT_EQ(first, c.first) << debug_text(first);
        const auto sets = fallback_options(first);
        // This has to be a fatal check, because the lines below index up to sets[3].
        ASSERT_EQ(sets.size(), 4u);
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ(sets[1], (VideoOptions{c.second_max_size, c.second_rate, 30, 16, {}}));
        EXPECT_EQ(sets[2], (VideoOptions{c.second_max_size, c.software_rate, 30, 16, "c2.android.avc.encoder"}));
        EXPECT_EQ(sets[3].encoder, "OMX.google.h264.encoder");
    }
}

TEST(MirrorRun, RecorderSizes) {
    struct Case {
        StreamQuality quality;
        std::optional<DisplaySize> natural;
        bool turned, network;
        RecorderSize size;
    };
    // The long side sets the scale: for quality 1, 1080 * 1280 / 2400 = 576. Sides are cut down to
    // multiples of 16, so 1080 becomes 1072. The turned quality 3 case matches a 2400x1080 picture
    // held to a width of 1080: its height becomes 486, and the cut gives 1072x480. Being on the
    // network halves the rate, not the size.
    const Case cases[] = {
        {1, DisplaySize{1080, 2400}, false, false, {576, 1280, 8000000}},
        {1, DisplaySize{1080, 2400}, false, true, {576, 1280, 4000000}},
        {1, DisplaySize{1080, 2400}, true, false, {1280, 576, 8000000}},
        {0, std::nullopt, false, false, {480, 848, 3000000}},
        {3, DisplaySize{2160, 3840}, false, false, {1440, 2560, 16000000}},
        {3, DisplaySize{1080, 2400}, false, false, {1072, 2400, 16000000}},
        {3, DisplaySize{1080, 2400}, true, false, {1072, 480, 16000000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recorder_size(c.quality, c.natural, c.turned, c.network), c.size)
            << int(c.quality) << (c.turned ? " turned" : "");
}

TEST(MirrorRun, RawFrameSizesAndRecords) {
    EXPECT_EQ(raw_frame_size(1, DisplaySize{1080, 2400}, false), (DisplaySize{576, 1280}));
    // On the network the long side is 880, and 1080 * 880 / 2400 = 396. That is no multiple of 16,
    // so raw frames are not cut the way recorder sizes are.
    EXPECT_EQ(raw_frame_size(1, DisplaySize{1080, 2400}, true), (DisplaySize{396, 880}));
    // With no known screen size the raw frame takes a 1:2 shape, unlike the recorder's 480x848.
    EXPECT_EQ(raw_frame_size(0, std::nullopt, false), (DisplaySize{480, 960}));

    // Builds the five little-endian 32-bit words that precede a frame. The length counts the four
    // words after itself as well as the pixels, hence the 16 added to the pixel bytes below.
    auto header = [](std::uint32_t length, std::uint32_t w, std::uint32_t h, std::uint32_t stride) {
        std::string out;
        for (std::uint32_t v : {length, w, h, stride, 0u})
            for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
        return out;
    };
    // A length of 15 cannot even cover the four words that follow it.
    EXPECT_FALSE(parse_raw_frame_header(header(15, 1, 1, 3)));
    // This length is far beyond the three bytes that a 1x1 frame needs.
    EXPECT_FALSE(parse_raw_frame_header(header(99532817, 1, 1, 3)));
    // A width of zero is refused although length and stride look plausible.
    EXPECT_FALSE(parse_raw_frame_header(header(16 + 6, 0, 2, 3)));
    // Two pixels need 6 bytes, so a stride of 5 cannot hold a row.
    EXPECT_FALSE(parse_raw_frame_header(header(16 + 6, 2, 1, 5)));
    // Two rows of 6 bytes need 12, and the length leaves 9.
    EXPECT_FALSE(parse_raw_frame_header(header(16 + 9, 2, 2, 6)));
    // Rows with padding are packed as they are turned into BGRA.
    const auto padded = parse_raw_frame_header(header(16 + 20, 2, 2, 10));
    ASSERT_TRUE(padded);
    // A row is two pixels of 3 bytes and 4 bytes of padding, which makes the stride of 10. The
    // padding letter is not a hex digit, so the escape before it ends where it should.
    const std::string rows =
        std::string("\x01\x02\x03\x04\x05\x06pppp", 10) + std::string("\x07\x08\x09\x0a\x0b\x0cpppp", 10);
    const auto picture = bgra_from_rgb_rows(rows.data(), *padded);
    // The first pixel 1, 2, 3 comes out as 3, 2, 1 with an opaque 255 added, and no padding byte
    // shows up between the rows.
    EXPECT_EQ(picture.bgra, (devices::h264::PixelBytes{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
}

TEST(MirrorRun, Rotation) {
    EXPECT_EQ(parse_rotation("mCurrentOrientation=1\n"), 1);
    // Rotations are quarter turns from 0 to 3, so 4 is refused rather than wrapped round to 0.
    EXPECT_EQ(parse_rotation("mCurrentOrientation=4"), std::nullopt);
    EXPECT_EQ(parse_rotation("mCurrentOrientation="), std::nullopt);
    EXPECT_EQ(parse_rotation(""), std::nullopt);
}

// A run against the fake phone through the real adb, on a thread of its own
// as the screen runs it.
struct LiveRun {
    // The body can be swapped to run another way of mirroring with the same setup. Starting the
    // thread is the last step, since it uses the sink and the run filled in before it.
    explicit LiveRun(std::vector<std::string> phone_options, std::optional<std::string> archive,
                     bool (*body)(const MirrorRun&, std::optional<DisplaySize>, FrameSink&) = run_mirroring)
        : phone(std::move(phone_options)) {
        // A constructor cannot use the fatal ASSERT macros, which return from the function, so a
        // failed connect is recorded and the setup goes on.
        EXPECT_NE(server.adb({"connect", phone.address()}).out.find("connected"), std::string::npos);
        auto [tx, rx] = runtime::bounded_channel<std::monostate>(1);
        sink.wake = std::move(tx);
        woken = std::move(rx);
        auto [clip_tx, clip_rx] = runtime::bounded_channel<std::string>(4);
        clipboard = std::move(clip_rx);
        run = MirrorRun{.adb = "adb",
                        .serial = phone.address(),
                        .quality = 1,
                        .cells = std::make_shared<ScreenCells>(),
                        .launcher = std::make_shared<devices::scrcpy::Launcher>(std::move(archive)),
                        .clipboard = std::move(clip_tx)};
        // The thread holds this, so a LiveRun must stay where it was built and not be moved.
        thread = std::thread([this, body] { result = body(run, DisplaySize{1080, 2400}, sink); });
    }
    // Stopping comes before joining, or the join could wait for a run that nobody ended. A test
    // may have joined already, hence the check; destroying a thread that is still joinable would
    // end the process.
    ~LiveRun() {
        stop_device_side(*run.cells);
        if (thread.joinable()) thread.join();
    }
    // Counts pictures, not wakes: a wake that finds the sink empty adds nothing. Returns false if
    // the channel closes before enough pictures have come.
    bool wait_for_pictures(int count) {
        for (int seen = 0; seen < count;) {
            // The wait happens before the lock is taken, so that the run can put a picture into
            // the sink meanwhile.
            auto woke = woken.recv_blocking();
            if (!woke) return false;
            std::lock_guard lock(sink.mutex);
            if (sink.latest) {
                ++seen;
                last_size = {sink.latest->width, sink.latest->height};
                // Emptying the sink keeps the same picture from being counted again at the next
                // wake.
                sink.latest.reset();
            }
        }
        return true;
    }

    // Members are destroyed in reverse order, so the adb server outlives the phone connected to
    // it, and both outlive the thread.
    qm_test::AdbServer server;
    qm_test::FakePhone phone;
    FrameSink sink;
    runtime::Receiver<std::monostate> woken;
    runtime::Receiver<std::string> clipboard;
    MirrorRun run;
    DisplaySize last_size;
    // Written by the run's thread and empty until the body returns; read it after the join.
    std::optional<bool> result;
    std::thread thread;
};

TEST(MirrorRun, ShowsTheServersPicturesAndStopsOnRequest) {
    LiveRun r({}, "PK\x03\x04 stand-in");
    ASSERT_TRUE(r.wait_for_pictures(3));
    EXPECT_EQ(r.last_size, (DisplaySize{720, 1280}));
    EXPECT_EQ(r.run.cells->video_mode.load(), 1);
    {
        // The run's thread sets the control connection, so it is looked at under its mutex.
        std::lock_guard lock(r.run.cells->control_mutex);
        EXPECT_TRUE(r.run.cells->control);
    }
    stop_device_side(*r.run.cells);
    // The join makes it sound to read the result from this thread.
    r.thread.join();
    EXPECT_EQ(r.result, true);
    // The shell's start line asked for medium quality, halved for a device on the network.
    const auto shell = r.phone.lines("shell");
    EXPECT_TRUE(std::any_of(shell.begin(), shell.end(), [](const std::string& line) {
        return line.find("max_size=1280 video_bit_rate=4000000 max_fps=60 min_size_alignment=8") != std::string::npos;
    }));
}

TEST(MirrorRun, WithoutAServerTheDevicesRecorderShowsTheScreen) {
    LiveRun r({}, std::nullopt);
    ASSERT_TRUE(r.wait_for_pictures(2));
    // This size comes from the decoded video, not from the 576x1280 that the recorder was asked
    // for.
    EXPECT_EQ(r.last_size, (DisplaySize{720, 1280}));
    EXPECT_EQ(no_video_reason(*r.run.cells), "This build holds no screen server.");
    // Nothing was pushed for a server the build does not hold.
    const auto exec = r.phone.lines("exec");
    EXPECT_TRUE(std::none_of(exec.begin(), exec.end(), [](const std::string& l) { return l.starts_with("cat >"); }));
    EXPECT_TRUE(std::any_of(exec.begin(), exec.end(), [](const std::string& l) {
        return l.find("screenrecord") != std::string::npos && l.find("576x1280") != std::string::npos &&
               l.find("4000000") != std::string::npos;
    }));
}

}  // namespace

namespace {

// A server that stalls after its codec holds the run in a read; the stop
// wakes it, and no further option set is tried.
TEST(MirrorRun, AStopWakesAStalledServerAndEndsTheRun) {
    LiveRun r({"--server-variant", "stall"}, "PK\x03\x04 stand-in");
    // The control connection appears once the launch has succeeded, which is the moment from which
    // a stop has something to wake.
    const auto launched = [&] {
        std::lock_guard lock(r.run.cells->control_mutex);
        return r.run.cells->control.has_value();
    };
    // Waits at most 200 * 50 ms, ten seconds.
    for (int i = 0; i < 200 && !launched(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(launched());
    stop_device_side(*r.run.cells);
    r.thread.join();
    EXPECT_EQ(r.result, true);
    const auto shell = r.phone.lines("shell");
    // Starting a server takes one app_process line, so a second option set would show up as a
    // second line.
    EXPECT_EQ(std::count_if(shell.begin(), shell.end(),
                            [](const std::string& line) { return line.find("app_process") != std::string::npos; }),
              1);
}

}  // namespace

namespace {

// Without a decoder the recorder's raw frames are turned into pictures.
TEST(MirrorRun, RawFramesBecomePictures) {
    LiveRun r({}, std::nullopt, record_raw_frames);
    ASSERT_TRUE(r.wait_for_pictures(2));
    // A device on the network gets the smaller box.
    EXPECT_EQ(r.last_size, (DisplaySize{396, 880}));
    EXPECT_EQ(r.run.cells->video_mode.load(), raw_video);
    stop_device_side(*r.run.cells);
    r.thread.join();
    EXPECT_EQ(r.result, true);
}

}  // namespace

namespace {

// How one server connection ends, by what the stand-in server does.
TEST(MirrorRun, ServerConnectionsEndByWhatTheServerDoes) {
    // The text is compared as a beginning. The decoding failure therefore ends at its open
    // parenthesis, and the details after it are free to differ.
    struct Case {
        const char* variant;
        VideoEnd::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {"error-exit", VideoEnd::Kind::Failed, "the screen server stopped: ERROR: Could not open the video encoder"},
        {"garbage", VideoEnd::Kind::Failed, "this computer could not decode the device's video ("},
        {"oversize", VideoEnd::Kind::Ended, ""},
        {"size-mid", VideoEnd::Kind::Stopped, ""},
    };
    for (const auto& c : cases) {
        qm_test::AdbServer server;
        qm_test::FakePhone phone({"--server-variant", c.variant});
        ASSERT_NE(server.adb({"connect", phone.address()}).out.find("connected"), std::string::npos);
        auto [wake, woken] = runtime::bounded_channel<std::monostate>(1);
        FrameSink sink;
        sink.wake = std::move(wake);
        auto [clip_tx, clip_rx] = runtime::bounded_channel<std::string>(4);
        MirrorRun run{.adb = "adb",
                      .serial = phone.address(),
                      .quality = 1,
                      .cells = std::make_shared<ScreenCells>(),
                      .launcher = std::make_shared<devices::scrcpy::Launcher>("PK\x03\x04 stand-in"),
                      .clipboard = std::move(clip_tx)};
        auto decoder = devices::h264::Decoder::make();
        ASSERT_TRUE(decoder);
        // A stream that keeps going through its size packets is stopped
        // once it has shown a few pictures.
        std::thread stopper;
        if (c.kind == VideoEnd::Kind::Stopped) {
            // The receiver is moved into the thread, while the run and the sink are borrowed; the
            // join below must come before they go out of scope.
            stopper = std::thread([&, rx = std::move(woken)]() mutable {
                // A closed channel ends the loop too, and the stop is then still sent.
                for (int shown = 0; shown < 4 && rx.recv_blocking();) {
                    std::lock_guard lock(sink.mutex);
                    if (sink.latest) ++shown, sink.latest.reset();
                }
                stop_device_side(*run.cells);
            });
        }
        // Called directly, without the fallback sets around it, so one connection gives one
        // ending.
        const VideoEnd end = read_video(run, first_options(1, std::nullopt, true), true, *decoder, sink);
        if (stopper.joinable()) stopper.join();
        EXPECT_EQ(end.kind, c.kind) << c.variant << ": " << end.text;
        EXPECT_TRUE(end.text.starts_with(c.text)) << c.variant << ": " << end.text;
        std::lock_guard lock(run.cells->control_mutex);
        // However the connection ended, its control side must be gone from the shared cells, so
        // that no input goes to a finished server.
        EXPECT_FALSE(run.cells->control) << c.variant;
    }
}

}  // namespace
