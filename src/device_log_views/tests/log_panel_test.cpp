// The log panel: which device it reads, its own apps, its crash event and
// its drawing; once end to end through the real adb and the fake phone.

#include "device_log_views/log_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "device_log_views/log_page.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "test_support/fake_phone.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace device_log_views {
namespace {

namespace fs = std::filesystem;
using devices::Device;
using devices::DeviceManager;

// The order is serial, state, name: three strings that the compiler will not tell apart when
// swapped.
Device device(std::string serial, std::string state, std::string name) {
    return Device{.serial = std::move(serial),
                  .state = std::move(state),
                  .name = std::move(name),
                  .details = std::nullopt,
                  .emulator = false,
                  .hint = {}};
}

void look(runtime::TestApp& app) {
    kit::use_builtin_icons();
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
}

// The members are initialised before the constructor's body, so the panel already exists when the
// theme and the hooks are set. They go in reverse order: the subscription ends before the vector
// its handler writes to, and the app outlives them all.
class Panel : public testing::Test {
protected:
    Panel() {
        look(app);
        // The lookup finds no SDK, so the adb path a test sees is the one with_adb puts into the
        // manager.
        app.set_global(devices::ManagerHooks{.find_sdk = [] { return devices::SdkPaths{}; }, .on_tracker_pause = {}});
        // The manager is told its devices here instead of following a server.
        manager().update(app, [](DeviceManager& m) { m.tracking = true; });
        app.run_until_idle();
        // Nothing has to run at this path: the panel needs some path before it makes a reader, and
        // these tests look at whether a reader exists, not at its lines.
        with_adb(fs::path("/nonexistent/adb"));
        crashes = app.subscribe<LogcatPanelEvent>(panel, [this](const LogcatPanelEvent& e, runtime::App&) {
            if (auto* crash = std::get_if<panel_event::AppCrashed>(&e)) crashed.push_back(*crash);
        });
    }
    runtime::Entity<DeviceManager> manager() { return DeviceManager::global(app); }
    // Changes the manager and announces it, then lets the app go idle, so a test can check the
    // panel's reaction right after the call. No value stands for a missing SDK.
    void with_adb(std::optional<fs::path> adb) {
        manager().update(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
            m.adb = std::move(adb);
            cx.emit(devices::DevicesChanged{});
            cx.notify();
        });
        app.run_until_idle();
    }
    // Replaces the devices and the choice in one update, so the panel is never told of a new list
    // with the old choice. The selected serial may be one that is not in the list; some tests rely
    // on that.
    void list(std::vector<Device> devices, std::optional<std::string> selected) {
        manager().update(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
            m.devices = std::move(devices);
            m.selected = std::move(selected);
            cx.emit(devices::DevicesChanged{});
            cx.notify();
        });
        app.run_until_idle();
    }
    void activate() {
        panel.update(app, [](LogcatPanel& p, LogcatPanel::Cx& cx) { p.activate(cx); });
        app.run_until_idle();
    }
    const LogcatPanel& p() { return panel.read(app); }
    const LogcatView& view() { return p().view().read(app); }

    runtime::TestApp app{{.background_threads = 2}};
    runtime::Entity<LogcatPanel> panel = LogcatPanel::create(app);
    std::vector<panel_event::AppCrashed> crashed;
    runtime::Subscription crashes;
};

// One panel goes through a chain of changes, each step starting from the state the last one left,
// so the order of the blocks matters.
TEST_F(Panel, reads_only_once_active_and_only_the_chosen_online_device) {
    list({device("A", "device", "Pixel_7_API_34")}, "A");
    EXPECT_FALSE(p().logcat()) << "a panel never activated reads nothing";

    activate();
    ASSERT_TRUE(p().logcat());
    EXPECT_EQ(p().serial(), "A");
    EXPECT_EQ(view().device_name(), "Pixel 7 API 34");
    EXPECT_EQ(view().logcat(), p().logcat());
    // Copies the handle itself, to tell later whether the panel kept its reader or made another.
    const auto first = *p().logcat();

    // Neither a second activation nor a changed list starts the reader anew. The new name does not
    // reach the view either: it keeps the one it had while the serial stays the same.
    activate();
    list({device("A", "device", "Renamed"), device("B", "device", "Tablet")}, "A");
    EXPECT_EQ(*p().logcat(), first) << "the same device online keeps its reader";
    EXPECT_EQ(view().device_name(), "Pixel 7 API 34");

    list({device("A", "device", "Pixel"), device("B", "device", "Tablet")}, "B");
    ASSERT_TRUE(p().logcat());
    EXPECT_FALSE(*p().logcat() == first);
    EXPECT_EQ(view().device_name(), "Tablet");

    // The chosen device is still listed but no longer online: the reader goes, while the view
    // keeps the device's name.
    list({device("B", "unauthorized", "Tablet")}, "B");
    EXPECT_FALSE(p().logcat());
    EXPECT_EQ(view().device_name(), "Tablet");
    EXPECT_FALSE(view().logcat());

    // Here the chosen serial is gone from the list altogether, so the panel drops its serial too.
    list({device("C", "device", "Other")}, "B");
    EXPECT_FALSE(p().serial());
}

