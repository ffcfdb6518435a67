/*
 * Checks the live device screen, first its arithmetic and then the whole model. Two plain tests
 * cover mapping picture pixels to the display and wording gestures as shell commands. The others
 * run a DeviceScreen on a test application against a fake phone or emulator, with pictures coming
 * through the screen server, the recorder or the emulator's own gRPC stream. Input goes in through
 * the model and is checked in what the fake device recorded, so these tests wait for a condition
 * before they compare.
 */
#include "devices/device_screen.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "runtime/test_app.h"
#include "test_support/fake_phone.h"

namespace {

using namespace devices::screen;
using std::chrono::milliseconds;

TEST(ScreenInput, PicturePixelsMapToTheDisplay) {
    // A landscape picture of a portrait phone: the display counts as turned.
    auto m = map_to_device(600, 270, 1200, 540, DisplaySize{1080, 2400});
    // The display is taken as 2400 by 1080 here, so both axes double: 600 × 2400 / 1200 is 1200
    // and 270 × 1080 / 540 is 540.
    EXPECT_FLOAT_EQ(m.x, 1200);
    EXPECT_FLOAT_EQ(m.y, 540);
    EXPECT_EQ(m.box_width, 2400u);
    m = map_to_device(10, 20, 540, 1200, DisplaySize{1080, 2400});
    EXPECT_FLOAT_EQ(m.x, 20);
    EXPECT_FLOAT_EQ(m.y, 40);
    // Without the display's size the picture's pixels are used.
    m = map_to_device(10, 20, 540, 1200, std::nullopt);
    EXPECT_FLOAT_EQ(m.x, 10);
    EXPECT_EQ(m.box_height, 1200u);
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so the helper
    // gives 0 for the one and the nearest limit for the other.
    EXPECT_EQ(saturating_i32(std::nanf("")), 0);
    EXPECT_EQ(saturating_i32(1e12f), 2147483647);
}

TEST(ScreenInput, ShellGestures) {
    struct Case {
        float x1, y1;
        milliseconds held;
        std::string line;
    };
    // All gestures start at 100, 100. Moving 5 pixels in 300 ms is a tap at the start point, not
    // at the end point. Moving 20 pixels is a swipe, stretched from 50 to 100 ms. The same 5
    // pixels held for 600 ms become a slow swipe, which acts as a long press. Holding for 4000 ms
    // is capped at 3000.
    const Case cases[] = {
        {105, 100, milliseconds(300), "input tap 100 100"},
        {120, 100, milliseconds(50), "input swipe 100 100 120 100 100"},
        {105, 100, milliseconds(600), "input swipe 100 100 105 100 600"},
        {300, 900, milliseconds(4000), "input swipe 100 100 300 900 3000"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_gesture(100, 100, c.x1, c.y1, c.held), c.line);
}

// The screen model on a test application, its thread against the fake phone.
struct Screen {
    // The phone is connected to adb before the screen is created, since the screen addresses it by
    // that serial. Passing no archive gives a launcher without a server, which leads to the
    // recorder.
    explicit Screen(std::optional<std::string> archive) {
        EXPECT_NE(server.adb({"connect", phone.address()}).out.find("connected"), std::string::npos);
        screen = DeviceScreen::create(app, phone.address(), "adb", 1,
                                      std::make_shared<devices::scrcpy::Launcher>(std::move(archive)));
        // The callback holds a pointer to this object, so a Screen must stay where it was built
        // while the subscription lives.
        events = app.subscribe<ScreenEvent>(*screen, [this](const ScreenEvent& e, runtime::App&) {
            if (const auto* frame = std::get_if<screen_event::Frame>(&e)) {
                ++frames;
                last = frame->picture;
            }
        });
    }
    // The subscription goes first so that no event reaches a half-destroyed object, then the
    // screen. Running the application until idle lets the device's thread end while the phone and
    // the adb server still exist.
    ~Screen() {
        events = {};
        screen.reset();
        app.run_until_idle();
    }
    // The fake clock moves in hand-off steps while the device's thread works.
    bool run_until(const std::function<bool()>& done) {
        // The limit is 20 seconds of real time, because the device's thread does real work that
        // the fake clock cannot hurry. Running out returns false, which the callers assert on.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (app.run_until(done, milliseconds(40))) return true;
            app.advance_clock(milliseconds(33));
        }
        return false;
    }
    const DeviceScreen& model() { return screen->read(app); }
    void update(const std::function<void(DeviceScreen&)>& fn) {
        screen->update(app, [&](DeviceScreen& s, DeviceScreen::Cx&) { fn(s); });
    }

    // Members are destroyed in reverse order, so the subscription and the screen go before the
    // application, and the application before the phone and the adb server.
    qm_test::AdbServer server;
    qm_test::FakePhone phone;
    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    std::optional<runtime::Entity<DeviceScreen>> screen;
    runtime::Subscription events;
    int frames = 0;
    // Shared ownership keeps the latest picture readable after its event has passed.
    std::shared_ptr<const devices::h264::Picture> last;
};

TEST(DeviceScreen, MirrorsThroughTheServerAndSendsTheToolbarsKeysAsControlBytes) {
    Screen s("PK\x03\x04 stand-in");
    // Pictures and the control link are awaited together, since having a picture does not by
    // itself mean that input can be sent.
    ASSERT_TRUE(s.run_until([&] { return s.frames >= 2 && s.model().has_control_link(); }));
    EXPECT_EQ(s.last->width, 720u);
    EXPECT_EQ(s.model().picture_width(), 720u);
    // The display's size is kept apart from the picture's: the stream is 720 wide while the
    // display is 1080.
    EXPECT_EQ(s.model().display_size(), (DisplaySize{1080, 2400}));
    EXPECT_EQ(s.model().video_mode(), 1);

    s.update([](DeviceScreen& m) {
        m.press_nav(NavButton::Back);
        m.press_nav(NavButton::Home);
        m.send_pointer({PointerInput::Kind::Press, 0, 0, 100, 200});
        m.send_key({"a", "a"});
    });
    // Each entry is one control message in hex, in the order of the calls above. Back and Home
    // give two messages each, the press and the typed key one each, which makes six.
    const std::vector<std::string> expected = {
        "0400",
        "0401",
        "0000000000030000000000000000",
        "0001000000030000000000000000",
        "0200fffffffffffffffe00000064000000c802d00500ffff0000000000000000",
        "010000000161",
    };
    ASSERT_TRUE(s.run_until([&] { return s.phone.lines("control").size() >= expected.size(); }));
    // Comparing the whole list also catches a message out of order or one too many.
    EXPECT_EQ(s.phone.lines("control"), expected);
}

TEST(DeviceScreen, WithoutAServerShowsTheRecorderAndTypesThroughTheShell) {
    Screen s(std::nullopt);
    ASSERT_TRUE(s.run_until([&] { return s.frames >= 1; }));
    EXPECT_EQ(s.model().no_video_reason(), "This build holds no screen server.");
    EXPECT_FALSE(s.model().has_control_link());

    // A press and a release at one point become a single tap in display pixels: 100 × 1080 / 720
    // is 150 and 200 × 2400 / 1280 is 375. Home goes out as a key event through the same shell.
    s.update([](DeviceScreen& m) {
        m.press_nav(NavButton::Home);
        m.send_pointer({PointerInput::Kind::Press, 0, 0, 100, 200});
        m.send_pointer({PointerInput::Kind::Release, 0, 0, 100, 200});
    });
    // The record is read anew on each call and searched line by line, because the shell may also
    // have run commands that are not input.
    const auto has = [&](const std::string& line) {
        const auto lines = s.phone.lines("shell");
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // 720 picture pixels across a 1080-pixel display.
    ASSERT_TRUE(s.run_until([&] { return has("input keyevent 3") && has("input tap 150 375"); }));

    // Quitting ends the device side; no picture comes after.
    s.update([](DeviceScreen& m) { m.stop_streams(); });
}

// Dropping a screen ends its thread whichever way its pictures come: the
// stop wakes the thread's waits, and the thread is joined off the window's
// thread, by the time the application is idle again.
TEST(DeviceScreen, DroppingTheScreenEndsItsThread) {
    // The first round has a server archive and the second has none, so both ways of getting
    // pictures are stopped.
    for (const std::optional<std::string>& archive :
         {std::optional<std::string>("PK\x03\x04 stand-in"), std::optional<std::string>()}) {
        Screen s(archive);
        ASSERT_TRUE(s.run_until([&] { return s.frames >= 1; }));
        // A command is handed over just before the drop, so the stop may meet a thread that still
        // has work.
        s.update([](DeviceScreen& m) { m.run_shell_command("input keyevent 3"); });
        // The shared state is held here because the flag is read after the screen is gone. It must
        // still be false at this point, or the later check would prove nothing.
        const auto cells = s.model().cells();
        EXPECT_FALSE(cells->feed_ended.load());
        // These are the destructor's steps, done by hand so that the flag can be checked after
        // them. The destructor repeats them on empty members without effect.
        s.events = {};
        s.screen.reset();
        s.app.run_until_idle();
        EXPECT_TRUE(cells->feed_ended.load()) << (archive ? "with the screen server" : "with the recorder");
    }
}

TEST(DeviceScreen, AnEmulatorShowsItsOwnStreamAndTakesInputOverGrpc) {
    qm_test::AdbServer server;
    // A console port of this process's own, beside other tests' emulators.
    const int console = 6000 + 2 * (::getpid() % 500);
    // The adb server has to exist first, as the emulator is told its port. The console port is
    // even and lies between 6000 and 6998: a process id of 1234 gives 6000 + 2 × 234 = 6468.
    qm_test::FakePhone emulator({"--emulator", "--console-port", std::to_string(console), "--adb-server-port",
                                 std::to_string(server.port()), "--grpc-port", "0", "--screen", "640", "1280"});
    ASSERT_TRUE(emulator.ready());
    // An emulator's adb serial is built from its console port, and the screen is given nothing
    // else to find it by.
    const std::string serial = "emulator-" + std::to_string(console);
    // A serial without the emulator form yields no connection.
    EXPECT_EQ(connect_emulator("R58M123", milliseconds(1)), std::nullopt);

    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    // The launcher holds no server, so the pictures awaited below cannot have come through one.
    auto screen =
        DeviceScreen::create(app, serial, "adb", 1, std::make_shared<devices::scrcpy::Launcher>(std::nullopt));
    int frames = 0;
    // The last status is kept only to explain a failed wait for pictures.
    std::optional<std::string> status;
    auto events = app.subscribe<ScreenEvent>(screen, [&](const ScreenEvent& e, runtime::App&) {
        if (std::holds_alternative<screen_event::Frame>(e)) ++frames;
        if (const auto* s = std::get_if<screen_event::Status>(&e)) status = s->text;
    });
    // The same loop as in the Screen helper, which does not fit here because it starts a phone
    // with default options and connects it by address.
    const auto run_until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (app.run_until(done, milliseconds(40))) return true;
            app.advance_clock(milliseconds(33));
        }
        return false;
    };
    ASSERT_TRUE(run_until([&] { return frames >= 3; })) << status.value_or("no status");
    EXPECT_TRUE(screen.read(app).has_emulator());
    EXPECT_EQ(screen.read(app).video_mode(), 1);
    // The width is the 640 given to the emulator above, so the picture arrives unscaled.
    EXPECT_EQ(screen.read(app).picture_width(), 640u);
    const auto grpc_lines = emulator.lines("grpc");
    EXPECT_NE(std::find(grpc_lines.begin(), grpc_lines.end(), "streamScreenshot"), grpc_lines.end());

