/*
 * Checks the devices panel in two layers. The first tests call pure helpers that turn states,
 * names and widths into labels and layout decisions. The rest build a real panel on a test app,
 * talk to a fake adb server and fake phone, and drive it through a test window by element ids. A
 * typical test makes the panel, connects the phone, draws, clicks, and waits for state that real
 * threads deliver before it looks at the result. Services that a panel is to use, such as file
 * pickers or a data folder, are installed before the panel is made.
 */
#include "device_views/devices_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QMimeData>

#include "gui/services.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "test_support/fake_phone.h"
#include "test_support/temp_dir.h"

namespace device_views {
namespace {

using std::chrono::milliseconds;

TEST(DevicesPanelTexts, StreamNoticesAndQualities) {
    EXPECT_EQ(stream_notice(1, std::nullopt), std::nullopt);
    // A reason passed as the second argument is added in parentheses after the fixed sentence,
    // while the notice for 1 is empty.
    EXPECT_EQ(stream_notice(3, "This build holds no screen server."),
              "This device streams no video: its screen is shown in snapshots, with rests that leave it usable. (This "
              "build holds no screen server.)");
    EXPECT_TRUE(stream_notice(2, std::nullopt)->starts_with("This computer has no H.264 decoder"));
    EXPECT_EQ(quality_label(3), "Full (the phone's own)");
    devices::Device phone{
        .serial = "10.0.0.2:5555", .state = "device", .name = "Pixel_8", .details = {}, .emulator = false, .hint = {}};
    EXPECT_EQ(mirror_key(phone), "10.0.0.2:5555");
    phone.details = devices::DeviceDetails{.hardware = "HW1", .release = "14", .sdk = 34};
    EXPECT_EQ(mirror_key(phone), "HW1");
    EXPECT_EQ(display_name(phone), "Pixel 8");
}

TEST(DeviceMenuTexts, DevicesAreNamedByModelStateReleaseAndHost) {
    // An empty release leaves the details unset, which stands for a device that has not told its
    // version yet.
    auto device = [](std::string serial, std::string state, bool emulator, std::string release) {
        devices::Device d{.serial = std::move(serial),
                          .state = std::move(state),
                          .name = "Pixel_8",
                          .details = {},
                          .emulator = emulator,
                          .hint = {}};
        if (!release.empty()) d.details = devices::DeviceDetails{.hardware = "HW", .release = release, .sdk = 34};
        return d;
    };
    // The label joins only the parts it has: the name with its underscore turned into a space, the
    // release, and the host cut from a host:port serial. A state other than "device" is added in
    // parentheses, and a serial such as "R5CT" gives no host.
    EXPECT_EQ(device_menu_label(device("192.168.1.20:5555", "device", false, "14")),
              "Pixel 8 \u00b7 Android 14 \u00b7 192.168.1.20");
    EXPECT_EQ(device_menu_label(device("R5CT", "unauthorized", false, "")), "Pixel 8 (unauthorized)");
    EXPECT_EQ(device_menu_label(device("emulator-5554", "device", true, "15")), "Pixel 8 \u00b7 Android 15");
    // A service name carries no address worth showing, so it becomes "Wi-Fi", with or without a
    // trailing dot and port.
    EXPECT_EQ(network_host_label("adb-R5CT-x._adb-tls-connect._tcp"), "Wi-Fi");
    EXPECT_EQ(network_host_label("adb-R5CT-x._adb-tls-connect._tcp.:5555"), "Wi-Fi");
}

TEST(DevicesPanelTexts, ThePickerLabelAndTheLiveToolsFitTheToolbar) {
    struct Room {
        float width16;
        bool running, notice, device;
        float tools;
        std::size_t room;
    };
    for (const Room& r :
         std::initializer_list<Room>{{600, false, false, true, 0, 51},   // (600 - 164 - 48) / 7.6
                                     {600, true, true, true, 176, 20},   // a 161, b 48, c 185
                                     {600, false, false, false, 0, 65},  // no current device: no More, no toggle
                                     {100, true, false, true, 150, 4},   // never below four
                                     {0, false, false, false, 0, 4}}) {  // a negative room counts as none
        // The room is a count of characters, rounded down: in the first row 388 / 7.6 is 51.05,
        // which gives 51. The result does not fall below 4, so the last two rows still leave space
        // for three letters and an ellipsis.
        EXPECT_EQ(picker_label_room(r.width16, r.running, r.notice, r.device, r.tools), r.room) << r.width16;
    }
    // No value means that the label fits and needs no cut: "Pixel 7 Pro" has exactly 11
    // characters. When it is cut, the ellipsis counts towards the limit, so a limit of 4 keeps
    // three letters.
    EXPECT_EQ(cut_label("Pixel 7 Pro", 11), std::nullopt);
    EXPECT_EQ(cut_label("Pixel 7 Pro", 4), "Pix\u2026");
    // Trailing blanks go before the ellipsis; characters, not bytes, count.
    EXPECT_EQ(cut_label("Pixel 7 Pro", 7), "Pixel\u2026");
    // The three kept characters take four bytes in UTF-8, so a cut by bytes would end elsewhere
    // and could split a letter.
    EXPECT_EQ(cut_label("T\u00e9l\u00e9phone", 4), "T\u00e9l\u2026");
    // Widths are scaled to what they would be with a 16 pixel rem: 400 * 16 / 20 = 320. The limits
    // used for the toolbar can then stay fixed numbers.
    EXPECT_EQ(width_at_16px_rem(400, 20), 320);

    // The bar folds once its full form and the other controls pass the width.
    EXPECT_FALSE(compact_live_tools(std::nullopt, true, 176, false));
    // With 176 for the tools, 466 is the narrowest width that keeps the bar open, which leaves 290
    // for the other controls. One less folds it.
    EXPECT_FALSE(compact_live_tools(466, true, 176, false));
    EXPECT_TRUE(compact_live_tools(465, true, 176, false));
    // The last argument raises the limit: 480 is wider than the 466 that passed above, yet the
    // answer is still to fold. This gap keeps a bar near the limit from switching back and forth.
    // Without a known width, or with the second argument false, nothing folds.
    EXPECT_TRUE(compact_live_tools(480, true, 176, true));
    EXPECT_FALSE(compact_live_tools(100, false, 176, true));
}

TEST(DevicesPanelTexts, OnlyAnApkFileIsInstalled) {
    qm_test::TempDir dir;
    dir.write("app.APK", "PK");
    dir.write("app.apk.txt", "PK");
    // To std::filesystem a name that is only ".apk" is a stem with no extension, so it does not
    // count as an APK. The extension is compared without regard to case, which is why "app.APK"
    // passes.
    dir.write(".apk", "PK");
    // A directory with the right extension has to be refused as well, so the name alone does not
    // decide; the path must also be a file that exists.
    std::filesystem::create_directories(dir.path() / "x.apk");
    EXPECT_TRUE(is_apk_file(dir.path() / "app.APK"));
    for (const char* name : {"app.apk.txt", ".apk", "x.apk", "missing.apk", ".."})
        EXPECT_FALSE(is_apk_file(dir.path() / name)) << name;
}

class DevicesPanelTest : public ::testing::Test {
protected:
    DevicesPanelTest() {
        kit::use_builtin_icons();
        // The hook gives a fixed adb path and no SDK or emulator, so the results do not depend on
        // what is installed on the machine. It is set before a test can make a panel.
        app.set_global(devices::ManagerHooks{
            .find_sdk = [] { return devices::SdkPaths{.sdk = {}, .adb = "/usr/bin/adb", .emulator = {}}; },
            .on_tracker_pause = {}});
    }
    ~DevicesPanelTest() override {
        // Tracking is stopped while the app, the phone and the server are all still alive, because
        // a destructor's body runs before the members are destroyed. try_global is used since the
        // manager may not exist, and then there is nothing to stop.
        if (const auto* kept = app.try_global<devices::DeviceManagerGlobal>())
            kept->manager.update(app, [](devices::DeviceManager& m) { m.stop_tracking(); });
    }

