// Device commands through the real adb, with a server of the test's own and
// the fake phone on the other end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "devices/commands.h"
#include "devices/tracking.h"
#include "test_support/fake_phone.h"

namespace devices {
namespace {

namespace fs = std::filesystem;
const fs::path adb = "/usr/bin/adb";

// Gives each test its own adb server with one fake phone already connected. A failed ASSERT in
// SetUp keeps the test body from running. The server is declared before the phone, so the phone is
// destroyed first, while the server still exists.
class ThroughAdb : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(phone.ready());
        auto connected = adb_connect(adb, phone.address());
        ASSERT_TRUE(connected) << connected.error().with_causes();
        EXPECT_EQ(*connected, "connected to " + phone.address());
        serial = phone.address();
    }

    qm_test::AdbServer server;
    qm_test::FakePhone phone;
    DeviceSerial serial;
};

TEST_F(ThroughAdb, lists_the_phone_with_its_model) {
    auto devices = list_devices(adb);
    ASSERT_TRUE(devices) << devices.error().with_causes();
    // Exactly one entry also shows that the list comes from the test's own server, with no other
    // device of the machine in it.
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ((*devices)[0].serial, serial);
    EXPECT_EQ((*devices)[0].state, "device");
    EXPECT_EQ((*devices)[0].name, "Fake Phone");
    EXPECT_FALSE((*devices)[0].emulator);
}

// Separates the two layers: run_adb succeeds whenever adb ran and hands over its exit code, while
// adb_text turns a failed command into an error carrying adb's output. Those errors name just the
// first argument ("adb shell: ..."); a program that cannot be started is reported with the whole
// command line.
TEST_F(ThroughAdb, exit_codes_and_failures_keep_adbs_words) {
    auto three = run_adb(adb, serial, {"shell", "exit 3"});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->exit_code, 3u);
    auto missing = adb_text(adb, serial, {"shell", "nosuch --flag"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "adb shell: /system/bin/sh: nosuch: not found");
    // Nothing was connected under this address, so the failure comes from the adb server and not
    // from a device's shell.
    auto gone = adb_text(adb, std::string("127.0.0.1:1"), {"shell", "echo hi"});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "adb shell: error: device '127.0.0.1:1' not found");
    auto not_run = run_adb("/no/such/adb", std::nullopt, {"devices", "-l"});
    ASSERT_FALSE(not_run);
    EXPECT_EQ(not_run.error().message(), "running adb devices -l");
    EXPECT_EQ(*adb_text(adb, serial, {"shell", "echo hi"}), "hi\n");
}

