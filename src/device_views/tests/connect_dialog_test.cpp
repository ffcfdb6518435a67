/*
 * Drives the connect dialog through a test window: the tests click, type and draw, then read
 * element texts and the form's own fields. The base fixture builds an app and a device manager
 * whose adb path the test class chooses, and without one the form can be checked with no adb at
 * all. Two derived fixtures hand in a newer adb with a fake phone, or the system's adb. Window
 * checks look at what was last drawn, so a draw comes between an action and its check.
 */
#include "device_views/connect_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "test_support/fake_phone.h"
#include "test_support/newer_adb.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace device_views {
namespace {

using devices::DeviceManager;
using devices::NearbyKind;
using devices::SavedDevice;

devices::Device device(std::string serial, std::string name) {
    return {.serial = std::move(serial),
            .state = "device",
            .name = std::move(name),
            .details = {},
            .emulator = false,
            .hint = {}};
}

// The dialog as a user has it: the program's icons and theme, over an
// empty window.
class ConnectDialogTest : public ::testing::Test {
protected:
    // The hooks are set before the manager is first asked for, so that its SDK lookup takes the
    // path given here instead of searching the machine. The path is captured by value because the
    // hook outlives the constructor's argument. With the default nullopt the manager has no adb.
    explicit ConnectDialogTest(std::optional<std::filesystem::path> adb = std::nullopt) {
        kit::use_builtin_icons();
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        app.set_global(devices::ManagerHooks{
            .find_sdk = [adb] { return devices::SdkPaths{.sdk = {}, .adb = adb, .emulator = {}}; },
            .on_tracker_pause = {}});
        // Waits for the manager to be ready, so that no test opens the dialog in the middle of the
        // SDK lookup.
        app.block_on(DeviceManager::wait_ready(app));
    }
    // Tracking is stopped while app still exists, since members are destroyed after this body.
    // try_global looks for a manager without requiring one.
    ~ConnectDialogTest() override {
        if (const auto* kept = app.try_global<devices::DeviceManagerGlobal>())
            kept->manager.update(app, [](DeviceManager& m) { m.stop_tracking(); });
    }
    runtime::Entity<DeviceManager> manager() { return DeviceManager::global(app); }
    runtime::Entity<ConnectForm> open() {
        auto form = ConnectForm::open(manager(), window.window(), app);
        window.draw();
        return form;
    }
    // The click gives the field the focus that type needs; the draw lets the next click or check
    // see the new text.
    void type_into(std::string_view input, std::string_view text) {
        window.click(input);
        window.type(text);
        window.draw();
    }
    // Writes a picture only when QM_SCREENSHOTS names a folder; ordinary runs leave no files.
    void shoot(const std::string& name) {
        if (const char* out = std::getenv("QM_SCREENSHOTS"))
            window.screenshot().save(QString::fromStdString((std::filesystem::path(out) / name).string()));
    }