    // Builds an active panel and blocks until the device manager is ready, so a test starts from a
    // settled state. The archive goes to the screen launcher: the tests that mirror pass some
    // bytes, the others pass nullopt.
    runtime::Entity<DevicesPanel> make(std::optional<std::string> archive) {
        auto panel = DevicesPanel::create(app, 1, {}, std::make_shared<devices::scrcpy::Launcher>(std::move(archive)));
        panel.update(app, [](DevicesPanel& p, DevicesPanel::Cx& cx) { p.set_active(true, cx); });
        app.block_on(devices::DeviceManager::wait_ready(app));
        return panel;
    }
    // Connects to the fake phone's address and blocks until that is done, for at most 30 seconds.
    // The tests call it after make(), when the manager is ready. It returns void because the
    // ASSERT macros need that, and a failed one leaves only this function, not the test that
    // called it.
    void connect() {
        auto task = devices::DeviceManager::global(app).update(
            app, [&](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& cx) {
                return m.connect(phone.address(), cx);
            });
        ASSERT_TRUE(task);
        ASSERT_TRUE(app.block_on(*task, std::chrono::seconds(30)));
    }
    // The device's threads work in real time while the fake clock steps.
    bool run_until(const std::function<bool()>& done) {
        // The limit is taken from the real clock, since the app's own clock moves only when it is
        // told to. Each turn gives the app up to 40 ms for real work and then moves the fake clock
        // on by 33 ms, so timers in the app also come due. On a timeout the result is false, which
        // callers turn into a failure.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (app.run_until(done, milliseconds(40))) return true;
            app.advance_clock(milliseconds(33));
        }
        return false;
    }