TEST_F(ThroughAdb, push_pull_and_install) {
    qm_test::TempDir dir;
    // Larger than the 64 KiB that adb's sync protocol puts in one data chunk: 300000 bytes need
    // five, so the copy also covers joining them.
    std::string content(300000, 'q');
    fs::path local = dir.write("notes.txt", content);
    ASSERT_TRUE(adb_text(adb, serial, {"push", local.string(), "/sdcard/notes.txt"}));
    // Pulled to another name, so the comparison cannot read the file that was pushed.
    ASSERT_TRUE(adb_text(adb, serial, {"pull", "/sdcard/notes.txt", (dir.path() / "back.txt").string()}));
    std::ifstream back(dir.path() / "back.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), content);

    // An APK is a zip archive: this one opens with the zip signature, the next one does not. The
    // refusal must surface as the device's own "Failure [...]" line.
    fs::path good = dir.write("app.apk", std::string("PK\x03\x04rest", 8));
    fs::path bad = dir.write("broken.apk", "not a zip");
    EXPECT_TRUE(install_apk(adb, serial, good));
    auto refused = install_apk(adb, serial, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse /data/app/vmdl.tmp/base.apk]");
}

// Checks both directions of each command: the lambda checks how the phone's answer is parsed, and
// the recorded line pins the shell text that was sent. Changing a command's text means changing
// its line here.
TEST_F(ThroughAdb, each_command_sends_its_exact_line) {
    struct Case {
        std::function<void()> run;
        std::string line;
    };
    // Two lines show rules for arguments. A negative coordinate goes out unchanged. Typed text is
    // quoted for the device's shell: in "it's here" the space becomes "%s", and the apostrophe
    // closes the quotes, is escaped, and opens them again.
    const Case cases[] = {
        {[&] {
             EXPECT_EQ(screen_size(adb, serial), (ScreenSize{1080, 2400}));
         },
         "wm size"},
        {[&] {
             EXPECT_EQ(status_bar_frame(adb, serial), (StatusBarFrame{0, 0, 1080, 136}));
         },
         "dumpsys window | grep -m 1 'type=statusBars'"},
        {[&] { EXPECT_EQ(front_app(adb, serial), "com.example.app"); },
         "dumpsys activity activities | grep -E 'ResumedActivity|mFocusedApp' | head -n 3"},
        {[&] { EXPECT_EQ(app_pids(adb, serial, "com.example.app"), (std::set<std::uint32_t>{4321})); },
         "pidof com.example.app"},
        {[&] {
             EXPECT_EQ(device_details(adb, serial), (DeviceDetails{"FAKE0001", "14", 34}));
         },
         "getprop ro.serialno; getprop ro.build.version.release; getprop ro.build.version.sdk"},
        {[&] { EXPECT_TRUE(tap(adb, serial, 10, -1)); }, "input tap 10 -1"},
        {[&] { EXPECT_TRUE(swipe(adb, serial, 1, 2, 3, 4, 300)); }, "input swipe 1 2 3 4 300"},
        {[&] { EXPECT_TRUE(press_key(adb, serial, 4)); }, "input keyevent 4"},
        {[&] { EXPECT_TRUE(type_text(adb, serial, "it's here")); }, "input text 'it'\\''s%shere'"},
        {[&] { EXPECT_TRUE(launch_with_monkey(adb, serial, "com.example.app")); },
         "monkey -p com.example.app -c android.intent.category.LAUNCHER 1"},
        {[&] { EXPECT_TRUE(dump_ui(adb, serial)); },
         "uiautomator dump /data/local/tmp/quillmarch-ui.xml >/dev/null && cat /data/local/tmp/quillmarch-ui.xml"},
    };
    for (const Case& c : cases) {
        phone.clear_record();
        c.run();
        // Comparing the whole record, cleared before each case, also proves that a command costs a
        // single shell call. The three device details, for example, share one line.
        EXPECT_EQ(phone.lines(), std::vector<std::string>{c.line});
    }

    phone.clear_record();
    EXPECT_TRUE(launch_app(adb, serial, "com.example.app"));
    // The order matters: stop the old instance, ask which activity the launcher would open, then
    // start exactly that component. "-W" makes am wait for the launch.
    EXPECT_EQ(phone.lines(),
              (std::vector<std::string>{
                  "am force-stop com.example.app",
                  "cmd package resolve-activity --brief -c android.intent.category.LAUNCHER com.example.app",
                  "am start -W -a android.intent.action.MAIN -c android.intent.category.LAUNCHER "
                  "--activity-clear-task -n com.example.app/.MainActivity"}));
    phone.clear_record();
    // No activity resolves for this package, so monkey is tried last before the launch is given up
    // with an error.
    auto none = launch_app(adb, serial, "com.other");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "com.other has no launchable activity");
    EXPECT_EQ(phone.lines().back(), "monkey -p com.other -c android.intent.category.LAUNCHER 1");
    phone.clear_record();
    // A hyphen is not allowed in a package name. The empty record shows that the name is rejected
    // before anything reaches the device's shell.
    EXPECT_EQ(launch_app(adb, serial, "com.example-app").error().message(), "`com.example-app` is not a package name");
    EXPECT_TRUE(phone.lines().empty());

    // Makes the phone answer the start command with an error text. All of that output, without its
    // final line feed, must end up in the message.
    phone.answer(
        "am start -W -a android.intent.action.MAIN -c android.intent.category.LAUNCHER --activity-clear-task "
        "-n com.example.app/.MainActivity",
        "Starting: Intent\nError: Activity class does not exist.\n");
    EXPECT_EQ(launch_app(adb, serial, "com.example.app").error().message(),
              "com.example.app could not be started: Starting: Intent\nError: Activity class does not exist.");
}

TEST_F(ThroughAdb, screenshots_raw_and_as_png) {
    auto raw = screenshot(adb, serial, true);
    ASSERT_TRUE(raw) << raw.error().with_causes();
    EXPECT_EQ(raw->width, 1080u);
    EXPECT_EQ(raw->bgra.size(), 1080u * 2400 * 4);
    // Blue, green, red, alpha. The raw and the PNG route must agree on this first pixel, so a swap
    // of red and blue in either one shows up here.
    EXPECT_EQ(raw->bgra.substr(0, 4), std::string("\x30\x20\x10\xff", 4));
    auto png = screenshot(adb, serial, false);
    ASSERT_TRUE(png) << png.error().with_causes();
    EXPECT_EQ(png->height, 2400u);
    EXPECT_EQ(png->bgra.substr(0, 4), std::string("\x30\x20\x10\xff", 4));
    EXPECT_EQ(phone.lines("exec"), (std::vector<std::string>{"screencap", "screencap '-p'"}));
}

