// The manager in an application: the refreshed list, the saved network
// devices and the selection, and the device methods through the registry
// against the fake phone.

#include <gtest/gtest.h>

#include "control/registry.h"
#include "devices/control.h"
#include "devices/manager.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/fake_phone.h"

namespace devices {
namespace {

namespace fs = std::filesystem;
using base::Json;

// A zip archive holding one file stored as it is.
std::string stored_zip(const std::string& name, const std::string& data) {
    // Zip stores its integers lowest byte first, so this appends the low `bytes` bytes of the
    // value in that order: 0x04034b50 over 4 bytes comes out as 50 4b 03 04, the familiar "PK"
    // opening.
    auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    const auto name_size = static_cast<std::uint32_t>(name.size());
    const auto data_size = static_cast<std::uint32_t>(data.size());
    std::string zip;
    // The local file header, which sits directly before the file's name and data.
    le(zip, 0x04034b50, 4);
    // Version needed (2.0), flags, method, time and date. Method 0 means stored, which is why the
    // data can be appended below just as it is.
    for (int field : {20, 0, 0, 0, 0}) le(zip, static_cast<std::uint32_t>(field), 2);
    le(zip, 0, 4);  // the checksum is not checked here
    // Compressed and uncompressed size, equal because nothing is compressed.
    le(zip, data_size, 4);
    le(zip, data_size, 4);
    le(zip, name_size, 2);
    // No extra field, so the data begins right after the name.
    le(zip, 0, 2);
    zip += name + data;
    // Taken before the central directory is written: the end record has to give the offset at
    // which it starts.
    const auto directory = static_cast<std::uint32_t>(zip.size());
    // The central directory entry repeats the header's facts; its sizes, name and method must
    // agree with those above.
    le(zip, 0x02014b50, 4);
    for (int field : {20, 20, 0, 0, 0, 0}) le(zip, static_cast<std::uint32_t>(field), 2);
    le(zip, 0, 4);
    le(zip, data_size, 4);
    le(zip, data_size, 4);
    le(zip, name_size, 2);
    // Lengths of the extra field and the comment, the disk number and the internal attributes.
    for (int field : {0, 0, 0, 0}) le(zip, static_cast<std::uint32_t>(field), 2);
    // External attributes, then the offset of the local header, which is 0 because the only file
    // opens the archive.
    le(zip, 0, 4);
    le(zip, 0, 4);
    zip += name;
    // Measured once the name is in, since the name belongs to the directory entry.
    const auto directory_size = static_cast<std::uint32_t>(zip.size()) - directory;
    // The end record, by which readers find the directory: two disk numbers, then the entry count
    // on this disk and in total, both 1.
    le(zip, 0x06054b50, 4);
    for (int field : {0, 0, 1, 1}) le(zip, static_cast<std::uint32_t>(field), 2);
    le(zip, directory_size, 4);
    le(zip, directory, 4);
    le(zip, 0, 2);
    return zip;
}

// The serial is copied, not moved, because `emulator` is worked out from it further down the same
// initializer.
Device online(std::string serial, std::string name = "Pixel_8") {
    return Device{.serial = serial,
                  .state = "device",
                  .name = std::move(name),
                  .details = {},
                  .emulator = serial.starts_with("emulator-"),
                  .hint = {}};
}

// Tests the manager's own logic without adb: device lists are handed in through apply(), and what
// was saved is read back with setting(). `dir` must stay declared before `store`, whose database
// is opened inside it, and the reverse order of destruction removes the folder last.
class Manager : public testing::Test {
protected:
    Manager() : store(store::StoreHandle::open(dir.path() / "q.db").value()) {
        app.set_global(DeviceStore{store});
        // The lookup finds no SDK and therefore no adb, so the lists the tests apply are the ones
        // the manager works from.
        app.set_global(ManagerHooks{.find_sdk = [] { return SdkPaths{}; }, .on_tracker_pause = {}});
    }
    // Stands in for a refresh. Details are matched to devices by serial, and a device without an
    // entry in `details` is listed with none supplied.
    void apply(std::vector<Device> list, std::vector<std::pair<DeviceSerial, DeviceDetails>> details = {}) {
        DeviceManager::global(app).update(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
            m.apply_device_list(std::move(list), std::move(details), cx);
        });
    }
    const DeviceManager& manager() { return DeviceManager::global(app).read(app); }
    // Gives the stored JSON text, so a string comes back with its quotes, as in "\"HW1\"". The
    // fallback "(none)" is not valid JSON and cannot be mistaken for a stored value.
    std::string setting(std::string_view key) {
        // The manager keeps what it learns through the store's writer lane.
        app.run_until_idle();
        return store::get_setting(store, key).value_or("(none)");
    }