    // The order of these members matters: the server is built first and the app last, and they are
    // destroyed the other way round, so the app is gone before the phone and server it talks to.
    qm_test::AdbServer server;
    qm_test::FakePhone phone;
    runtime::TestApp app{{.background_threads = 2}};
};

TEST_F(DevicesPanelTest, WithoutADeviceTheOverlaySaysHowToGetOne) {
    const auto panel = make(std::nullopt);
    gui::testing::TestWindow window(app, panel, {480, 720});
    window.draw();
    EXPECT_TRUE(window.exists("devices-overlay"));
    EXPECT_NE(window.text("devices-overlay").find("No device connected"), std::string::npos);
    EXPECT_EQ(window.text("device-picker"), "No device");
    EXPECT_FALSE(window.exists("device-back"));
    EXPECT_FALSE(window.exists("device-mirror"));
    EXPECT_EQ(window.text("new-avd"), "New emulator");
    window.click("new-avd");
    window.draw();
    EXPECT_TRUE(window.exists("new-emulator")) << "the button opens the new-emulator dialog";
}

TEST_F(DevicesPanelTest, TheDeviceMenuOpensTheDialogsAndTheEmulatorsFiles) {
    const auto panel = make(std::nullopt);
    gui::testing::TestWindow window(app, panel, {640, 720});
    window.draw();
    window.click("device-picker");
    window.draw();
    window.click("device-menu-connect");
    window.draw();
    EXPECT_TRUE(window.exists("connect-device"));
    window.click("connect-close");
    window.draw();

    // Work that is still queued runs out first, so that it cannot replace the lists written by
    // hand just below.
    app.run_until_idle();
    devices::DeviceManager::global(app).update(app, [](devices::DeviceManager& m) {
        m.avds = {"Pixel_7"};
        m.known = {devices::SavedDevice{.address = "192.168.1.20:5555",
                                        .name = "Pixel 8",
                                        .label = std::nullopt,
                                        .hardware = "HW1",
                                        .last_used = 0}};
    });
    window.click("device-picker");
    window.draw();
    // The id ends in the saved address, so a test can name one entry among several saved phones.
    EXPECT_TRUE(window.exists("device-menu-again-192.168.1.20:5555")) << "a saved phone not connected";
    EXPECT_FALSE(window.exists("device-menu-stop")) << "nothing chosen, nothing to stop";
    window.draw();
    window.click("device-menu-emulators");
    window.draw();
    EXPECT_TRUE(window.exists("device-menu-wipe")) << "an emulator at rest can be wiped";
    EXPECT_TRUE(window.exists("device-menu-delete"));
    window.click("device-menu-new-emulator");
    window.draw();
    EXPECT_TRUE(window.exists("new-emulator"));
}

TEST_F(DevicesPanelTest, TheLogcatDrawerShowsTheProgramsLogAndStartsIt) {
    const auto panel = make(std::nullopt);
    int activated = 0;
    // The drawer's content comes from outside as two callbacks: one runs when the drawer opens,
    // the other builds what it shows. The counter tells opening from closing.
    panel.update(app, [&](DevicesPanel& p) {
        p.log_drawer = LogDrawerContent{
            .activate = [&](runtime::App&) { ++activated; },
            .render = [](gui::Window&, runtime::App&) { return gui::div().id("the-log").child("log lines"); }};
    });
    gui::testing::TestWindow window(app, panel, {480, 720});
    window.draw();
    window.click("drawer-logcat");
    window.draw();
    EXPECT_EQ(window.text("the-log"), "log lines");
    EXPECT_EQ(activated, 1);
    window.click("drawer-logcat");
    window.draw();
    EXPECT_FALSE(window.exists("the-log"));
    EXPECT_EQ(activated, 1) << "closing it starts nothing";
    EXPECT_FALSE(window.exists("drawer-close"));

    // The log can take the whole pane; the drawer's own button closes it.
    int whole_pane = 0;
    // The panel only announces the wish for the whole pane as an event and leaves its own layout
    // alone; whoever listens has to act on it.
    auto listening =
        app.subscribe<LogcatWholePane>(panel, [&](const LogcatWholePane&, runtime::App&) { ++whole_pane; });
    window.click("drawer-logcat");
    window.draw();
    for (const auto& [id, tip] :
         {std::pair{"drawer-logcat-tool", "Give Logcat the whole pane"}, {"drawer-close", "Close the drawer"}}) {
        window.hover(id);
        // A tooltip appears only after the pointer has rested for the delay, so the time is moved
        // on by exactly that much.
        window.advance(gui::Window::tooltip_delay);
        EXPECT_EQ(window.tooltip_text(), std::optional<std::string>(tip)) << id;
    }
    window.click("drawer-logcat-tool");
    window.draw();
    EXPECT_EQ(whole_pane, 1);
    EXPECT_TRUE(window.exists("the-log")) << "the panel itself does not change";
    window.click("drawer-close");
    window.draw();
    EXPECT_FALSE(window.exists("the-log"));
    EXPECT_FALSE(window.exists("drawer-logcat-tool"));

    // Another drawer shares the close button but not the tool that belongs to Logcat.
    window.click("drawer-files");
    window.draw();
    EXPECT_TRUE(window.exists("drawer-close"));
    EXPECT_FALSE(window.exists("drawer-logcat-tool"));
}

TEST_F(DevicesPanelTest, MirroringShowsTheScreenAndTheToolbarDrivesTheDevice) {
    const auto panel = make("PK\x03\x04 stand-in");
    connect();
    gui::testing::TestWindow window(app, panel, {480, 860});
    window.draw();
    EXPECT_EQ(window.text("device-picker"), "Fake Phone");
    EXPECT_NE(window.text("devices-overlay").find("Phone connected. Mirror its screen"), std::string::npos);

    window.click("card-mirror");
    // The choice is stored by the click itself, under the device's key and before a picture has
    // arrived.
    EXPECT_TRUE(panel.read(app).mirror_choices.at("FAKE0001"));
    window.draw();
    EXPECT_TRUE(window.exists("device-back"));
    // The first frame comes from threads that run in real time, so the test has to wait for it; a
    // draw alone would not bring it.
    ASSERT_TRUE(run_until([&] { return panel.read(app).surface.read(app).frame() != nullptr; }));
    window.draw();
    EXPECT_FALSE(window.exists("devices-overlay"));
    // While mirroring, the button has no visible text and keeps its words in its label, so both
    // are checked.
    EXPECT_EQ(window.get("device-mirror").element->label, "Stop mirroring");
    EXPECT_EQ(window.text("device-mirror"), "");
    EXPECT_FALSE(window.exists("device-slow-stream"));

    // Back and Home go to the screen server as its control messages.
    ASSERT_TRUE(run_until([&] { return panel.read(app).screen->read(app).has_control_link(); }));
    window.click("device-back");
    window.click("device-home");
    // Each button gives a pair of messages that differ only in their second byte, and the pairs
    // keep the order of the clicks. The wait below is for the count alone, so wrong contents show
    // up as a readable difference and not as a timeout.
    const std::vector<std::string> expected = {"0400", "0401", "0000000000030000000000000000",
                                               "0001000000030000000000000000"};
    ASSERT_TRUE(run_until([&] { return phone.lines("control").size() >= expected.size(); }));
    EXPECT_EQ(phone.lines("control"), expected);

    if (const char* shot = std::getenv("QM_DEVICE_SCREENSHOT")) {
        // The condition is never true, so each step uses its full 40 ms: 20 steps let the stream
        // run for about 800 ms of real time and 660 ms of the fake clock before the picture is
        // taken.
        for (int step = 0; step < 20; ++step) {
            (void)app.run_until([] { return false; }, milliseconds(40));
            app.advance_clock(milliseconds(33));
        }
        window.draw();
        window.screenshot().save(shot);
    }

    // The Logcat drawer holds its place for the device log.
    window.click("drawer-logcat");
    window.draw();
    EXPECT_TRUE(window.exists("device-logcat-drawer"));

    // Stopping goes back to the card, and the choice is kept off.
    window.click("device-mirror");
    window.draw();
    EXPECT_FALSE(panel.read(app).screen.has_value());
    EXPECT_TRUE(window.exists("card-mirror"));
}

}  // namespace
}  // namespace device_views

