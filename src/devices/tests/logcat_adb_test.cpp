// The device log through the real adb, from the fake phone's fixture.

#include <signal.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "control/registry.h"
#include "devices/control.h"
#include "devices/logcat_reader.h"
#include "devices/manager.h"
#include "runtime/test_app.h"
#include "test_support/fake_phone.h"

namespace devices {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Runs the device control methods and the streaming log reader inside a TestApp, with an adb
// server and a fake phone created by each test that needs a device. The phone has to be ready, and
// then connected through `adb connect`, before a method is called or a reader started. Method
// tests go through control::call_method and compare the answer or its error text. Reader tests
// poll the Logcat entity while both the fake clock and real time move on. Tests that register the
// device methods stop the manager's tracking at their end, while the app still exists.
const fs::path fixture = fs::path(QM_FAKE_PHONE_DIR) / "logcat_threadtime.txt";

class LogcatMethod : public testing::Test {
protected:
    LogcatMethod() {
        // The hooks are set before the methods are registered, so that a lookup of the SDK finds
        // this fixed adb path and not whatever the machine has installed.
        app.set_global(ManagerHooks{
            .find_sdk = [] { return SdkPaths{.sdk = {}, .adb = fs::path("/usr/bin/adb"), .emulator = {}}; },
            .on_tracker_pause = {}});
        register_device_methods(app, store::StoreHandle::open(dir.path() / "q.db").value());
    }
    ~LogcatMethod() override {
        // The global is looked up with try_global because a test may end without a device manager
        // ever having been made; there is then no tracking to stop.
        if (const auto* kept = app.try_global<DeviceManagerGlobal>())
            kept->manager.update(app, [](DeviceManager& m) { m.stop_tracking(); });
    }
    // Two results are folded into one here: block_on gives nothing if no reply came within 60
    // seconds, and a reply carries the method's own success or error. Silence becomes the error
    // "no answer", so callers check a single Result.
    base::Result<Json> call(Json params) {
        auto outcome = control::call_method("device.logcat", std::move(params), app);
        auto value = app.block_on(outcome.reply, std::chrono::seconds(60));
        return value ? std::move(*value) : base::Result<Json>(base::fail("no answer"));
    }
    // A failed call is recorded as a test failure and yields an empty string, so the checks after
    // it still run. Cases that expect "" can't pass by way of an error, because the EXPECT_TRUE
    // has failed by then.
    std::string text(Json params) {
        auto answer = call(std::move(params));
        EXPECT_TRUE(answer) << answer.error().with_causes();
        return answer ? (*answer)["text"].get<std::string>() : std::string();
    }