// The serial is taken even though no reader can be made. The later with_adb announces a change,
// and that alone starts the reader, without another activation.
TEST_F(Panel, without_adb_it_waits_and_tries_again_on_the_next_change) {
    with_adb(std::nullopt);
    activate();
    list({device("A", "device", "Pixel")}, "A");
    EXPECT_EQ(p().serial(), "A");
    EXPECT_FALSE(p().logcat());
    with_adb(fs::path("/nonexistent/adb"));
    EXPECT_TRUE(p().logcat());
}

TEST_F(Panel, own_apps_are_the_project_ones_then_the_watched_ones_and_crashes_match_them) {
    qm_test::TempDir dir;
    dir.write("shop/gradlew", "#!/bin/sh\n", 0755);
    dir.write("shop/settings.gradle.kts", "include(\":app\")\n");
    dir.write("shop/app/build.gradle.kts",
              "plugins { id(\"com.android.application\") }\nandroid {\n    defaultConfig {\n        applicationId = "
              "\"a.b\"\n    }\n}\n");
    // A folder without build files adds no id, and the shop folder, passed twice below, gives its
    // id once.
    dir.write("plain/readme.md", "no project");
    EXPECT_EQ(workspace_app_ids({dir.path() / "plain", dir.path() / "shop", dir.path() / "shop"}),
              std::vector<std::string>{"a.b"});

    panel.update(app, [&](LogcatPanel& lp, LogcatPanel::Cx& cx) {
        // Watched before the scan, yet expected last in the list: project apps come first whatever
        // the order of the calls.
        lp.watch_package("x.y", cx);
        lp.scan_project_apps({dir.path() / "shop"}, cx);
    });
    // The scan is not done when the call returns, so the test waits for its flag before it looks
    // at the list.
    ASSERT_TRUE(app.run_until([&] { return p().scanned(); }));
    panel.update(app, [&](LogcatPanel& lp, LogcatPanel::Cx& cx) {
        // Both names are known by now, one from the project and one from the earlier watch;
        // neither may appear twice.
        lp.watch_package("a.b", cx);
        lp.watch_package("x.y", cx);
    });
    EXPECT_EQ(p().own_packages(), (std::vector<std::string>{"a.b", "x.y"}));
    EXPECT_EQ(view().own_packages(), p().own_packages());
    // The test sets no filter itself: the view got this one along with its own apps.
    EXPECT_EQ(view().filter_text(), "package:mine");

    struct Case {
        const char* process;
        bool own;
    };
    // A longer process name is own only when a colon or a dot follows the package: "a.b:remote"
    // and "a.b.debug" match, "a.bc" merely begins with the same letters, and "a" is too short.
    for (const Case& c : std::vector<Case>{
             {"a.b", true}, {"a.b:remote", true}, {"a.b.debug", true}, {"a.bc", false}, {"x.y", true}, {"a", false}}) {
        EXPECT_EQ(is_own_process(c.process, p().own_packages()), c.own) << c.process;
    }
    EXPECT_FALSE(is_own_process("a.b", {}));
}

// The log is shared per window and project id. Each check changes one of the two and goes back to
// the first pair, which must still give the same log.
TEST_F(Panel, the_tool_and_the_devices_drawer_of_one_workspace_share_its_log) {
    gui::testing::TestWindow host(app, panel, {10, 10});
    gui::testing::TestWindow other(app, panel, {10, 10});
    workspace::PageContext context{.project = {}, .folder = {}, .folder_index = 0, .changed = {}};
    context.project.id = 7;
    auto tool = workspace_log(context, host.window(), app);
    EXPECT_EQ(workspace_log(context, host.window(), app), tool);
    EXPECT_NE(workspace_log(context, other.window(), app), tool) << "another window has its own";
    context.project.id = 8;
    EXPECT_NE(workspace_log(context, host.window(), app), tool) << "another workspace has its own";
    context.project.id = 7;
    // Keeps the id and not the entity, since a handle held here could keep the old panel alive.
    // After the reset no page of the test holds the log, so the next call has to make another.
    const runtime::EntityId first = tool->panel.entity_id();
    tool.reset();
    EXPECT_NE(workspace_log(context, host.window(), app)->panel.entity_id(), first)
        << "made again once no page holds it";
}