namespace device_views {
namespace {

// A file picker that answers, later, with one file.
class ChosenFile final : public gui::PathPrompter {
public:
    explicit ChosenFile(std::filesystem::path path) : m_path(std::move(path)) {}
    void prompt(const gui::PathPromptOptions& options,
                std::function<void(std::optional<std::vector<QString>>)> answer) override {
        // The answer is kept and not called here, so it arrives after prompt() has returned, as it
        // would from a real dialog. The button label is kept for the test to compare.
        confirm = options.confirm_label;
        pending = std::move(answer);
    }
    // Must follow a prompt(): until then the stored function is empty, and calling it would throw.
    void choose() { pending(std::vector<QString>{QString::fromStdString(m_path.string())}); }
    QString confirm;
    std::function<void(std::optional<std::vector<QString>>)> pending;

private:
    std::filesystem::path m_path;
};

TEST_F(DevicesPanelTest, TheFilesDrawerUploadsListsWalksAndDownloads) {
    qm_test::TempDir dir;
    dir.write("notes.txt", "from the computer");
    // The picker is shared between the app's services and the test, which needs its own pointer to
    // answer the prompt later.
    auto prompter = std::make_shared<ChosenFile>(dir.path() / "notes.txt");
    app.set_global(gui::PlatformServices{.clipboard = {}, .paths = prompter, .desktop = {}});

    const auto panel = make(std::nullopt);
    connect();
    gui::testing::TestWindow window(app, panel, {480, 860});
    window.draw();
    window.click("drawer-files");
    // The status line is in use while a listing is under way, so an empty one means the folder has
    // been read.
    ASSERT_TRUE(run_until([&] { return !panel.read(app).drawer_status; }));
    window.draw();
    EXPECT_EQ(window.text("files-path"), "/sdcard");
    EXPECT_FALSE(window.exists("remote-file-0"));

    window.click("files-upload");
    EXPECT_EQ(prompter->confirm, "Upload");
    prompter->choose();
    // The new file has to come back in the panel's own list, which shows that the folder is listed
    // again after the upload.
    ASSERT_TRUE(run_until([&] { return panel.read(app).files->size() == 1; }));
    window.draw();
    EXPECT_NE(window.text("remote-file-0").find("notes.txt"), std::string::npos);

    window.click("pull-file-0");
    // The prefix "Saved to " has 9 characters, so substr(9) below leaves just the path of the
    // saved copy.
    ASSERT_TRUE(run_until([&] {
        const auto& status = panel.read(app).drawer_status;
        return status && status->starts_with("Saved to ");
    }));
    // The test's adb server gave the process a home of its own.
    const std::filesystem::path saved = panel.read(app).drawer_status->substr(9);
    EXPECT_EQ(saved.filename(), "notes.txt");
    EXPECT_TRUE(saved.string().starts_with(server.home().path().string()));
    EXPECT_TRUE(std::filesystem::exists(saved));

    // The saved copy drags out to other programs as a URI list.
    window.draw();
    const auto* interactive = window.get("remote-file-0").interactivity();
    ASSERT_TRUE(interactive && interactive->drag_payload);
    // The pointer form of any_cast gives null for another type and does not throw, so a wrong
    // payload fails the assertion that follows.
    const auto* outgoing = std::any_cast<gui::OutgoingFiles>(&*interactive->drag_payload);
    ASSERT_NE(outgoing, nullptr);
    const auto mime = gui::outgoing_mime(*outgoing);
    EXPECT_TRUE(mime->hasFormat("text/uri-list"));
    EXPECT_EQ(mime->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(saved.string()))});

