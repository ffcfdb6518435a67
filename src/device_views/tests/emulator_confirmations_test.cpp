/*
 * Checks the size text and the two confirmations that stand before an emulator is wiped or
 * deleted. The dialog tests write the emulator's state straight into the global DeviceManager,
 * open a confirmation over an empty host view, press its buttons by id and read the text that is
 * drawn. No emulator is started: both refusals come from the state the test has set.
 */
#include "device_views/emulator_confirmations.h"

#include <gtest/gtest.h>

#include "devices/device_files.h"
#include "devices/manager.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"

namespace device_views {
namespace {

// Below a megabyte the expected text is a whole number, so 1499 bytes give "1 KB"; from there on
// one decimal is kept, so 1550000 bytes, or 1.55 MB, give "1.6 MB".
TEST(SizeText, counts_in_decimal_units_with_one_decimal_from_megabytes_on) {
    const std::vector<std::pair<std::uint64_t, const char*>> cases = {{0, "0 B"},
                                                                      {999, "999 B"},
                                                                      {1000, "1 KB"},
                                                                      {1499, "1 KB"},
                                                                      {999499, "999 KB"},
                                                                      {1000000, "1.0 MB"},
                                                                      {1550000, "1.6 MB"},
                                                                      {999000000, "999.0 MB"},
                                                                      {1000000000, "1.0 GB"},
                                                                      {12345678901, "12.3 GB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(devices::format_size(bytes), text) << bytes;
}

class Confirmations : public testing::Test {
protected:
    Confirmations() {
        // The hook returns empty paths, so the tests do not depend on an SDK installed on the
        // machine.
        app.set_global(devices::ManagerHooks{.find_sdk = [] { return devices::SdkPaths{}; }, .on_tracker_pause = {}});
        app.run_until_idle();
    }
    // Declared before the window, which is built from it and must be destroyed first.
    runtime::TestApp app{{.background_threads = 1}};
    gui::testing::TestWindow window{
        app, gui::testing::make_view(app, [](gui::Window&) { return gui::div().id("host").size_full(); }), {640, 480}};
};

TEST_F(Confirmations, wiping_a_running_emulator_is_refused_in_a_notification) {
    // An emulator that is still starting already counts as running here. The name keeps its
    // underscore in the state, while the texts show "Pixel 7".
    devices::DeviceManager::global(app).update(app, [](devices::DeviceManager& m) { m.starting = {"Pixel_7"}; });
    open_wipe_confirmation("Pixel_7", window.window(), app);
    window.draw();
    EXPECT_EQ(window.text("wipe-confirm-confirm"), "Wipe data");
    EXPECT_NE(window.text("wipe-confirm").find("Wipe Pixel 7?"), std::string::npos);
    window.click("wipe-confirm-confirm");
    app.run_until_idle();
    window.draw();
    EXPECT_FALSE(window.exists("wipe-confirm")) << "the confirmation closes at once";
    EXPECT_EQ(window.text("emulator-files-message"), "Stop Pixel 7 before wiping it.");
}

TEST_F(Confirmations, a_cancelled_delete_does_nothing_and_a_failed_one_says_why) {
    open_delete_confirmation("Nexus_5", window.window(), app);
    window.draw();
    EXPECT_NE(window.text("delete-confirm").find("Delete Nexus 5?"), std::string::npos);
    window.click("delete-confirm-cancel");
    app.run_until_idle();
    window.draw();
    // The confirmed delete further down reports under this same id, so its absence shows that
    // cancelling started nothing.
    EXPECT_FALSE(window.exists("emulator-files-message"));

    // This time the emulator counts as running because a connected device bears its name, not
    // because it is listed as starting.
    devices::DeviceManager::global(app).update(app, [](devices::DeviceManager& m) {
        m.devices = {devices::Device{.serial = "emulator-5554",
                                     .state = "device",
                                     .name = "Nexus_5",
                                     .details = std::nullopt,
                                     .emulator = true,
                                     .hint = {}}};
    });
    open_delete_confirmation("Nexus_5", window.window(), app);
    window.draw();
    window.click("delete-confirm-confirm");
    app.run_until_idle();
    window.draw();
    EXPECT_EQ(window.text("emulator-files-message"), "Stop Nexus 5 before deleting it.");
}

}  // namespace
}  // namespace device_views