TEST_F(Panel, the_drawing_names_the_chosen_device_and_says_why_there_is_no_log) {
    struct Case {
        std::vector<Device> devices;
        std::optional<std::string> selected;
        bool adb;
        const char* label;
        const char* title;  // empty: the log view
    };
    // The label and the title are decided apart. An offline device that is chosen still gives its
    // name to the label, a chosen serial missing from the list counts as no choice, and a missing
    // adb changes only the title.
    const std::vector<Case> cases = {
        {{}, std::nullopt, true, "No device", "No device connected"},
        {{device("A", "device", "Pixel")}, std::nullopt, true, "Choose a device", "No device chosen"},
        {{device("A", "offline", "Pixel_7")}, "A", true, "Pixel 7", "No device chosen"},
        {{device("A", "device", "Pixel")}, "Z", true, "Choose a device", "No device chosen"},
        {{}, "Z", true, "No device", "No device connected"},
        {{device("A", "device", "Pixel_7_API_34")}, "A", true, "Pixel 7 API 34", ""},
        {{device("A", "device", "Pixel")}, "A", false, "Pixel", "Android SDK not found"},
    };
    // The panel is activated once and then taken through every case in turn, so each case also
    // tests the change from the one before.
    activate();
    gui::testing::TestWindow window(app, panel, {720, 320});
    for (const Case& c : cases) {
        with_adb(c.adb ? std::optional(fs::path("/nonexistent/adb")) : std::nullopt);
        list(c.devices, c.selected);
        window.draw();
        EXPECT_EQ(window.text("logcat-device"), c.label) << c.label;
        // An empty title begins with the terminating zero, which is false here and leads to the
        // check for the log view.
        if (*c.title) {
            EXPECT_EQ(window.text("logcat-placeholder-title"), c.title) << c.label;
            EXPECT_FALSE(window.exists("logcat-view"));
        } else {
            EXPECT_FALSE(window.exists("logcat-placeholder-title"));
            EXPECT_TRUE(window.exists("logcat-view"));
        }
    }
}