    if (const char* shot = std::getenv("QM_DEVICE_SCREENSHOT")) {
        window.draw();
        // A name such as shot.png becomes shot-files.png, which keeps this picture from
        // overwriting the one taken by the mirroring test.
        window.screenshot().save(QString::fromUtf8(shot).replace(".png", "-files.png"));
    }

    window.click("files-up");
    ASSERT_TRUE(run_until([&] { return panel.read(app).files_path == "/"; }));
    window.draw();
    // The root has no parent, so the button to go up disappears there.
    EXPECT_FALSE(window.exists("files-up"));
    EXPECT_NE(window.text("file-rows").find("sdcard"), std::string::npos);
}

}  // namespace
}  // namespace device_views

namespace device_views {
namespace {

TEST_F(DevicesPanelTest, TheLayoutDrawerListsTheScreensElementsAndChoosesOne) {
    const auto panel = make(std::nullopt);
    connect();
    gui::testing::TestWindow window(app, panel, {480, 860});
    window.draw();
    window.click("drawer-layout");
    ASSERT_TRUE(run_until([&] { return !panel.read(app).ui_rows->empty(); }));
    window.draw();
    // A row joins the element's type, its text in curly quotes and its id after a hash sign, with
    // no spaces between them.
    EXPECT_EQ(window.text("ui-node-0"), "Button\u201cOK\u201d#button1");
    EXPECT_FALSE(panel.read(app).outlined);
    window.click("ui-node-0");
    // The four numbers are left, top, right and bottom in device pixels. A second click on the
    // same row takes the outline away again.
    EXPECT_EQ(panel.read(app).outlined, (std::array<std::int32_t, 4>{0, 100, 200, 300}));
    window.click("ui-node-0");
    EXPECT_FALSE(panel.read(app).outlined);
}

}  // namespace
}  // namespace device_views

