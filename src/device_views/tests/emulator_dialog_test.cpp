/*
 * Drives the dialog that creates an emulator, from its first drawing to the files it leaves on
 * disk. The fixture lays out a small SDK with two system images and a temporary home, and each
 * dialog test first calls use_sdk to choose whether the manager finds that SDK. The tests then
 * press the dialog's controls by id or label and compare the drawn texts, the dialog's own state
 * and the resulting config.ini.
 */
#include "device_views/emulator_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "test_support/fake_phone.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace device_views {
namespace {

using devices::DeviceManager;

class NewEmulatorTest : public ::testing::Test {
protected:
    NewEmulatorTest() {
        kit::use_builtin_icons();
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        // Two images that differ only in API level, so a test can tell the preselected one from
        // another choice.
        for (const char* level : {"34", "35"}) {
            const std::string folder = std::string("system-images/android-") + level + "/google_apis/x86_64/";
            sdk.write(folder + "system.img");
            sdk.write(folder + "source.properties",
                      std::string("AndroidVersion.ApiLevel=") + level +
                          "\nSystemImage.Abi=x86_64\nSystemImage.TagId=google_apis\nSystemImage.TagDisplay=Google "
                          "APIs\n");
        }
    }
    // This body runs before the members are destroyed, so tracking stops while the app and the adb
    // server still exist. The global is only tried for, because a test may end before a manager
    // was made.
    ~NewEmulatorTest() override {
        if (const auto* kept = app.try_global<devices::DeviceManagerGlobal>())
            kept->manager.update(app, [](DeviceManager& m) { m.stop_tracking(); });
    }
    // Call this before opening a dialog: it sets the hooks the manager finds its SDK with, then
    // blocks until the manager is ready. With nullopt the manager is given no SDK at all.
    void use_sdk(std::optional<std::filesystem::path> folder) {
        app.set_global(devices::ManagerHooks{
            .find_sdk = [folder] { return devices::SdkPaths{.sdk = folder, .adb = {}, .emulator = {}}; },
            .on_tracker_pause = {}});
        app.block_on(DeviceManager::wait_ready(app));
    }
    // Saves a picture only when QM_SCREENSHOTS names a folder; an ordinary run writes nothing.
    void shoot(const std::string& name) {
        if (const char* out = std::getenv("QM_SCREENSHOTS"))
            window.screenshot().save(QString::fromStdString((std::filesystem::path(out) / name).string()));
    }