// What the screen of a device relies on: a forward to an abstract socket on
// the device, here the fake's echo, and the switch to network mode.
TEST_F(ThroughAdb, forwards_reach_the_device_and_tcpip_answers) {
    // A free port can be taken by another test before adb binds it: try a few.
    int port = 0;
    base::Result<std::string> forwarded;
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = qm_test::free_tcp_port();
        forwarded = adb_text(adb, serial, {"forward", fmt::format("tcp:{}", port), "localabstract:scrcpy"});
        if (forwarded) break;
    }
    // After five failed attempts this prints the error of the last one.
    ASSERT_TRUE(forwarded) << forwarded.error().with_causes();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::send(fd, "ping", 4, 0), 4);
    char back[4] = {};
    std::size_t got = 0;
    // A stream may deliver the four bytes in pieces, so reading goes on until all are there or the
    // connection ends; the comparison then shows what did arrive.
    while (got < 4) {
        ssize_t n = ::recv(fd, back + got, 4 - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    EXPECT_EQ(std::string(back, got), "ping");
    EXPECT_EQ(phone.lines("forward"), std::vector<std::string>{"localabstract:scrcpy"});
    EXPECT_EQ(*adb_text(adb, serial, {"tcpip", "5555"}), "restarting in TCP mode port: 5555\n");
}

TEST(AdbConnect, a_refused_connect_is_its_own_words) {
    qm_test::AdbServer server;
    // Nothing listens on a port just found free, so the connection is refused at once instead of
    // running into a time limit.
    const std::string address = "127.0.0.1:" + std::to_string(qm_test::free_tcp_port());
    auto refused = adb_connect(adb, address);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "failed to connect to '" + address + "': Connection refused");
    EXPECT_TRUE(
        explain_connect_failure(address, refused.error().message()).starts_with("Nothing answers at " + address));
}

TEST(AdbConnect, a_phone_that_never_allows_us_is_unauthorized) {
    qm_test::AdbServer server;
    qm_test::FakePhone phone({"--unauthorized"});
    ASSERT_TRUE(phone.ready());
    (void)adb_connect(adb, phone.address());
    std::optional<Device> listed;
    // The connect result is ignored because the listed state is what counts here. That state may
    // take a moment to settle, so the list is polled up to 50 times, 100 ms apart, about 5 seconds
    // in all.
    for (int i = 0; i < 50 && !(listed && listed->state == "unauthorized"); ++i) {
        auto devices = list_devices(adb);
        listed = devices && !devices->empty() ? std::optional(devices->front()) : std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->state, "unauthorized");
    EXPECT_FALSE(listed->online());
}

TEST(AdbRunner, time_limits_by_the_first_argument) {
    // Just the first argument counts, matched with its case: "push" may take 600 seconds, "Push"
    // gets the ordinary 60, and so does an empty command.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"install", "-r", "a.apk"}, 600},
        {{"push"}, 600},
        {{"pull"}, 600},
        {{"Push"}, 60},
        {{"shell"}, 60},
        {{}, 60},
        {{"connect"}, 15},
        {{"pair"}, 15},
    };
    for (const auto& [arguments, seconds] : cases) EXPECT_EQ(adb_time_limit(arguments).count(), seconds);
    // The null pointer stands for an unset variable. Text that is no port falls back to 5037:
    // 70000 exceeds 65535, and a leading space is refused, though a leading plus sign is accepted.
    const std::pair<const char*, int> ports[] = {{nullptr, 5037}, {"", 5037},      {"abc", 5037},  {"-1", 5037},
                                                 {"70000", 5037}, {" 5038", 5037}, {"5038", 5038}, {"+5038", 5038}};
    for (const auto& [value, port] : ports)
        EXPECT_EQ(adb_server_port_from(value ? std::optional<std::string_view>(value) : std::nullopt), port);
}