namespace device_views {
namespace {

TEST_F(DevicesPanelTest, TheToolbarCutsTheNameToItsWidth) {
    const auto panel = make(std::nullopt);
    connect();
    gui::testing::TestWindow window(app, panel, {240, 600});
    window.draw();
    // The toolbar's width is learned by drawing, so a label that depends on it settles only with
    // the second draw.
    window.draw();
    EXPECT_EQ(panel.read(app).toolbar_width, 240.0f);
    // At a 16 pixel rem, (240 - 164 - 48) / 7.6 is about 3.7, so the minimum of 4 applies: three
    // letters and the ellipsis. The full name moves to the tooltip, which is absent when nothing
    // is cut. At 480 there is room for 35 characters.
    EXPECT_EQ(window.text("device-picker"), "Fak\u2026");
    EXPECT_EQ(window.tooltip_of("device-picker"), "Fake Phone");
    window.resize({480, 600});
    window.draw();
    window.draw();
    EXPECT_EQ(window.text("device-picker"), "Fake Phone");
    EXPECT_EQ(window.tooltip_of("device-picker"), std::nullopt);
}

TEST_F(DevicesPanelTest, TheMoreMenuInstallsAnApkAndLaunchesTheDevicesApps) {
    // The answer is set before the phone connects, because the panel asks for the packages without
    // waiting for the menu to open. The command lists the apps the user installed, for the current
    // user, or for user 0 if that cannot be found out.
    phone.answer("pm list packages -3 --user $(am get-current-user 2>/dev/null || echo 0) 2>/dev/null",
                 "package:org.other\npackage:com.example.app\n");
    qm_test::TempDir dir;
    dir.write("app.APK", std::string("PK\x03\x04 an app", 12));
    dir.write("notes.txt", "not an app");
    gui::testing::FakeServices services;
    services.install(app);

    const auto panel = make(std::nullopt);
    connect();
    ASSERT_TRUE(run_until([&] { return panel.read(app).packages->size() == 2; }));
    // The panel sorts the names, so "org.other" moves from first in the phone's answer to index 1,
    // which is the number in the ids used below.
    EXPECT_EQ(*panel.read(app).packages, (std::vector<std::string>{"com.example.app", "org.other"}));
    gui::testing::TestWindow window(app, panel, {480, 860});
    window.draw();
    window.click("device-more");
    EXPECT_TRUE(window.exists("device-install-apk"));
    // Without a running screen there is no quality to choose.
    EXPECT_FALSE(window.exists("device-quality-menu"));
    window.click("device-launch-menu");
    EXPECT_EQ(window.text("device-launch-1"), "org.other");
    // The More button ends the row: the apps open left of the menu, not over it.
    EXPECT_LE(window.bounds("device-launch-1").right(), window.bounds("device-launch-menu").left());
    // This variable names a folder, unlike QM_DEVICE_SCREENSHOT, which names a file.
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(
            QString::fromStdString((std::filesystem::path(out) / "device-launch-menu.png").string()));
    window.click("device-launch-1");
    // The progress text is also a status, so the wait ends only when something else has replaced
    // it.
    ASSERT_TRUE(run_until([&] {
        const auto& status = panel.read(app).drawer_status;
        return status && *status != "Launching\u2026";
    }));
    EXPECT_EQ(panel.read(app).drawer_status, "org.other has no launchable activity");
    panel.update(app, [](DevicesPanel& p, DevicesPanel::Cx& cx) { p.launch_package("com.example.app", cx); });
    // The failure message from the launch before is still set here, so an empty status shows that
    // this launch succeeded.
    ASSERT_TRUE(run_until([&] { return !panel.read(app).drawer_status; }));

    window.click("device-more");
    window.click("device-install-apk");
    ASSERT_EQ(services.paths->requests.size(), 1u);
    EXPECT_EQ(services.paths->requests[0].options.confirm_label, "Install");
    services.paths->answer(std::vector<QString>{QString::fromStdString((dir.path() / "notes.txt").string())});
    // The extension alone rules this file out, so the refusal is there as soon as the picker
    // answers, with no wait.
    EXPECT_EQ(panel.read(app).drawer_status, "Choose an .apk file.");
    // A folder by an APK's name is told once it has been looked at, off the UI thread.
    std::filesystem::create_directories(dir.path() / "folder.apk");
    panel.update(app, [&](DevicesPanel& p, DevicesPanel::Cx& cx) { p.install_file(dir.path() / "folder.apk", cx); });
    ASSERT_TRUE(run_until([&] { return panel.read(app).drawer_status == "Choose an .apk file."; }));
    panel.update(app, [&](DevicesPanel& p, DevicesPanel::Cx& cx) { p.install_file(dir.path() / "app.APK", cx); });
    // Read without a wait, so the progress text has to be set before install_file returns; the
    // result replaces it later.
    EXPECT_EQ(panel.read(app).drawer_status, "Installing\u2026");
    ASSERT_TRUE(run_until([&] { return panel.read(app).drawer_status == "Installed"; }));
}

TEST_F(DevicesPanelTest, TheLiveToolsPickMarkAndSendTheMirroredScreen) {
    qm_test::TempDir data;
    ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
    gui::testing::FakeServices services;
    services.install(app);
    const auto panel = make("PK\x03\x04 stand-in");
    connect();
    // The events are told apart by their place: the pick gives index 0 and the capture index 1.
    // Clearing, clicking and the shortcuts in between must add none, or the later check would look
    // at the wrong event.
    std::vector<media::LiveToolsEvent> heard;
    auto listening = app.subscribe<media::LiveToolsEvent>(
        panel, [&](const media::LiveToolsEvent& e, runtime::App&) { heard.push_back(e); });
    gui::testing::TestWindow window(app, panel, {480, 860});
    window.draw();
    window.click("card-mirror");
    ASSERT_TRUE(run_until([&] { return panel.read(app).surface.read(app).frame() != nullptr; }));
    ASSERT_TRUE(run_until([&] { return panel.read(app).screen->read(app).has_control_link(); }));
    window.draw();
    window.draw();
    ASSERT_TRUE(window.exists("live-tools"));
    EXPECT_EQ(panel.read(app).tools.read(app).label, "Fake Phone");

    // A pick at the OK button's middle (device pixels 100, 200 of 1080 x 2400).
    const QRectF shown = window.bounds("surface-picture");
    // Turns device pixels into window coordinates by the scale of the picture as drawn. If it were
    // 360 by 800, the point would lie 360 * 100 / 1080 = 33.3 right of its left edge and 800 * 200
    // / 2400 = 66.7 below its top.
    const QPointF on_button{shown.left() + shown.width() * 100 / 1080, shown.top() + shown.height() * 200 / 2400};
    window.click("tool-pick");
    window.click_at(on_button);
    ASSERT_TRUE(run_until([&] { return !heard.empty(); }));
    const auto* picked = std::get_if<media::live_tools_event::ChatRequest>(&heard[0]);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->title, "Button element");
    EXPECT_TRUE(picked->text.starts_with("Android element on Fake Phone (device pixels):\nButton \"OK\""))
        << picked->text;
    // The same rectangle as in the layout drawer: its middle is (0 + 200) / 2 = 100 across and
    // (100 + 300) / 2 = 200 down, the point that was clicked.
    EXPECT_EQ(panel.read(app).outlined, (std::array<std::int32_t, 4>{0, 100, 200, 300}));
    EXPECT_TRUE(panel.read(app).surface.read(app).has_outline());
    EXPECT_FALSE(panel.read(app).drawer_status);
    if (const char* shot = std::getenv("QM_DEVICE_SCREENSHOT")) {
        window.draw();
        window.screenshot().save(QString::fromUtf8(shot).replace(".png", "-tools.png"));
    }