    // Four calls give four messages: Home is one key message here, not the two of the control
    // link, and the text "hi" travels whole in one.
    screen.update(app, [](DeviceScreen& s, DeviceScreen::Cx&) {
        s.press_nav(NavButton::Home);
        s.send_pointer({PointerInput::Kind::Press, 0, 0, 100, 200});
        s.send_pointer({PointerInput::Kind::Release, 0, 0, 100, 200});
        s.type_text("hi");
    });
    // The record also holds calls such as streamScreenshot, so only those starting with "send" are
    // kept as input.
    const auto input = [&] {
        std::vector<std::string> sent;
        for (const auto& line : emulator.lines("grpc"))
            if (line.starts_with("send")) sent.push_back(line);
        return sent;
    };
    ASSERT_TRUE(run_until([&] { return input().size() >= 4; }));
    EXPECT_EQ(input(), (std::vector<std::string>{"sendKey 10022206476f486f6d65", "sendTouch 0a0a086410c8012080083801",
                                                 "sendTouch 0a07086410c8013801", "sendKey 2a026869"}));

    // A wheel turn of 400 is a swipe of 900 device pixels up, in seven
    // touches and the release.
    emulator.clear_record();
    // The touches start at 1000, where the pointer is, and move up by 900 / 6 = 150 each: 1000,
    // 850 and so on down to 100. The record was cleared first, so the earlier messages do not
    // count.
    screen.update(app, [](DeviceScreen& s, DeviceScreen::Cx&) {
        s.send_pointer({PointerInput::Kind::Wheel, 0, 400, 100, 1000});
    });
    ASSERT_TRUE(run_until([&] { return input().size() >= 8; }));
    const auto wheel = input();
    EXPECT_EQ(wheel.size(), 8u);
    // The expected line is made with the product's own encoder and written in the record's hex
    // form. This checks the positions and the order; the byte form itself is checked by the
    // literal lines above.
    const auto touch = [](std::int32_t y, bool pressed) {
        std::string line = "sendTouch ";
        for (unsigned char c : devices::grpc::touch_message(100, y, pressed)) line += fmt::format("{:02x}", c);
        return line;
    };
    EXPECT_EQ(wheel[0], touch(1000, true));
    EXPECT_EQ(wheel[1], touch(850, true));
    EXPECT_EQ(wheel[6], touch(100, true));
    // The release repeats the last position, so the finger lifts where the swipe ended.
    EXPECT_EQ(wheel[7], touch(100, false));

    // The stop ends the stream: the channel is shut, and no status follows.
    screen.update(app, [](DeviceScreen& s, DeviceScreen::Cx&) { s.stop_streams(); });
    // The subscription is dropped while the screen, the application and the captured variables are
    // all still alive.
    events = {};
}

}  // namespace