TEST(Tracking, signals_each_report_and_follows_a_restarted_server) {
    qm_test::AdbServer server;
    std::mutex mutex;
    std::condition_variable changed;
    int signals = 0;
    std::vector<std::chrono::seconds> pauses;
    // The condition is evaluated with the mutex held, so the lambdas passed in may read signals
    // and pauses directly. It gives up after 20 seconds.
    auto wait_for = [&](auto done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), done);
    };
    // Declared after the state its callbacks capture, so that it is destroyed before that state
    // even when an ASSERT leaves the test early.
    DeviceTracker tracker(TrackerOptions{
        .adb = adb,
        .port = static_cast<std::uint16_t>(server.port()),
        .signal =
            [&] {
                std::lock_guard lock(mutex);
                ++signals;
                changed.notify_all();
                return true;
            },
        .on_pause =
            [&](std::chrono::seconds pause) {
                std::lock_guard lock(mutex);
                pauses.push_back(pause);
                changed.notify_all();
            },
    });
    // The accepted request and the server's first list.
    ASSERT_TRUE(wait_for([&] { return signals >= 2; }));
    int before = signals;
    qm_test::FakePhone phone;
    ASSERT_TRUE(adb_connect(adb, phone.address()));
    // Asks for more signals than before, not for an exact count, since one connect can bring
    // several reports as the phone changes state.
    ASSERT_TRUE(wait_for([&] { return signals > before; }));
    // A network device that drops stays listed, offline, while adb tries
    // again; it goes when it is disconnected.
    before = signals;
    ASSERT_TRUE(adb_text(adb, std::nullopt, {"disconnect", phone.address()}));
    ASSERT_TRUE(wait_for([&] { return signals > before; }));

    // The server goes: a pause of 10 s, then the server is started again.
    before = signals;
    server.adb({"kill-server"});
    // Two new signals, as at the start: the restarted server accepts the request, then sends its
    // first list. The limit of 20 seconds leaves room for the 10 second pause.
    ASSERT_TRUE(wait_for([&] { return !pauses.empty() && signals >= before + 2; }));
    EXPECT_EQ(pauses.front(), std::chrono::seconds(10));
    tracker.stop();
    // The pause doubles up to a ceiling: 160 would give 320 and is held at 300, where it stays.
    EXPECT_EQ(next_pause(std::chrono::seconds(160)), std::chrono::seconds(300));
    EXPECT_EQ(next_pause(std::chrono::seconds(300)), std::chrono::seconds(300));
    // A length of zero is valid and means an empty list, so it must differ from the missing value
    // that bad digits give. Digits of either case count: "01aF" is 431.
    EXPECT_EQ(read_hex_length("0000"), 0u);
    EXPECT_EQ(read_hex_length("00zz"), std::nullopt);
    EXPECT_EQ(read_hex_length("01aF"), 0x1afu);
}

// A scripted server: a report, then a length that is no number, then a
// refusal; the pauses double after each failed attempt.
TEST(Tracking, a_bad_length_ends_the_connection_and_failures_back_off) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one; getsockname then writes it into
    // address, where the tracker's options read it.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::listen(listener, 4);
    socklen_t size = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::vector<std::string> requests;
    std::thread server([&] {
        // The first answer accepts, reports the three bytes "abc", then breaks off at the length
        // "00zz". The second is a refusal. That makes two signals in total, both from the first
        // connection.
        for (std::string_view answer : {std::string_view("OKAY0003abc00zzmore"), std::string_view("FAIL0004nope")}) {
            int fd = ::accept(listener, nullptr, nullptr);
            // 22 bytes are four length digits and the 18 characters of "host:track-devices"; 18 is
            // 0012 in hexadecimal. MSG_WAITALL waits for the whole request even if it arrives
            // split.
            std::string request(22, '\0');
            ::recv(fd, request.data(), request.size(), MSG_WAITALL);
            requests.push_back(request);
            ::send(fd, answer.data(), answer.size(), 0);
            char rest[64];
            // Holds the connection open until the tracker closes its end. A tracker that kept
            // waiting after the bad length would never get to the second accept.
            while (::recv(fd, rest, sizeof(rest), 0) > 0) {
            }
            ::close(fd);
        }
    });
    std::mutex mutex;
    std::condition_variable changed;
    int signals = 0;
    std::vector<std::chrono::seconds> pauses;
    // /bin/true takes adb's place: it exits successfully and starts nothing, so the scripted
    // listener is the one server the tracker can meet.
    DeviceTracker tracker(TrackerOptions{
        .adb = "/bin/true",
        .port = ntohs(address.sin_port),
        .signal =
            [&] {
                std::lock_guard lock(mutex);
                ++signals;
                return true;
            },
        .on_pause =
            [&](std::chrono::seconds pause) {
                std::lock_guard lock(mutex);
                pauses.push_back(pause);
                changed.notify_all();
            },
    });
    {
        std::unique_lock lock(mutex);
        // The second pause is reported only after the first 10 seconds have passed and the next
        // attempt has failed, so this wait normally takes about that long.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return pauses.size() >= 2; }));
        EXPECT_EQ(signals, 2);
        EXPECT_EQ(pauses[0], std::chrono::seconds(10));
        EXPECT_EQ(pauses[1], std::chrono::seconds(20));
    }
    tracker.stop();
    // The thread ends after its two connections. Joining it first lets requests be read below
    // without a lock.
    server.join();
    ::close(listener);
    EXPECT_EQ(requests, (std::vector<std::string>{"0012host:track-devices", "0012host:track-devices"}));
}

}  // namespace
}  // namespace devices