    // Members are destroyed in reverse order: the app goes first, then the phone and the adb
    // server it talked to, and last the directory that holds the open database.
    qm_test::TempDir dir;
    qm_test::AdbServer server;
    // The app in front is another one: com.example.app is no longer running.
    qm_test::FakePhone phone{{"--logcat", fixture.string(), "--front", "com.other"}};
    runtime::TestApp app;
};

TEST_F(LogcatMethod, narrows_to_a_crashed_app_a_level_and_a_word) {
    ASSERT_TRUE(phone.ready());
    ASSERT_EQ(server.adb({"connect", phone.address()}).status, 0);

    std::string all = text(Json::object());
    // Buffer markers start with nine hyphens; they are left out of the answer although the fixture
    // contains them.
    EXPECT_EQ(all.find("---------"), std::string::npos);
    EXPECT_TRUE(all.starts_with("12-18 10:02:00.100  1000  1000 I ActivityManager: Start proc 4242:"));
    EXPECT_TRUE(all.ends_with("I Other: the rest of the phone"));
    // Cleaned: the tab, colours, BOM and CR are gone, bad bytes replaced.
    EXPECT_NE(all.find("D Example : tab here\n"), std::string::npos);
    EXPECT_NE(all.find("W Example : red warning\n"), std::string::npos);
    EXPECT_NE(all.find("\n12-18 10:02:00.400  4242  4242 I Example: with bom\n"), std::string::npos);
    EXPECT_NE(all.find("bad \uFFFD bytes"), std::string::npos);

    // The app's lines by the pid its start announced, though it runs no more;
    // the lower-case "d" line is unparsed and has no pid.
    std::string app_lines = text({{"package", "com.example.app"}, {"level", "E"}});
    // Both terms must hold: the fatal line of pid 1500 is severe enough for level E but belongs to
    // another process, so it is absent here.
    EXPECT_EQ(app_lines,
              "12-18 10:02:01.000  4242  4242 E AndroidRuntime: FATAL EXCEPTION: main\n"
              "12-18 10:02:01.001  4242  4242 E AndroidRuntime: Process: com.example.app, PID: 4242\n"
              "12-18 10:02:01.002  4242  4242 E AndroidRuntime: java.lang.NullPointerException: boom\n"
              "12-18 10:02:01.003  4242  4242 E AndroidRuntime:  at com.example.app.MainActivity.onCreate("
              "MainActivity.kt:12)");
    // The word is matched without regard to case, and `lines` is an upper bound: one match gives
    // one line although five were allowed.
    EXPECT_EQ(text({{"package", "com.example.app"}, {"filter", "NULLPOINTER"}, {"lines", 5}}),
              "12-18 10:02:01.002  4242  4242 E AndroidRuntime: java.lang.NullPointerException: boom");
    EXPECT_EQ(text({{"filter", "οδος"}}), "12-18 10:02:00.700  4242  4242 I Greek: ΟΔΟΣ ΟΔΟΣ");
    // A package matches as a whole name, not as a prefix, so the longer name finds nothing. No
    // match is an empty text, not an error.
    EXPECT_EQ(text({{"package", "com.example.application"}}), "");
    // The level wins over errors_only; a level given as a number is ignored.
    EXPECT_EQ(text({{"level", "fatal"}, {"errors_only", false}}),
              "12-18 10:02:01.300  1500  1500 A libc: Fatal signal 6 (SIGABRT)");
    EXPECT_NE(text({{"level", "debug"}, {"errors_only", true}}).find("D Example"), std::string::npos);
    EXPECT_EQ(text({{"level", 3}, {"errors_only", true}, {"lines", 1}}),
              "12-18 10:02:01.300  1500  1500 A libc: Fatal signal 6 (SIGABRT)");
    EXPECT_EQ(text({{"lines", 2}}),
              "12-18 10:02:01.300  1500  1500 A libc: Fatal signal 6 (SIGABRT)\n"
              "12-18 10:02:01.400  1600  1600 I Other: the rest of the phone");

    EXPECT_EQ(call({{"level", "loud"}}).error().message(),
              "unknown level `loud`: verbose, debug, info, warn, error or fatal");
    EXPECT_EQ(call({{"package", "com example"}}).error().message(), "`com example` is not a package name");
    // An empty package is rejected like a malformed one; it does not mean "no package filter".
    EXPECT_EQ(call({{"package", ""}}).error().message(), "`` is not a package name");
}

// Device calls run side by side: a read of a phone whose log goes on, as
// every phone's does, is a dump that answers at once, and neither it nor a
// key press waits for a tap that still looks for its element.
TEST(DeviceCalls, run_side_by_side_and_a_log_read_never_waits_for_the_log_to_end) {
    qm_test::TempDir dir;
    qm_test::AdbServer server;
    qm_test::FakePhone phone{{"--logcat", fixture.string(), "--logcat-pace", "1"}};
    ASSERT_TRUE(phone.ready());
    ASSERT_EQ(server.adb({"connect", phone.address()}).status, 0);
    // There are as many background threads as calls started below, so a call that blocks one
    // thread leaves others for the rest.
    runtime::TestApp app{{.background_threads = 3}};
    app.set_global(
        ManagerHooks{.find_sdk = [] { return SdkPaths{.sdk = {}, .adb = fs::path("/usr/bin/adb"), .emulator = {}}; },
                     .on_tracker_pause = {}});
    register_device_methods(app, store::StoreHandle::open(dir.path() / "q.db").value());

    // Started as the control server starts them: all at once, none awaited.
    auto call = [&](std::string method, Json params) {
        // Spawning returns a task that can be polled with is_pending, so the three calls overlap;
        // blocking on each reply in turn would run them one after another and prove nothing.
        return app.spawn(control::call_method(std::move(method), std::move(params), app).reply);
    };
    // No element carries this text, so the tap keeps looking for up to its 5000 ms and stays
    // pending while the other two calls are answered.
    auto tap = call("device.tap", {{"text", "Nowhere"}, {"wait_ms", 5000}});
    auto log = call("device.logcat", {{"lines", 2}});
    auto key = call("device.key", {{"key", "back"}});
    ASSERT_TRUE(app.run_until([&] { return !log.is_pending() && !key.is_pending(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(tap.is_pending()) << "the tap still looks for its element";
    auto answer = app.block_on(log);
    // The outer value is empty if no answer came, the inner one holds the method's error; the
    // message tells the two apart.
    ASSERT_TRUE(answer && *answer) << (answer && !*answer ? answer->error().with_causes() : "no answer");
    EXPECT_EQ((**answer)["text"],
              "12-18 10:02:01.300  1500  1500 A libc: Fatal signal 6 (SIGABRT)\n"
              "12-18 10:02:01.400  1600  1600 I Other: the rest of the phone");
    const auto shell = phone.lines();
    // The back key reaches the phone as key code 4, which shows that the command was really run
    // and not just answered.
    EXPECT_NE(std::ranges::find(shell, "input keyevent 4"), shell.end());
    auto tapped = app.block_on(tap, std::chrono::seconds(30));
    ASSERT_TRUE(tapped && !*tapped);
    EXPECT_NE(tapped->error().message().find("Nowhere"), std::string::npos) << tapped->error().message();
    if (const auto* kept = app.try_global<DeviceManagerGlobal>())
        kept->manager.update(app, [](DeviceManager& m) { m.stop_tracking(); });
}

using logcat::Logcat;

// Batches wait 100 ms of the fake clock; real time passes for adb.
bool pump_until(runtime::TestApp& app, const std::function<bool()>& done) {
    // At most 300 rounds, each moving the fake clock by 100 ms and waiting up to 50 ms of real
    // time: 30 s of fake time and about 15 s of real waiting. The condition is tested once more
    // after the loop, so the last round's effect still counts.
    for (int round = 0; round < 300; ++round) {
        if (done()) return true;
        app.advance_clock(std::chrono::milliseconds(100));
        app.run_until(done, std::chrono::milliseconds(50));
    }
    return done();
}

TEST(LogcatReader, follows_the_log_to_its_end_and_a_new_reader_reads_again) {
    qm_test::AdbServer server;
    // This phone ends its log after the fixture, as one that goes away does.
    qm_test::FakePhone phone{{"--logcat", fixture.string(), "--logcat-pace", "0.01", "--logcat-hold", "0"}};
    ASSERT_TRUE(phone.ready());
    ASSERT_EQ(server.adb({"connect", phone.address()}).status, 0);
    runtime::TestApp app;

    // The reader of the first round is dropped at the end of the loop body. The second must again
    // see 15 lines, not 30 and not none, so nothing is carried over between readers.
    for (int round = 0; round < 2; ++round) {
        auto logcat = Logcat::start(app, "/usr/bin/adb", phone.address());
        ASSERT_TRUE(pump_until(app, [&] { return !logcat.read(app).reading(); })) << round;
        const auto& history = logcat.read(app).history();
        // Seventeen lines, two of them buffer markers.
        ASSERT_EQ(history.total_lines(), 15u);
        const auto lines = history.lines();
        EXPECT_EQ(lines[1].tag(), "Example");
        EXPECT_EQ(lines[1].message(), "tab here");
        EXPECT_EQ(lines[2].message(), "red warning");
        EXPECT_EQ(lines[3].text, "12-18 10:02:00.400  4242  4242 I Example: with bom");
        EXPECT_EQ(lines[4].message(), "bad \uFFFD bytes");
        // This is the line with the lower-case level: it stays in the history unparsed, with pid
        // 0.
        EXPECT_EQ(lines[5].pid, 0u);
        EXPECT_EQ(lines[6].message_lower, "οδος οδος");
        EXPECT_EQ(lines[13].level, logcat::LogLevel::Fatal);
        ASSERT_NE(history.process_name(4242), nullptr);
        EXPECT_EQ(*history.process_name(4242), "com.example.app");
        // Filtering goes through update because it changes the history's cache. The five lines are
        // the four E lines of the crash and one warning.
        auto app_lines = logcat.update(
            app, [](Logcat& l) { return l.filtered(logcat::LogFilter::parse("level:warn app:com.example.app"), {}); });
        EXPECT_EQ(app_lines.lines.size(), 5u);
    }
}

TEST(LogcatReader, quitting_or_dropping_leaves_no_adb_child) {
    qm_test::AdbServer server;
    qm_test::FakePhone phone{{"--logcat", fixture.string()}};
    ASSERT_TRUE(phone.ready());
    ASSERT_EQ(server.adb({"connect", phone.address()}).status, 0);
    runtime::TestApp app;

    // The optional lets this reader be destroyed in mid-test, while the second one lives on to see
    // the app quit.
    auto dropped = std::optional(Logcat::start(app, "/usr/bin/adb", phone.address()));
    auto quitting = Logcat::start(app, "/usr/bin/adb", phone.address());
    ASSERT_TRUE(pump_until(app, [&] { return quitting.read(app).history().total_lines() == 15; }));
    auto first = dropped->read(app).child_pid();
    auto second = quitting.read(app).child_pid();
    ASSERT_TRUE(first && second);
    dropped.reset();
    app.run_until_idle();
    // Signal 0 sends nothing and only asks whether the process exists. A child that had exited but
    // was not yet waited for would still answer 0, so -1 shows that it was reaped as well.
    EXPECT_EQ(::kill(*first, 0), -1);

    app.quit();
    app.run_until_idle();
    // After quitting, the entity can still be read; it just has no child any more.
    EXPECT_EQ(quitting.read(app).child_pid(), std::nullopt);
    EXPECT_EQ(::kill(*second, 0), -1);
    EXPECT_TRUE(pump_until(app, [&] { return !quitting.read(app).reading(); }));
}

TEST(LogcatReader, without_adb_the_log_stays_empty) {
    runtime::TestApp app;
    // Starting with a missing program still returns a usable entity: it stops reading and keeps an
    // empty history.
    auto logcat = Logcat::start(app, "/nonexistent/adb", "serial");
    app.run_until_idle();
    EXPECT_FALSE(logcat.read(app).reading());
    EXPECT_EQ(logcat.read(app).history().total_lines(), 0u);
}

}  // namespace
}  // namespace devices
