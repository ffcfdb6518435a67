// An emulator from the fake SDK, end to end: started by the device method,
// online under its console port's serial, seen through its gRPC service,
// and stopped with `emu kill`. Emulator ports are the machine's, so the
// test takes a network of its own when it may (and a lock when it may not).

#include <gtest/gtest.h>

#include "control/registry.h"
#include "devices/control.h"
#include "devices/emulator.h"
#include "devices/manager.h"
#include "runtime/test_app.h"
#include "test_support/fake_phone.h"

namespace devices {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Initialised before main runs a test, so the attempt comes before a fixture opens its first port.
// False means the ports are still shared with the machine.
const bool private_network = qm_test::enter_private_network();

// Each test gets a fresh directory, SDK path, adb server and app. The destructor body runs while
// these members are still alive, so it can still reach the server and the manager.
class Emulator : public testing::Test {
protected:
    Emulator() {
        sdk = qm_test::make_fake_sdk(dir);
        ::setenv("FAKE_EMULATOR_AVDS", "Pixel_Test,Tablet_Test", 1);
        ::setenv("FAKE_EMULATOR_TOKEN", "emulator-token", 1);
        ::setenv("FAKE_PHONE_RECORD", (dir.path() / "record.jsonl").c_str(), 1);
        // The lookup starts from the program's own environment and overrides two of its sources.
        // The SDK path is captured by value, so the hook holds no reference to the fixture.
        app.set_global(ManagerHooks{.find_sdk =
                                        [sdk = sdk] {
                                            SdkEnvironment environment = program_sdk_environment();
                                            // The login shell answers nothing, so an SDK set up in
                                            // the developer's profile cannot be found in place of
                                            // the fake one.
                                            environment.login_var = [](std::string_view) { return std::nullopt; };
                                            // ANDROID_HOME alone is answered. Another variable
                                            // name reads as unset, whatever the machine running
                                            // the test has exported.
                                            environment.own_var = [sdk](std::string_view name) {
                                                return name == "ANDROID_HOME" ? std::optional(sdk.string())
                                                                              : std::nullopt;
                                            };
                                            return find_android_sdk(environment);
                                        },
                                    .on_tracker_pause = {}});
        register_device_methods(app, store::StoreHandle::open(dir.path() / "q.db").value());
    }
    ~Emulator() override {
        // An emulator a failed test left running ends with it.
        if (auto devices = list_devices("/usr/bin/adb"))
            for (const Device& device : *devices)
                if (device.emulator) (void)run_adb("/usr/bin/adb", device.serial, {"emu", "kill"});
        // A test may end without a manager, so the global is looked up and may be null. Tracking
        // stops here because the app is destroyed only after this body.
        if (const auto* kept = app.try_global<DeviceManagerGlobal>())
            kept->manager.update(app, [](DeviceManager& m) { m.stop_tracking(); });
        // The variables belong to the whole process and would otherwise reach tests that run after
        // this one.
        for (const char* name : {"FAKE_EMULATOR_AVDS", "FAKE_EMULATOR_TOKEN", "FAKE_PHONE_RECORD"}) ::unsetenv(name);
    }
    // Runs a control method to its end, waiting up to 90 seconds. The outer value is empty when no
    // reply came in time and turns into the error "no answer"; otherwise the method's own result,
    // success or failure, is passed on. Callers thus check one Result for both cases.
    base::Result<Json> call(std::string method, Json params = Json::object()) {
        auto outcome = control::call_method(std::move(method), std::move(params), app);
        auto value = app.block_on(outcome.reply, std::chrono::seconds(90));
        return value ? std::move(*value) : base::Result<Json>(base::fail("no answer"));
    }
    // Reads the whole record again on each call, so the answer covers everything since the fixture
    // was made, in the order written. A missing file gives an empty list.
    std::vector<std::string> recorded(std::string_view service) {
        std::vector<std::string> out;
        std::ifstream in(dir.path() / "record.jsonl");
        for (std::string line; std::getline(in, line);) {
            // Parsing without exceptions turns a malformed or half-written line into a discarded
            // value, which is not an object and is skipped.
            auto entry = nlohmann::json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("service", "") == service) out.push_back(entry.value("line", ""));
        }
        return out;
    }

    // Declared first and so destroyed last: the app and the server, which come later, are gone
    // before the directory holding the database and the record is removed.
    qm_test::TempDir dir;
    fs::path sdk;
    qm_test::AdbServer server;
    runtime::TestApp app;
};