    qm_test::TempDir dir;
    store::StoreHandle store;
    runtime::TestApp app;
};

// A network device is recognised by its hardware, not its address: HW1 was saved at port 5555 and
// returns at port 37123, and the saved entry moves there with its label instead of a second one
// appearing.
TEST_F(Manager, records_network_devices_and_keeps_their_labels_across_addresses) {
    // Seeded ahead of the first use of the manager in this test, which is then expected to have
    // the entry already.
    store::set_setting(store, "devices.known",
                       base::parse_json(R"([{"address":"192.168.1.20:5555","name":"Pixel 8","label":"Desk phone",)"
                                        R"("hardware":"HW1","last_used":5}])")
                           .value())
        .value();
    EXPECT_EQ(manager().known.size(), 1u);
    // Only the first of these is recorded. The USB serial has no port, and the adb service name is
    // passed over although it ends in ":1".
    apply({online("192.168.1.20:37123"), online("R58USB"), online("._adb-tls-connect.x:1")},
          {{"192.168.1.20:37123", {"HW1", "14", 34}}, {"R58USB", {"HW2", "14", 34}}});
    ASSERT_EQ(manager().known.size(), 1u);
    // The address and last_used (5 before) are new, while the label survives. Comparing last_used
    // exactly relies on the test app's clock being fixed.
    EXPECT_EQ(manager().known[0], (SavedDevice{.address = "192.168.1.20:37123",
                                               .name = "Pixel 8",
                                               .label = "Desk phone",
                                               .hardware = "HW1",
                                               .last_used = 1735689600}));
    // Memory and store must agree to the byte, both written by known_devices_json.
    EXPECT_EQ(setting("devices.known"), known_devices_json(manager().known));
    EXPECT_EQ(manager().devices[0].details->hardware, "HW1");

    // Staying online rewrites nothing.
    store::set_setting(store, "devices.known", Json::array()).value();
    apply({online("192.168.1.20:37123"), online("R58USB")});
    // The empty list was put into the store behind the manager's back as a marker; any save during
    // the second refresh would have replaced it with the entry for HW1.
    EXPECT_EQ(setting("devices.known"), "[]");

    DeviceManager::global(app).update(app, [](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
        // The blanks are trimmed, and what is left equals the device's own name, so the label is
        // cleared instead of being stored as a copy of the name.
        m.rename_device("192.168.1.20:37123", "  Pixel 8  ", cx);
    });
    EXPECT_EQ(manager().known[0].label, std::nullopt);
    DeviceManager::global(app).update(
        app, [](DeviceManager& m, runtime::Context<DeviceManager>& cx) { m.forget_device("192.168.1.20:37123", cx); });
    EXPECT_TRUE(manager().known.empty());
    // Forgotten while online: recorded again at the next refresh.
    apply({online("192.168.1.20:37123")});
    EXPECT_EQ(manager().known.size(), 1u);
}

// One bad entry voids the whole list, so a reader never gets part of it.
TEST_F(Manager, reads_saved_devices_strictly) {
    EXPECT_TRUE(read_known_devices("[]").empty());
    // The first entry is sound, but the second lacks its name, and both are dropped.
    EXPECT_TRUE(read_known_devices(R"([{"address":"a:1","name":"x"},{"address":"b:1"}])").empty());
    // A repeated key is refused; neither value is picked.
    EXPECT_TRUE(read_known_devices(R"([{"address":"a:1","name":"x","name":"y"}])").empty());
    EXPECT_TRUE(read_known_devices(R"([{"address":"a:1","name":"x","last_used":-1}])").empty());
    // Blanks and unknown keys are tolerated. Writing the entry back drops `extra` and fills the
    // missing fields with null, "" and 0.
    auto read = read_known_devices(R"( [ {"address":"a:1","name":"x","extra":1} ] )");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(known_devices_json(read), R"([{"address":"a:1","name":"x","label":null,"hardware":"","last_used":0}])");
    // In turn: no port, no host, a port above 65535, a sign without digits, and no colon at all.
    for (std::string_view bad : {"192.168.1.20:", ":5555", "h:70000", "h:+", "R58USB"})
        EXPECT_FALSE(is_network_address(bad)) << bad;
    EXPECT_TRUE(is_network_address("192.168.1.20:5555"));
}

// One device more than the limit arrives in a single refresh, numbered 0 to 30. The last one
// listed ends up in front, and the list is cut to 30.
TEST_F(Manager, keeps_thirty_saved_devices_newest_first) {
    std::vector<Device> list;
    std::vector<std::pair<DeviceSerial, DeviceDetails>> details;
    for (int i = 0; i < 31; ++i) {
        list.push_back(online(fmt::format("10.0.0.{}:5555", i)));
        // Each device needs hardware of its own, or entries would be taken for one device that
        // changed address.
        details.emplace_back(list.back().serial, DeviceDetails{fmt::format("HW{}", i), "14", 34});
    }
    apply(list, details);
    ASSERT_EQ(manager().known.size(), 30u);
    EXPECT_EQ(manager().known.front().address, "10.0.0.30:5555");
}

TEST_F(Manager, selection_follows_the_wanted_key_and_is_persisted_by_hardware) {
    // The stored choice is a hardware id, so it still fits when the device comes back at another
    // address.
    store::set_setting(store, "devices.selected", Json("HW2")).value();
    // HW1 is listed first, so picking the second device shows that the stored choice wins over
    // list order.
    apply({online("10.0.0.1:5555"), online("10.0.0.2:5555")},
          {{"10.0.0.1:5555", {"HW1", "", {}}}, {"10.0.0.2:5555", {"HW2", "", {}}}});
    EXPECT_EQ(manager().selected, "10.0.0.2:5555");
    DeviceManager::global(app).update(
        app, [](DeviceManager& m, runtime::Context<DeviceManager>& cx) { m.select("10.0.0.1:5555", cx); });
    // Selecting by serial stores the hardware known for that serial, not the address.
    EXPECT_EQ(setting("devices.selected"), "\"HW1\"");
    // The selected device goes offline: the first online one, then none.
    apply(
        {Device{
             .serial = "10.0.0.1:5555", .state = "offline", .name = "x", .details = {}, .emulator = false, .hint = {}},
         online("10.0.0.2:5555")});
    EXPECT_EQ(manager().selected, "10.0.0.2:5555");
    apply({});
    EXPECT_EQ(manager().selected, std::nullopt);
    // Without a serial, exactly one ready device is needed: two are refused as ambiguous, and none
    // gets a message of its own.
    EXPECT_EQ(pick_ready_device({online("a"), online("b")}).error().message(),
              "Several devices are connected; pass `serial` (see device_list).");
    EXPECT_TRUE(pick_ready_device({}).error().message().starts_with("No Android device is connected."));
}

// Runs the device methods as a caller would, through the registry and an adb at /usr/bin/adb,
// against the fake phone. `app` is declared last so that it is destroyed first, while the phone,
// the adb server and the folder its callbacks use still exist.
class DeviceMethods : public testing::Test {
protected:
    DeviceMethods() {
        // The emulator path stays empty, which the refusal of device.start_emulator further down
        // depends on.
        app.set_global(ManagerHooks{
            .find_sdk = [] { return SdkPaths{.sdk = {}, .adb = fs::path("/usr/bin/adb"), .emulator = {}}; },
            .on_tracker_pause = {}});
        register_device_methods(app, store::StoreHandle::open(dir.path() / "q.db").value(),
                                [this](std::int64_t id, const Json& params) -> base::Result<store::CallFolders> {
                                    // Workspace 7 is the only one known; another id, such as 8,
                                    // fails here.
                                    if (id != 7) return base::fail("no workspace");
                                    // A call from the lane's agent gets the lane alone, without
                                    // the project folder, so an APK in the project is outside its
                                    // reach.
                                    if (base::json_string(params, "agent_folder") == lane().string())
                                        return store::CallFolders{.folders = {lane()}, .lane = true};
                                    return store::CallFolders{.folders = {dir.path() / "project"}, .lane = false};
                                });
    }
    // Tracking is stopped while the adb server and the phone are still alive, since members go
    // only after this body. try_global allows for a test in which no manager was made.
    ~DeviceMethods() override {
        if (const auto* kept = app.try_global<DeviceManagerGlobal>())
            kept->manager.update(app, [](DeviceManager& m) { m.stop_tracking(); });
    }
    // Runs the app until the reply arrives. An empty result means the 60 seconds ran out, reported
    // as "no answer"; a method's own failure is passed on unchanged.
    base::Result<Json> call(std::string method, Json params = Json::object()) {
        auto outcome = control::call_method(std::move(method), std::move(params), app);
        auto value = app.block_on(outcome.reply, std::chrono::seconds(60));
        return value ? std::move(*value) : base::Result<Json>(base::fail("no answer"));
    }