    // Declared before window, which is built from it and must be destroyed first.
    runtime::TestApp app{{.background_threads = 2}};
    gui::testing::TestWindow window{
        app, gui::testing::make_view(app, [](gui::Window&) { return gui::div().id("host").size_full(); }), {640, 760}};
};

// One long session on hand-made lists. Later steps rely on the nearby list, status and saved names
// left by earlier ones, so their order matters.
TEST_F(ConnectDialogTest, lists_saved_announced_and_usb_phones_and_keeps_saving_and_menus_while_busy) {
    manager().update(app, [](DeviceManager& m) {
        // The second saved address is also a serial in m.devices, so that device counts as
        // connected; the first is saved but absent. R5CT1234 is connected but not saved, which
        // makes it the one offered a switch to Wi-Fi.
        m.known = {SavedDevice{.address = "192.168.1.20:5555",
                               .name = "Pixel 8",
                               .label = "Kitchen phone",
                               .hardware = "HW1",
                               .last_used = 1},
                   SavedDevice{.address = "192.168.1.30:5555",
                               .name = "Galaxy S24",
                               .label = std::nullopt,
                               .hardware = "HW3",
                               .last_used = 2}};
        m.devices = {device("192.168.1.30:5555", "Galaxy_S24"), device("R5CT1234", "Pixel_7a")};
    });
    auto form = open();
    EXPECT_EQ(window.text("connect-dialog-title"), "Connect a device");
    EXPECT_EQ(window.text("connect-saved-192.168.1.20:5555"), "Connect");
    EXPECT_FALSE(window.exists("connect-saved-192.168.1.30:5555")) << "connected saved devices say so instead";
    EXPECT_NE(window.text("saved-192.168.1.30:5555").find("Connected"), std::string::npos);
    EXPECT_NE(window.text("saved-192.168.1.20:5555").find("Pixel 8 \u00b7 192.168.1.20:5555"), std::string::npos);
    EXPECT_EQ(window.tooltip_of("saved-more-192.168.1.30:5555"), "Rename or forget this device");
    EXPECT_EQ(window.text("to-wifi-R5CT1234"), "Switch to Wi-Fi");

    // A quiet network redraws nothing; a phone waiting to be paired is only offered for pairing.
    const std::vector<devices::NearbyService> found = {{"adb-HW9-x", "192.168.1.40:41231", NearbyKind::Pairing},
                                                       {"adb-HW9-x", "192.168.1.40:43000", NearbyKind::Connect},
                                                       {"adb-HW1-y", "192.168.1.20:40111", NearbyKind::Connect}};
    form.update(app, [&](ConnectForm& f, ConnectForm::Cx& cx) {
        // The same list is set twice on purpose: nearby_changes must stop at 1, because an equal
        // list counts as no change.
        f.set_nearby(found, cx);
        f.set_nearby(found, cx);
    });
    EXPECT_EQ(form.read(app).nearby_changes, 1u);
    window.draw();
    EXPECT_EQ(window.text("pair-nearby-192.168.1.40:41231"), "Pair");
    // adb-HW9-x is announced twice, for pairing on port 41231 and for connecting on port 43000.
    // Only the pairing entry gets a button.
    EXPECT_FALSE(window.exists("connect-nearby-192.168.1.40:43000"));
    EXPECT_TRUE(window.exists("connect-nearby-192.168.1.20:40111")) << "a saved phone not connected is offered too";
    shoot("connect-dialog-lists.png");

    // The busy state is set by hand, so the buttons can be checked with no real connection
    // running. It stays in force through the rename steps below, which shows that saving a name is
    // allowed meanwhile.
    form.update(app, [](ConnectForm& f, ConnectForm::Cx& cx) {
        f.status = FormStatus::working("Connecting to 192.168.1.20:5555\u2026");
        cx.notify();
    });
    window.draw();
    EXPECT_EQ(window.text("connect-status-text"), "Connecting to 192.168.1.20:5555\u2026");
    // These would start a second connection or pairing while one is running, so they are off;
    // menus and the pairing section's toggle only change the dialog.
    for (const char* id : {"connect-typed", "connect-saved-192.168.1.20:5555", "pair-nearby-192.168.1.40:41231",
                           "connect-nearby-192.168.1.20:40111", "to-wifi-R5CT1234"})
        EXPECT_FALSE(window.enabled(id)) << id;
    for (const char* id : {"saved-more-192.168.1.20:5555", "pair-toggle"}) EXPECT_TRUE(window.enabled(id)) << id;

    // Rename: the field starts with the label, a second rename drops the first, Save stores it.
    window.click("saved-more-192.168.1.20:5555");
    window.draw();
    window.click("saved-rename-192.168.1.20:5555");
    window.draw();
    ASSERT_TRUE(form.read(app).renaming);
    EXPECT_EQ(form.read(app).renaming->name_input.text(), "Kitchen phone");
    EXPECT_TRUE(form.read(app).renaming->name_input.focus_handle().is_focused(window.window()));
    // Changes the first edit without saving it, so that known[0] can later show whether the text
    // leaked into the store.
    window.type(" two");
    window.click("saved-more-192.168.1.30:5555");
    window.draw();
    window.click("saved-rename-192.168.1.30:5555");
    window.draw();
    EXPECT_FALSE(window.exists("rename-192.168.1.20:5555"));
    // This device has no label, so the field starts with its name.
    EXPECT_EQ(form.read(app).renaming->name_input.text(), "Galaxy S24");
    EXPECT_TRUE(window.enabled("save-name-192.168.1.30:5555"));
    form.read(app).renaming->name_input.model().set_text("Office tablet");
    window.press("enter");
    window.draw();
    EXPECT_EQ(manager().read(app).known[1].label, "Office tablet");
    EXPECT_EQ(manager().read(app).known[0].label, "Kitchen phone") << "the dropped edit stored nothing";
    EXPECT_FALSE(form.read(app).renaming);

    // Pair on a found phone opens the section, fills its address and gives the code the keys.
    form.update(app, [](ConnectForm& f, ConnectForm::Cx& cx) {
        // The pair button is disabled while the status is working, so the status must be idle
        // again before the click below can act.
        f.status = FormStatus::idle();
        cx.notify();
    });
    window.draw();
    window.click("pair-nearby-192.168.1.40:41231");
    window.draw();
    EXPECT_TRUE(window.exists("pair-hint"));
    EXPECT_EQ(form.read(app).pair_address_input.text(), "192.168.1.40:41231");
    EXPECT_TRUE(form.read(app).pair_code_input.focus_handle().is_focused(window.window()));
    EXPECT_EQ(form.read(app).status, FormStatus::idle()) << "it does not pair by itself";
    window.click("pair-toggle");
    window.draw();
    EXPECT_FALSE(window.exists("pair-hint"));
    // Closed and opened once more to show that the section's fields keep their text while hidden.
    window.click("pair-toggle");
    window.draw();
    EXPECT_TRUE(window.exists("pair-address"));
    EXPECT_EQ(form.read(app).pair_address_input.text(), "192.168.1.40:41231") << "typed texts stay";
}

// Runs without an adb. The first two problems concern the input and show at the next draw; the
// missing adb is told only once an address is well formed.
TEST_F(ConnectDialogTest, bad_input_and_a_missing_adb_are_told_in_the_status_line) {
    auto form = open();
    EXPECT_TRUE(form.read(app).address_input.focus_handle().is_focused(window.window()));
    type_into("connect-address-input", "host_name");
    window.click("connect-typed");
    window.draw();
    EXPECT_EQ(window.text("connect-status-text"),
              "Enter the device's address, like 192.168.1.20 or 192.168.1.20:37123.");
    window.click("pair-toggle");
    window.draw();
    type_into("pair-address-input", "192.168.1.20");
    // The code has its six digits, so what is refused here is the pairing address, which has no
    // port.
    type_into("pair-code-input", "123456");
    window.click("pair");
    window.draw();
    EXPECT_EQ(window.text("connect-status-text"), "Enter the pairing address and the six-digit code the phone shows.");

    form.read(app).address_input.model().set_text("192.168.1.20");
    window.click("connect-typed");
    // This attempt gets past the input check and its result comes from queued work, which has to
    // finish before the status is drawn.
    app.run_until_idle();
    window.draw();
    EXPECT_TRUE(window.text("connect-status-text").starts_with("Android platform tools were not found."));
    shoot("connect-dialog-problem.png");
    window.click("connect-close");
    window.draw();
    EXPECT_FALSE(window.exists("connect-device"));
}

// Made before the dialog's fixture, which is handed their adb.
struct NewerAdbAndPhone {
    // Declared ahead of newer_adb, whose initializer writes into this folder; swapping the two
    // would use the folder before it exists.
    qm_test::TempDir tools;
    std::filesystem::path newer_adb = qm_test::write_newer_adb(tools);
    qm_test::AdbServer server;
    qm_test::FakePhone phone;
};

// Base classes are built in the order listed, so newer_adb is ready when it is passed to
// ConnectDialogTest. Turned into members of this class, the adb and the phone would be built after
// the dialog's fixture, too late to hand over. On the way out, the app goes before the tools it
// uses.
class ConnectThroughAdb : protected NewerAdbAndPhone, public ConnectDialogTest {
protected:
    ConnectThroughAdb() : ConnectDialogTest(newer_adb) {}
    bool closed() const { return !window.exists("connect-device"); }
    // Draws on each try, because closed() asks what the window last showed. It returns false if
    // the dialog is still there after 30 seconds.
    bool wait_closed() {
        return app.run_until(
            [&] {
                window.draw();
                return closed();
            },
            std::chrono::seconds(30));
    }
};

TEST_F(ConnectThroughAdb, a_typed_address_connects_selects_the_phone_and_closes) {
    ASSERT_TRUE(phone.ready());
    open();
    type_into("connect-address-input", phone.address());
    window.press("enter");
    ASSERT_TRUE(wait_closed());
    EXPECT_EQ(window.text("device-connected-message"), "Connected to " + phone.address() + ".");
    // A phone reached over the network has its address as its serial, so the selection can be
    // compared with it directly.
    EXPECT_EQ(manager().read(app).selected, phone.address());
}

// The first try uses a wrong code and must end as a problem with the dialog still open; the second
// corrects the code in the same form.
TEST_F(ConnectThroughAdb, pairing_goes_on_to_the_typed_or_announced_connect_address) {
    ASSERT_TRUE(phone.ready());
    auto form = open();
    window.click("pair-toggle");
    window.draw();
    type_into("pair-address-input", "127.0.0.1:41231");
    type_into("pair-code-input", "654321");
    // Enter is pressed after a click on the hint, which is no input field, and must still start
    // the pairing.
    window.click("pair-hint");
    window.press("enter");
    ASSERT_TRUE(app.run_until([&] { return form.read(app).status.kind == FormStatus::Kind::Problem; }));
    EXPECT_TRUE(form.read(app).status.text.starts_with("The phone did not take the code."));

    // No fallback address: the phone's announced connect service on the pairing host.
    qm_test::set_mdns_listing(tools, "adb-FAKE0001-Ab12Cd\t_adb-tls-connect._tcp.\t" + phone.address() + "\n");
    // Only the code is replaced. The pairing address stays from the first try and no connect
    // address was typed, so the one in the final message has to come from the announced service.
    form.read(app).pair_code_input.model().set_text(std::string(qm_test::paired_code));
    window.click("pair");
    ASSERT_TRUE(wait_closed());
    EXPECT_EQ(window.text("device-connected-message"), "Connected to " + phone.address() + ".");
}

TEST_F(ConnectThroughAdb, closing_while_pairing_drops_the_answer) {
    {
        // The handle lives in an inner scope, so the test itself does not keep the form alive
        // while the answer comes in.
        auto form = open();
        form.update(app, [&](ConnectForm& f, ConnectForm::Cx& cx) {
            f.pair_address_input.model().set_text("127.0.0.1:41231");
            f.pair_code_input.model().set_text(std::string(qm_test::paired_code));
            f.pair_connect_input.model().set_text(phone.address());
            // Pairing and closing happen in one update, so the answer cannot slip in between. Code
            // and connect address are both filled in: had the form carried on, a phone would have
            // been connected and selected.
            f.pair(window.window(), cx);
            EXPECT_EQ(f.status, FormStatus::working("Pairing with 127.0.0.1:41231\u2026"));
            f.close(window.window());
        });
    }
    // Gives the pending pairing work its chance to finish before checking that it left no message
    // and no selection.
    app.run_until_idle();
    window.draw();
    EXPECT_FALSE(window.exists("connect-device"));
    EXPECT_FALSE(window.exists("device-connected-message"));
    EXPECT_FALSE(manager().read(app).selected);
}

// A base of its own for the same reason as above: the server must exist before the dialog's
// fixture starts the manager.
struct OwnAdbServer {
    qm_test::AdbServer server;
};

class ConnectThroughOldAdb : protected OwnAdbServer, public ConnectDialogTest {
protected:
    // Relies on an adb installed at this path that is too old to pair; with a newer one the
    // expected message would not appear.
    ConnectThroughOldAdb() : ConnectDialogTest("/usr/bin/adb") {}
};

TEST_F(ConnectThroughOldAdb, says_that_this_adb_cannot_pair) {
    auto form = open();
    window.click("pair-toggle");
    window.draw();
    type_into("pair-address-input", "127.0.0.1:41231");
    type_into("pair-code-input", "123456");
    window.click("pair");
    // The address has a port and the code six digits, so the input check passes and the problem
    // has to come from asking adb.
    ASSERT_TRUE(app.run_until([&] { return form.read(app).status.kind == FormStatus::Kind::Problem; }));
    window.draw();
    EXPECT_EQ(window.text("connect-status-text"),
              "This adb cannot pair phones: pairing needs Android platform tools 30 or newer.");
    // With this adb the list of announced phones stays empty.
    EXPECT_TRUE(form.read(app).nearby.empty());
}

}  // namespace
}  // namespace device_views