TEST_F(Emulator, starts_from_the_sdk_boots_and_stops) {
    if (!private_network) GTEST_LOG_(INFO) << "no network of its own: the test's lock keeps others off the ports";
    auto listed = call("device.list");
    ASSERT_TRUE(listed) << listed.error().with_causes();
    EXPECT_EQ((*listed)["avds"], Json::array({"Pixel_Test", "Tablet_Test"}));
    // An unknown name is refused with the known ones listed, before an emulator is launched.
    EXPECT_EQ(call("device.start_emulator", {{"avd", "Nexus"}}).error().message(),
              "There is no emulator named `Nexus`. Available: Pixel_Test, Tablet_Test");

    auto started = call("device.start_emulator", {{"avd", "Pixel_Test"}});
    ASSERT_TRUE(started) << started.error().with_causes();
    const std::string serial = (*started)["serial"];
    // The console port depends on what is free, so only its leading digits are fixed.
    EXPECT_TRUE(serial.starts_with("emulator-55"));
    EXPECT_EQ(DeviceManager::global(app).read(app).selected, serial);
    // A second start of a running emulator answers at once.
    ASSERT_TRUE(app.run_until([&] {
        const auto& devices = DeviceManager::global(app).read(app).devices;
        return std::ranges::any_of(devices, [&](const Device& d) { return d.serial == serial && d.online(); });
    }));
    // Getting the same serial back shows that the running emulator was found and no second one was
    // given another port.
    EXPECT_EQ((*call("device.start_emulator", {{"avd", "Pixel_Test"}}))["serial"], serial);

    listed = call("device.list");
    ASSERT_TRUE(listed);
    // Compared as text, so the order of the keys counts, and an extra field would fail too.
    EXPECT_EQ(base::to_json_text((*listed)["devices"][0]),
              R"({"serial":")" + serial + R"(","name":"Pixel_Test","state":"device","emulator":true})");

    // The screenshot comes over gRPC, with the published token.
    auto shot = call("device.screenshot", {{"serial", serial}});
    ASSERT_TRUE(shot) << shot.error().with_causes();
    EXPECT_EQ((*shot)["width"], 1080);
    // The record spans the whole test, so calls made during the start count here as well. The
    // empty exec list below shows that no picture was taken through adb instead.
    EXPECT_EQ(recorded("grpc"), (std::vector<std::string>{"getScreenshot", "getScreenshot"}));
    EXPECT_TRUE(recorded("exec").empty());

    // Stopping goes straight to the manager and hands back no result here, so the test watches the
    // device list until the serial is gone.
    DeviceManager::global(app).update(
        app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) { m.stop_emulator(serial, cx); });
    EXPECT_TRUE(app.run_until(
        [&] {
            const auto& devices = DeviceManager::global(app).read(app).devices;
            return std::ranges::none_of(devices, [&](const Device& d) { return d.serial == serial; });
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(recorded("console").back(), "kill");
}

TEST_F(Emulator, two_starts_before_the_boot_launch_one_emulator) {
    ASSERT_TRUE(call("device.list"));
    auto first = control::call_method("device.start_emulator", {{"avd", "Tablet_Test"}}, app);
    auto second = control::call_method("device.start_emulator", {{"avd", "Tablet_Test"}}, app);
    // Both under way before either is awaited.
    first.reply = app.spawn(std::move(first.reply));
    // Spawning lets both replies make progress while the first is awaited. Awaited one after the
    // other without this, the second start could begin after the first had finished and the race
    // would go untested.
    second.reply = app.spawn(std::move(second.reply));
    auto one = app.block_on(first.reply, std::chrono::seconds(90));
    auto two = app.block_on(second.reply, std::chrono::seconds(90));
    // Two layers are checked for each: whether a reply came in time, then whether the method
    // succeeded. Hence the double dereference below.
    ASSERT_TRUE(one && *one && two && *two);
    EXPECT_EQ((**one)["serial"], (**two)["serial"]);
    // The mark of a start under way must be gone once both have answered.
    EXPECT_TRUE(DeviceManager::global(app).read(app).starting.empty());
    auto listed = call("device.list");
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)["devices"].size(), 1u);
    // A second emulator would register within moments.
    EXPECT_FALSE(app.run_until([&] { return DeviceManager::global(app).read(app).devices.size() > 1; },
                               std::chrono::seconds(3)));
    // Killed here and not left to the destructor, which ignores the result, so that the exit code
    // is checked.
    auto done = run_adb("/usr/bin/adb", (**one)["serial"].get<std::string>(), {"emu", "kill"});
    EXPECT_TRUE(done && done->exit_code == 0);
}

TEST_F(Emulator, a_start_that_fails_quotes_the_emulators_words) {
    // Calling the launcher directly passes by the name check of device.start_emulator, so the
    // emulator itself meets the unknown name and its output ends up in the error.
    auto failed = launch_emulator(LaunchRequest{.name = "Nexus",
                                                .adb = "/usr/bin/adb",
                                                .emulator = sdk / "emulator/emulator",
                                                .already_starting = false,
                                                .avds_were_empty = false});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "The emulator stopped before Nexus started:\nPANIC: Unknown AVD name [Nexus], use "
              "-list-avds to see valid names.");
    // No start log of it stays behind.
    auto folder = start_log_folder();
    // The folder may hold logs of other processes, so only names carrying this process's id are
    // looked for.
    ASSERT_TRUE(folder);
    for (const auto& entry : fs::directory_iterator(*folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(fmt::format("emulator-start-{}-", ::getpid())));
}

TEST(EmulatorStart, waits_quote_the_start_log) {
    // Blank lines drop out and the others are trimmed, leaving a, b, the x line, c, d, e, f and g.
    // The last six start at the x line, which is cut from 500 characters to 300.
    auto tail = start_log_tail("a\n\n  b  \n" + std::string(500, 'x') + "\nc\nd\ne\nf\ng\n");
    EXPECT_EQ(tail.size(), 6u);
    EXPECT_EQ(tail.front(), std::string(300, 'x'));
    EXPECT_EQ(tail.back(), "g");
    auto log = make_start_log();
    ASSERT_TRUE(log) << log.error().with_causes();
    // Only the owner may enter the log folder. The mask leaves out the set-id and sticky bits,
    // which are not compared.
    EXPECT_EQ(fs::status(log->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::error_code ec;
    fs::remove(*log, ec);
}

}  // namespace
}  // namespace devices