    // Its HOME holds the emulators' folder.
    qm_test::AdbServer server;
    qm_test::TempDir sdk;
    // Members are destroyed in reverse order, so the app goes before the SDK folder and the adb
    // server declared above it.
    runtime::TestApp app{{.background_threads = 1}};
    gui::testing::TestWindow window{
        app, gui::testing::make_view(app, [](gui::Window&) { return gui::div().id("host").size_full(); }), {640, 560}};
};

TEST(EmulatorTexts, screens_images_and_the_first_name) {
    EXPECT_EQ(screen_label(devices::AvdScreen::Phone), "Phone (1080 \u00d7 2400)");
    // The size counts bytes: the label has 19 characters, and the multiplication sign takes two
    // bytes in UTF-8, which makes 20.
    EXPECT_EQ(screen_label(devices::AvdScreen::Phone).size(), 20u);
    EXPECT_EQ(screen_label(devices::AvdScreen::Tablet).size(), 21u);
    const devices::SystemImage image{35, "google_apis", "Google APIs", "x86_64", "system-images/android-35/"};
    EXPECT_EQ(image_label(image), "API 35 \u00b7 Google APIs \u00b7 x86_64");
    EXPECT_EQ(default_emulator_name({image}), "Phone API 35");
    EXPECT_EQ(default_emulator_name({}), "Phone");
}

TEST_F(NewEmulatorTest, makes_the_chosen_emulator_and_keeps_a_failed_attempt_open) {
    use_sdk(sdk.path());
    auto dialog = NewEmulator::open(DeviceManager::global(app), window.window(), app);
    window.draw();
    EXPECT_EQ(window.text("new-emulator-dialog-title"), "New emulator");
    // The proposed name follows the preselected image, here the one with the higher API level of
    // the two.
    EXPECT_EQ(dialog.read(app).avd_name_input.text(), "Phone API 35");
    EXPECT_TRUE(dialog.read(app).avd_name_input.focus_handle().is_focused(window.window()));
    EXPECT_EQ(window.text("avd-image"), "API 35 \u00b7 Google APIs \u00b7 x86_64");
    EXPECT_EQ(window.text("dialog-ok"), "Create and start");
    EXPECT_TRUE(window.exists("dialog-cancel"));

    window.click("avd-image");
    window.draw();
    window.click("avd-image-1");
    window.draw();
    EXPECT_EQ(window.text("avd-image"), "API 34 \u00b7 Google APIs \u00b7 x86_64");
    // Pressed twice on purpose: a second press on the chosen screen must leave it chosen, not
    // switch it off.
    window.click("Tablet (2560 \u00d7 1600)");
    window.click("Tablet (2560 \u00d7 1600)");
    window.draw();
    EXPECT_EQ(dialog.read(app).avd_screen, devices::AvdScreen::Tablet);

    // A name of nothing but spaces counts as no name. The refusal must leave the dialog open,
    // since the steps below go on in it.
    dialog.read(app).avd_name_input.model().set_text("   ");
    window.click("dialog-ok");
    window.draw();
    EXPECT_EQ(window.text("avd-error"), "Give the emulator a name.");
    // Another choice in the dialog does not clear the error; it stays until creating is tried
    // again.
    window.click("Phone (1080 \u00d7 2400)");
    window.draw();
    EXPECT_EQ(window.text("avd-error"), "Give the emulator a name.") << "until the next press";
    shoot("new-emulator-dialog.png");

    // Enter after a click on a screen button still creates.
    dialog.read(app).avd_name_input.model().set_text("Work phone");
    window.press("enter");
    app.run_until_idle();
    window.draw();
    EXPECT_FALSE(window.exists("new-emulator"));
    EXPECT_EQ(window.text("emulator-made-message"), "Made Work phone; it is starting.");
    // The space in "Work phone" becomes an underscore in the folder name, while the message above
    // keeps the name as typed.
    const auto config = server.home().path() / ".android/avd/Work_phone.avd/config.ini";
    ASSERT_TRUE(std::filesystem::exists(config));

    // The second attempt types the same name, yet the error quotes "Work_phone": the clash is
    // found on the name in its stored form.
    auto again = NewEmulator::open(DeviceManager::global(app), window.window(), app);
    again.read(app).avd_name_input.model().set_text("Work phone");
    window.draw();
    window.click("dialog-ok");
    window.draw();
    EXPECT_EQ(window.text("avd-error"), "There is already an emulator named \u201cWork_phone\u201d.");
}

TEST_F(NewEmulatorTest, without_an_sdk_it_only_says_where_to_get_an_image) {
    use_sdk(std::nullopt);
    auto dialog = NewEmulator::open(DeviceManager::global(app), window.window(), app);
    window.draw();
    // Without an image there is no API level to add, so the proposed name is just "Phone".
    EXPECT_EQ(dialog.read(app).avd_name_input.text(), "Phone");
    EXPECT_TRUE(window.text("avd-no-images").starts_with("No Android system images are installed."));
    // With nothing to create, the one button left closes the dialog, and "dialog-ok" takes that
    // part.
    EXPECT_FALSE(window.exists("dialog-cancel"));
    EXPECT_EQ(window.text("dialog-ok"), "Close");
    window.click("dialog-ok");
    window.draw();
    EXPECT_FALSE(window.exists("new-emulator"));
}

}  // namespace
}  // namespace device_views