// The fake phone's log, read through the real adb in the Logcat tool's page.
TEST(LogPanelOnAPhone, the_tool_follows_the_phone_filters_its_lines_and_reports_the_apps_crash) {
    // Declared first so that it is destroyed last, after the phone and the app that use it.
    qm_test::AdbServer server;
    const fs::path fixture = fs::path(QM_FAKE_PHONE_DIR) / "logcat_threadtime.txt";
    // The phone holds its crash back until the lines before it were read and
    // the reader went quiet: what comes before that first pause is the log's
    // backlog, whose crashes are old news.
    qm_test::TempDir gate_dir;
    // Only a path for now; the file appears further down, and its presence is what lets the phone
    // go on.
    const fs::path gate = gate_dir.path() / "go";
    // The lines come at once, as a phone's burst does: a crash with only
    // other processes' lines after it, then silence, is told all the same.
    qm_test::FakePhone phone{{"--logcat", fixture.string(), "--logcat-gate", gate.string(), "--logcat-gate-at", "8"}};
    ASSERT_TRUE(phone.ready());
    ASSERT_EQ(server.adb({"connect", phone.address()}).status, 0);
    runtime::TestApp app{{.background_threads = 2}};
    look(app);
    gui::testing::FakeServices services;
    services.install(app);
    app.set_global(devices::ManagerHooks{
        .find_sdk = [] { return devices::SdkPaths{.sdk = {}, .adb = fs::path("/usr/bin/adb"), .emulator = {}}; },
        .on_tracker_pause = {}});

    std::vector<workspace::ToolEvent> events;
    workspace::PageContext context{.project = {}, .folder = {}, .folder_index = 0, .changed = {}};
    context.event = [&](const workspace::ToolEvent& e, gui::Window&, runtime::App&) { events.push_back(e); };
    gui::testing::TestWindow host(app, LogcatPanel::create(app), {10, 10});
    auto page = std::dynamic_pointer_cast<LogcatPage>(make_logcat_page(context, host.window(), app));
    ASSERT_TRUE(page);
    const auto panel = page->panel();
    // The test never activates the panel itself: making the page and putting it on screen is
    // enough for the reader to begin.
    page->set_visibility(workspace::PageVisibility::OnScreen, app);
    // Makes the app one of the panel's own, which both sets the filter checked below and lets its
    // crash be reported.
    panel.update(app, [](LogcatPanel& p, LogcatPanel::Cx& cx) { p.watch_package("com.example.app", cx); });
    gui::testing::TestWindow window(app, panel, {900, 420});

    const auto view = panel.read(app).view();
    // Counts zero while there is no reader, so it can be polled from the start.
    const auto lines_read = [&] {
        const auto& reader = panel.read(app).logcat();
        return reader ? reader->read(app).history().total_lines() : 0;
    };
    // Bounded by the phone's progress rather than by time: a line read
    // gives the wait its rounds again, however slowly a busy machine
    // brings the lines.
    auto pump_until = [&](const std::function<bool()>& done) {
        std::uint64_t seen = lines_read();
        // Gives up after about 400 rounds without a new line, which is some 40 seconds of the
        // app's clock. Each round also waits up to 50 ms for work on other threads.
        for (int round = 0; round < 400 && !done(); ++round) {
            if (const std::uint64_t now = lines_read(); now != seen) {
                seen = now;
                round = 0;
            }
            app.advance_clock(std::chrono::milliseconds(100));
            app.run_until(done, std::chrono::milliseconds(50));
        }
        // Asked once more, because the last round may have fulfilled the condition just before the
        // loop ended.
        return done();
    };
    // The event is a variant within a variant: first the device log's events, then the crash among
    // them.
    const auto crash_told = [&] {
        return std::ranges::any_of(events, [](const workspace::ToolEvent& e) {
            const auto* log = std::get_if<workspace::DeviceLogEvent>(&e);
            return log && std::holds_alternative<workspace::device_log_event::AppCrashed>(*log);
        });
    };
    ASSERT_TRUE(pump_until([&] { return lines_read() == 7; }));
    // Two pauses with nothing new: the reader has been quiet once.
    for (int pause = 0; pause < 2; ++pause) {
        app.advance_clock(std::chrono::milliseconds(100));
        app.run_until_idle();
    }
    // The temporary stream creates the file and closes it at once, which opens the gate.
    std::ofstream(gate) << "";
    // The crash is told once the log has been quiet after it.
    ASSERT_TRUE(pump_until([&] { return lines_read() == 15 && crash_told(); }));
    window.draw();
    EXPECT_EQ(window.text("logcat-device"), panel.read(app).view().read(app).device_name());
    // The filter "package:mine" came with the own app: its lines only.
    EXPECT_EQ(view.read(app).filter_text(), "package:mine");
    // Replaces the whole filter, "package:mine" included. One line is left, about process 4242,
    // the same id as in the crash line checked below.
    view.update(app,
                [](LogcatView& v, LogcatView::Cx& cx) { v.set_filter_text("level:warn tag:ActivityManager", cx); });
    window.draw();
    EXPECT_NE(window.text("logcat-row-0").find("Killing 4242"), std::string::npos);
    EXPECT_FALSE(window.exists("logcat-row-1"));
    // Without a filter all lines are shown again, so a screenshot has the full log. It is taken
    // only when the environment variable names a folder.
    view.update(app, [](LogcatView& v, LogcatView::Cx& cx) { v.set_filter_text("", cx); });
    window.draw();
    if (const char* out = std::getenv("QM_SCREENSHOTS")) {
        window.screenshot().save(QString::fromStdString((fs::path(out) / "logcat-panel.png").string()));
    }

    const auto crash = std::ranges::find_if(events, [](const workspace::ToolEvent& e) {
        const auto* log = std::get_if<workspace::DeviceLogEvent>(&e);
        return log && std::holds_alternative<workspace::device_log_event::AppCrashed>(*log);
    });
    // Stops the test here when no crash was told, since the iterator is dereferenced next.
    ASSERT_NE(crash, events.end()) << "the crash of the watched app reaches the screen";
    // Refers into the events vector. The wrap toggle below adds an event and may move the
    // elements, so this must not be used after it.
    const auto& crashed =
        std::get<workspace::device_log_event::AppCrashed>(std::get<workspace::DeviceLogEvent>(*crash));
    EXPECT_EQ(crashed.crash.process, "com.example.app");
    EXPECT_EQ(crashed.crash.lines.at(0), "12-18 10:02:01.000  4242  4242 E AndroidRuntime: FATAL EXCEPTION: main");

    // Wrapping is on at first, so one toggle has to report it as off.
    view.update(app, [](LogcatView& v, LogcatView::Cx& cx) { v.toggle_wrap(cx); });
    app.run_until_idle();
    EXPECT_TRUE(std::ranges::any_of(events, [](const workspace::ToolEvent& e) {
        const auto* log = std::get_if<workspace::DeviceLogEvent>(&e);
        const auto* wrap = log ? std::get_if<workspace::device_log_event::WrapChanged>(log) : nullptr;
        return wrap && !wrap->wrapped;
    }));
    // Unlike the fixture's manager, this one really follows the adb server, so it is told to stop
    // while the app and the server still exist.
    if (const auto* kept = app.try_global<devices::DeviceManagerGlobal>())
        kept->manager.update(app, [](DeviceManager& m) { m.stop_tracking(); });
}

}  // namespace
}  // namespace device_log_views