    // The copy of a parallel run's lane, which its agent's calls reach alone.
    fs::path lane() const { return dir.path() / "lane"; }

    qm_test::TempDir dir;
    qm_test::AdbServer server;
    qm_test::FakePhone phone;
    runtime::TestApp app;
};

// A request made while the SDK lookup runs is only noted. When the lookup ends without adb, the
// request is dropped as well, so nothing is left waiting to start later.
TEST_F(Manager, tracking_asked_during_the_lookup_waits_for_adb_and_never_starts_without_it) {
    DeviceManager::global(app).update(app, [](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
        m.start_tracking(cx);
        EXPECT_TRUE(m.tracking_requested);
    });
    app.run_until_idle();
    EXPECT_FALSE(manager().sdk_lookup_running);
    EXPECT_FALSE(manager().tracking);
    EXPECT_FALSE(manager().tracking_requested);
    // Without adb, connect fails at once with an error and hands back no task to wait for.
    auto connect = DeviceManager::global(app).update(
        app, [](DeviceManager& m, runtime::Context<DeviceManager>& cx) { return m.connect("10.0.0.5:5555", cx); });
    ASSERT_FALSE(connect);
    EXPECT_EQ(connect.error().message(), platform_tools_error().message());
}

TEST_F(DeviceMethods, connecting_selects_the_device_adb_names) {
    ASSERT_TRUE(phone.ready());
    for (int round = 0; round < 2; ++round) {
        // The outer result says whether connecting could begin; the task inside it later yields
        // the serial or adb's failure.
        auto task = DeviceManager::global(app).update(
            app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) { return m.connect(phone.address(), cx); });
        if (!task) {
            // The lookup has not ended yet the first time round.
            app.block_on(DeviceManager::wait_ready(app));
            task = DeviceManager::global(app).update(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
                return m.connect(phone.address(), cx);
            });
        }
        ASSERT_TRUE(task) << task.error().with_causes();
        // The second time adb answers "already connected to".
        auto serial = app.block_on(*task, std::chrono::seconds(30));
        // Two layers again: the first is empty on a timeout, the second holds an error if
        // connecting failed.
        ASSERT_TRUE(serial && *serial) << round;
        EXPECT_EQ(**serial, phone.address());
        EXPECT_EQ(DeviceManager::global(app).read(app).selected, phone.address());
    }
}

