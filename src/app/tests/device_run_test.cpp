// A run of the Android run bar against the fake phone on a private adb
// server, with the program's own device hooks: the app it starts crashes
// while no Logcat tool was ever shown, and the run hears of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "android/tests/fake_gradlew.h"
#include "android_views/runs_page.h"
#include "app/device_hooks.h"
#include "device_log_views/log_page.h"
#include "device_log_views/log_panel.h"
#include "devices/manager.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "test_support/fake_phone.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "workspace/screen/screen_seams.h"
#include "workspace/screen/tool_events.h"
#include "workspace/screen/tool_pages.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The phone's log: a line before the run, then, once the gate file is made,
// the app's crash and the system's note that it died.
constexpr const char* crash_log = R"(--------- beginning of main
12-18 10:02:00.100  1000  1000 I ActivityManager: the phone is up
--------- beginning of crash
12-18 10:02:01.000  4242  4242 E AndroidRuntime: FATAL EXCEPTION: main
12-18 10:02:01.001  4242  4242 E AndroidRuntime: Process: com.example.shop, PID: 4242
12-18 10:02:01.002  4242  4242 E AndroidRuntime: java.lang.IllegalStateException: boom
12-18 10:02:01.100  1000  1010 I ActivityManager: Process com.example.shop (pid 4242) has died: fg  TOP
)";