    // Clearing the outline on the bar lets go of the panel's too.
    window.draw();
    window.click("tool-clear");
    EXPECT_FALSE(panel.read(app).outlined);

    // The editing shortcuts: select-all and undo reach nothing, copy asks
    // the device, whose clipboard lands on the computer's.
    window.click_at(on_button);
    // Without the pick tool the same click goes to the phone. Both of its messages must be in
    // before the record is cleared, or a late one would mix with the lines from the shortcuts.
    ASSERT_TRUE(run_until([&] { return phone.lines("control").size() >= 2; }));
    phone.clear_record();
    window.press("ctrl-a ctrl-z ctrl-c");
    ASSERT_TRUE(run_until([&] { return services.clipboard->text.has_value(); }));
    EXPECT_EQ(services.clipboard->text->plain, "fake clipboard");
    EXPECT_EQ(phone.lines("control"), std::vector<std::string>{"0801"});

    // The camera sends the picture, named after the device.
    window.click("tool-capture");
    ASSERT_TRUE(run_until([&] { return heard.size() >= 2; }));
    const auto* sent = std::get_if<media::live_tools_event::Send>(&heard[1]);
    ASSERT_NE(sent, nullptr);
    ASSERT_EQ(sent->attachments.size(), 1u);
    EXPECT_EQ(sent->attachments[0].label, "Fake Phone screenshot");
    // The picture is written below the data folder set at the start, so it goes away with the
    // temporary directory.
    EXPECT_EQ(sent->attachments[0].path.parent_path(), data.path() / "captures");
    EXPECT_TRUE(std::filesystem::exists(sent->attachments[0].path));

    // A narrow pane folds the bar into the More menu.
    window.resize({360, 860});
    window.draw();
    window.draw();
    EXPECT_TRUE(panel.read(app).tools.read(app).compact);
    EXPECT_FALSE(window.exists("tool-capture"));
    if (const char* shot = std::getenv("QM_DEVICE_SCREENSHOT"))
        window.screenshot().save(QString::fromUtf8(shot).replace(".png", "-narrow.png"));
    window.click("device-more");
    EXPECT_NE(window.text("device-more-menu").find("Send a screenshot to chat"), std::string::npos)
        << window.text("device-more-menu");
    // The marking tools open inside the same menu, so its text now has to name them.
    window.click("tools-menu-mark");
    EXPECT_NE(window.text("device-more-menu").find("Freehand"), std::string::npos);
    ::unsetenv("QUILLMARCH_DATA_DIR");
}

}  // namespace
}  // namespace device_views