// One long session whose steps build on each other: the phone is connected once, files are added
// as the install cases need them, and the phone's screen answer is replaced only at the end.
TEST_F(DeviceMethods, list_act_and_refuse) {
    ASSERT_TRUE(phone.ready());
    auto none = call("device.ui");
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().message().starts_with("No Android device is connected."));

    // Connected through adb directly and not through the manager, so device.list has to learn of
    // the phone from adb.
    ASSERT_TRUE(server.adb({"connect", phone.address()}).status == 0);
    auto listed = call("device.list");
    ASSERT_TRUE(listed) << listed.error().with_causes();
    EXPECT_EQ(base::to_json_text(*listed),
              R"({"devices":[{"serial":")" + phone.address() +
                  R"(","name":"Fake Phone","state":"device","emulator":false}],"avds":[]})");

    // Empties the phone's record of commands, so the checks that follow see what this session's
    // calls send.
    phone.clear_record();
    auto tapped = call("device.tap", {{"text", "OK"}});
    ASSERT_TRUE(tapped) << tapped.error().with_causes();
    EXPECT_EQ(base::to_json_text(*tapped), R"({"x":100,"y":200})");
    EXPECT_EQ(phone.lines().back(), "input tap 100 200");
    // The refusal lists the texts that are there, so the caller can choose another.
    EXPECT_EQ(call("device.tap", {{"text", "Sign in"}}).error().message(),
              "nothing on the screen is \u201cSign in\u201d (there: OK, Name)");
    // A point in a picture half the device's size is doubled.
    ASSERT_TRUE(call("device.tap", {{"x", 100}, {"y", 100}, {"screen", Json::array({540, 1200})}}));
    // The device is 1080 by 2400 and the picture 540 by 1200, a factor of 2 each way, so 100,100
    // becomes 200,200.
    EXPECT_EQ(phone.lines().back(), "input tap 200 200");
    EXPECT_EQ(call("device.tap", {{"x", 1}}).error().message(),
              "give `x` and `y`, or the element's `text`, `id` or `desc`");

    ASSERT_TRUE(call("device.key", {{"key", "Back"}}));
    EXPECT_EQ(phone.lines().back(), "input keyevent 4");
    EXPECT_EQ(call("device.key", {{"key", "F1"}}).error().message(), "unknown key `F1`");
    ASSERT_TRUE(call("device.swipe", {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}}));
    // The call gave no duration; 300 is filled in as the last argument.
    EXPECT_EQ(phone.lines().back(), "input swipe 1 2 3 4 300");
    EXPECT_EQ(call("device.swipe", {{"x1", 1}, {"y1", 2}, {"x2", 3}}).error().message(), "`y2` is required");
    ASSERT_TRUE(call("device.type", {{"text", "it's here"}}));
    // Android's input command takes %s for a space. The apostrophe closes the shell quote, is
    // escaped on its own, and opens the quote again.
    EXPECT_EQ(phone.lines().back(), "input text 'it'\\''s%shere'");
    EXPECT_EQ(base::to_json_text(*call("device.front")),
              R"({"package":"com.example.app","serial":")" + phone.address() + "\"}");
    ASSERT_TRUE(call("device.launch", {{"package", "com.example.app"}, {"clear", true}}));
    // The clear comes before the launch, three commands ahead of the last one. This index shifts
    // if launching sends more or fewer commands.
    EXPECT_EQ(phone.lines()[phone.lines().size() - 4], "pm clear com.example.app");
    // A relative APK is looked for in the caller's workspace, and what is
    // not there is not found.
    dir.write("project/inside.apks", "PK");
    dir.mkdir("lane");
    // Held as the workspace model holds the project and a lane's copy.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path() / "project")));
    ASSERT_TRUE(platform::Root::hold_made(platform::NamedFolder::user_named(lane())));
    const std::string inside = (dir.path() / "project/inside.apks").string();
    const std::string gone = (dir.path() / "gone.apk").string();
    // A full path is checked without a workspace, while a relative one needs a known project
    // first: inside.apks without an id, or with the unknown id 8, fails on its path before its
    // ending is looked at.
    const std::pair<Json, std::string> installs[] = {
        {{{"apk", inside}}, inside + " is not an .apk file"},
        {{{"apk", "inside.apks"}, {"project_id", 7}}, inside + " is not an .apk file"},
        {{{"apk", gone}}, gone + " was not found"},
        {{{"apk", "gone.apk"}, {"project_id", 7}}, (dir.path() / "project/gone.apk").string() + " was not found"},
        {{{"apk", "inside.apks"}}, "inside.apks is not a full path, and no workspace folder is known to find it in"},
        {{{"apk", "inside.apks"}, {"project_id", 8}},
         "inside.apks is not a full path, and no workspace folder is known to find it in"},
    };
    for (const auto& [params, message] : installs)
        EXPECT_EQ(call("device.install", params).error().message(), message) << params.dump();

    // What reaches the device is an Android package read beneath the
    // workspace: a file outside it, however it is named, or a file that only
    // bears the name, is not.
    dir.write("secret.txt", "PK\x03\x04 the user's own file");
    // A well-formed package, so that refusing it can only be due to where it lies.
    dir.write("outside/odir/secret.apk", stored_zip("AndroidManifest.xml", "the user's own app"));
    // Two ways out by link: the file itself, and a folder on the way to it. Both names lie inside
    // the project, so comparing path text would not notice.
    fs::create_symlink(dir.path() / "secret.txt", dir.path() / "project/link.apk");
    fs::create_symlink(dir.path() / "outside", dir.path() / "project/viaA");
    // Begins with the zip signature but has no archive behind it, so looking at the first bytes is
    // not enough.
    dir.write("project/named.apk", "PK\x03\x04 not a package");
    dir.write("project/app.apk", stored_zip("AndroidManifest.xml", "manifest"));
    const std::string outside = (dir.path() / "outside/odir/secret.apk").string();
    // A path that names a place beyond the workspace is "outside the workspace", while one that
    // gets there through a link "leads out". Passing `workspace_folder` as "/" changes nothing:
    // named.apk gets the same answer as without it.
    const std::pair<Json, std::string> refused[] = {
        {{{"apk", "link.apk"}, {"project_id", 7}}, "leads out"},
        {{{"apk", (dir.path() / "project/link.apk").string()}}, "no workspace is known to hold it"},
        {{{"apk", outside}}, "no workspace is known to hold it"},
        {{{"apk", outside}, {"project_id", 7}}, "outside the workspace"},
        {{{"apk", "/proc/self/root" + outside}, {"project_id", 7}}, "outside the workspace"},
        {{{"apk", "../outside/odir/secret.apk"}, {"project_id", 7}}, "outside the workspace"},
        {{{"apk", "viaA/odir/secret.apk"}, {"project_id", 7}}, "leads out"},
        {{{"apk", "named.apk"}, {"project_id", 7}}, "is not an Android package"},
        {{{"apk", "named.apk"}, {"project_id", 7}, {"workspace_folder", "/"}}, "is not an Android package"},
        // An agent of a parallel run's lane finds a relative APK in its copy,
        // and the project's is outside what it may install.
        {{{"apk", "app.apk"}, {"project_id", 7}, {"agent_folder", lane().string()}},
         (lane() / "app.apk").string() + " was not found"},
        {{{"apk", (dir.path() / "project/app.apk").string()}, {"project_id", 7}, {"agent_folder", lane().string()}},
         "outside the workspace"},
    };
    for (const auto& [params, part] : refused) {
        auto installed = call("device.install", params);
        ASSERT_FALSE(installed) << params.dump();
        // Searches the whole chain of causes, as the telling part may sit below the top message.
        EXPECT_NE(installed.error().with_causes().find(part), std::string::npos)
            << params.dump() << ": " << installed.error().with_causes();
    }
    // The same workspace accepts a proper package, so the refusals above are not a blanket one.
    auto installed = call("device.install", {{"apk", "app.apk"}, {"project_id", 7}});
    EXPECT_TRUE(installed) << installed.error().with_causes();
    // Written only now because a case above needs it missing. The same call that reported "was not
    // found" then succeeds.
    dir.write("lane/app.apk", stored_zip("AndroidManifest.xml", "the lane's manifest"));
    installed = call("device.install", {{"apk", "app.apk"}, {"project_id", 7}, {"agent_folder", lane().string()}});
    EXPECT_TRUE(installed) << installed.error().with_causes();

    auto ui = call("device.ui");
    ASSERT_TRUE(ui);
    EXPECT_EQ((*ui)["texts"], "OK\nName");
    auto shot = call("device.screenshot", {{"status_bar", true}});
    ASSERT_TRUE(shot) << shot.error().with_causes();
    EXPECT_EQ((*shot)["width"], 1080);
    // Measured in the reduced image, not the device: 576 is the image's full width, and 1080 / 576
    // = 1.875 is the factor the note gives.
    EXPECT_EQ((*shot)["status_bar"], Json::array({0, 0, 576, 75}));
    EXPECT_EQ((*shot)["note"], "The image is 576\u00d71280; multiply its coordinates by 1.875 for device_tap.");

    // A value of the wrong type is answered as if it were missing.
    EXPECT_EQ(call("device.start_emulator", {{"avd", 5}}).error().message(), "`avd` is required");
    EXPECT_EQ(call("device.start_emulator", {{"avd", "Pixel"}}).error().message(),
              "The Android emulator was not found in your SDK.");
    // The string "true" is not the boolean, so recording stays off.
    auto record = control::call_method("device.record", {{"on", "true"}}, app);
    EXPECT_FALSE(record.pending);
    EXPECT_FALSE(recording());

    // While recording, a point tap names what it hit and the screen it saw.
    EXPECT_FALSE(control::call_method("device.record", {{"on", true}}, app).pending);
    auto recorded = call("device.tap", {{"x", 100}, {"y", 200}});
    ASSERT_TRUE(recorded);
    // The same point that tapping "OK" reached earlier, now answered with the element under it and
    // the device's full size instead of the coordinates.
    EXPECT_EQ(base::to_json_text(*recorded),
              R"({"element":{"id":"android:id/button1","text":"OK","desc":""},"screen":[1080,2400]})");
    auto swiped = call("device.swipe", {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}});
    ASSERT_TRUE(swiped);
    // A swipe reports the screen but no element.
    EXPECT_EQ(base::to_json_text(*swiped), R"({"screen":[1080,2400]})");
    // The switch takes no app, so it is shared beyond this fixture and has to be turned off again.
    set_recording(false);
    // An empty dump is no reading of the screen, not an empty screen.
    const std::string dump =
        "uiautomator dump /data/local/tmp/quillmarch-ui.xml >/dev/null && cat /data/local/tmp/quillmarch-ui.xml";
    // The phone's answer is tied to this exact command text, so it must match what the device code
    // sends, character for character.
    phone.answer(dump, "");
    EXPECT_EQ(call("device.ui").error().message(), "the device gave an empty screen dump; read the screen again");
    // Tapping by text must pass on the failed reading and not claim that "OK" is missing from the
    // screen.
    EXPECT_EQ(call("device.tap", {{"text", "OK"}, {"wait_ms", 0}}).error().message(),
              "the device gave an empty screen dump; read the screen again");
    // A well-formed dump without a single element is refused too.
    phone.answer(dump,
                 "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\"></hierarchy>");
    EXPECT_FALSE(call("device.ui"));
}

}  // namespace
}  // namespace devices