// The page is made, the build runs against the phone, and only then is the gate opened. The crash
// must travel from the log reader through context.event to the page and so into the run's state.
// Each stage is waited for with its own limit, so a failure shows which one stalled.
TEST(DeviceRun, a_crash_of_the_started_app_ends_the_run_with_the_logcat_tool_never_shown) {
    // Declared first, the adb server is destroyed last, after the phone and the app that talk to
    // it.
    qm_test::AdbServer server;
    qm_test::TempDir dir;
    dir.write("logcat.txt", crash_log);
    const fs::path gate = dir.path() / "go";
    // The gate holds back the crash part of the log until the file exists, so the test decides
    // when the app dies.
    qm_test::FakePhone phone{{"--front", "com.example.shop", "--logcat", (dir.path() / "logcat.txt").string(),
                              "--logcat-gate", gate.string(), "--logcat-gate-at", "3"}};
    ASSERT_TRUE(phone.ready());
    ASSERT_EQ(server.adb({"connect", phone.address()}).status, 0);

    runtime::TestApp app{{.background_threads = 2}};
    kit::use_builtin_icons();
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    gui::testing::FakeServices services;
    services.install(app);
    // adb is named outright, so the test does not depend on an SDK being found on the machine.
    app.set_global(devices::ManagerHooks{
        .find_sdk = [] { return devices::SdkPaths{.sdk = {}, .adb = fs::path("/usr/bin/adb"), .emulator = {}}; },
        .on_tracker_pause = {}});
    auto store = store::StoreHandle::open(dir.path() / "db" / "quillmarch.db");
    ASSERT_TRUE(store) << store.error().with_causes();
    install_devices(app, *store);

    // The script needs its execute bit because the run starts it as a program. Together with the
    // two Gradle files it makes a project with one application module, app, for the run bar to
    // find.
    dir.write("shop/gradlew", android_run::fakes::fake_gradlew, 0755);
    dir.write("shop/settings.gradle.kts", "include(\":app\")\n");
    dir.write("shop/app/build.gradle.kts", "plugins { id(\"com.android.application\") }\n");
    // The screen's part: a crash the device log tells reaches the runs page.
    auto page_slot = std::make_shared<std::shared_ptr<workspace::ToolPage>>();
    // The event callback must be in the context before the page is made from it, yet it needs that
    // page. The shared slot breaks the circle: it is empty now and filled once make_runs_page
    // returns.
    workspace::PageContext context{.project = {.id = 1, .name = "shop", .path = dir.path() / "shop"},
                                   .folder = dir.path() / "shop",
                                   .folder_index = 0,
                                   .changed = {}};
    int crashes_told = 0;
    context.event = [&, page_slot](const workspace::ToolEvent& event, gui::Window&, runtime::App& app) {
        // Events are variants within variants: first a device log event, then a crash among those.
        // Any other kind leaves crash null and is dropped below.
        const auto* log = std::get_if<workspace::DeviceLogEvent>(&event);
        const auto* crash = log ? std::get_if<workspace::device_log_event::AppCrashed>(log) : nullptr;
        // While the slot is empty this casts a null pointer and gets null, so an event that comes
        // before the page exists is ignored.
        auto* runs = dynamic_cast<workspace::RunsPage*>(page_slot->get());
        if (!crash || !runs) return;
        // Counted only when a page is there to receive it, so the count checked at the end is of
        // crashes really handed on.
        ++crashes_told;
        runs->app_crashed(crash->crash, app);
    };
    gui::testing::TestWindow host(app, device_log_views::LogcatPanel::create(app), {10, 10});
    *page_slot = android_views::make_runs_page(context, host.window(), app);
    const auto found = android_views::run_bar_of(**page_slot);
    ASSERT_TRUE(found);
    const auto bar = *found;
    // The bar has no run to offer until it has finished looking through the project, so the
    // optional is read only after this wait.
    ASSERT_TRUE(app.run_until([&] { return !bar.read(app).looking; }, std::chrono::seconds(20)));
    ASSERT_TRUE(bar.read(app).run);
    const auto run = *bar.read(app).run;
    // The build sees an environment with nothing but PATH, so variables set on the developer's
    // machine cannot change its outcome. It must be replaced before the run starts.
    run.update(app, [](android_run::AndroidRun& r) {
        r.environment = [] { return platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}}; };
    });
    auto manager = devices::DeviceManager::global(app);
    // The run needs a device to install on, so it waits until the manager has seen the phone
    // through adb and selected it.
    ASSERT_TRUE(app.run_until([&] { return manager.read(app).selected == phone.address(); }, std::chrono::seconds(20)));

    run.update(app, [](android_run::AndroidRun& r, runtime::Context<android_run::AndroidRun>& cx) { r.run(cx); });
    // This wait ends on any state that is not busy, a failed build included. The next check
    // therefore asks for Running and prints the status text if it is something else.
    ASSERT_TRUE(app.run_until([&] { return !android_run::is_busy(run.read(app).state); }, std::chrono::seconds(60)));
    ASSERT_TRUE(std::holds_alternative<android_run::state::Running>(run.read(app).state))
        << android_views::run_status(run.read(app), std::chrono::steady_clock::now()).text;

    // The running app's time goes on.
    const auto since = std::get<android_run::state::Running>(run.read(app).state).since;
    // The time is passed in, so no real waiting is needed. 3200 ms after the start shows as 3s,
    // the fraction dropped.
    EXPECT_EQ(android_views::run_status(run.read(app), since + std::chrono::milliseconds(3200)).text,
              "com.example.shop is running \u00b7 3s");

    // The log was read from the run's start: what it held then is its past,
    // and the crash comes after. The reader's idle steps follow the clock.
    const auto log = device_log_views::workspace_log(context, host.window(), app);
    // Gives 0 while the panel has no reader yet, so the loop below can start polling before the
    // log is opened.
    const auto lines_read = [&] {
        const auto& reader = log->panel.read(app).logcat();
        return reader ? reader->read(app).history().total_lines() : 0;
    };
    // Each round moves the app's clock by 100 ms, then gives background work up to 50 ms to
    // deliver. 400 rounds are 40 s on the app's clock, and the loop stops at the first line read.
    for (int round = 0; round < 400 && lines_read() < 1; ++round) {
        app.advance_clock(std::chrono::milliseconds(100));
        app.run_until([&] { return lines_read() >= 1; }, std::chrono::milliseconds(50));
    }
    // Exactly one: the "beginning of main" separator is not counted as a line, and the gate still
    // holds the crash back.
    ASSERT_EQ(lines_read(), 1u) << "the device log follows the phone though no Logcat tool was shown";
    // Two more steps of the clock let the work set off by the first line settle before the crash
    // is let through.
    for (int pause = 0; pause < 2; ++pause) {
        app.advance_clock(std::chrono::milliseconds(100));
        app.run_until_idle();
    }
    // Creating the file is enough, its content does not matter. The temporary stream closes at the
    // end of the statement, so the file exists before the loop starts.
    std::ofstream(gate) << "";
    const auto crashed = [&] { return std::holds_alternative<android_run::state::Crashed>(run.read(app).state); };
    for (int round = 0; round < 600 && !crashed(); ++round) {
        app.advance_clock(std::chrono::milliseconds(100));
        app.run_until(crashed, std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(crashed()) << android_views::run_status(run.read(app), std::chrono::steady_clock::now()).text;
    // The log tells of one crash over several lines, the exception's and the system's note of the
    // death, and they must reach the page as a single event.
    EXPECT_EQ(crashes_told, 1);
    // The package comes from the Process line and the reason from the line after it, not from the
    // "FATAL EXCEPTION" heading.
    EXPECT_EQ(android_views::run_status(run.read(app), std::chrono::steady_clock::now()).text,
              "com.example.shop crashed: java.lang.IllegalStateException: boom");

    // Tracking is stopped while the adb server and the phone are still alive, since both outlast
    // the app here.
    if (const auto* kept = app.try_global<devices::DeviceManagerGlobal>())
        kept->manager.update(app, [](devices::DeviceManager& m) { m.stop_tracking(); });
}

}  // namespace
}  // namespace app
