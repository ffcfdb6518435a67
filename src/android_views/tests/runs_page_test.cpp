/*
 * Drives the Android run bar through a test window, from project files on disk to the texts,
 * buttons and callbacks that follow a click. The fixture collects what the bar hands out (terminal
 * commands, chat messages, started app ids) in vectors that the tests check afterwards. Each test
 * writes its project files first, then makes the bar, which waits until the folders have been
 * looked through, and then draws. After a click or a state set by hand, the window is drawn again
 * before its new texts are read.
 */
#include "android_views/runs_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "android/tests/fake_gradlew.h"
#include "devices/manager.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "test_support/fake_phone.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace android_views {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing record fails the caller's
// comparison instead of throwing.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Members are destroyed in reverse order of declaration, so the app is gone before the directory
// it worked in. The constructor's body runs after all of them are built, which is why it can use
// the app declared further down.
class RunBarTest : public ::testing::Test {
protected:
    // The program's icons and theme, so the bar is drawn as users see it.
    RunBarTest() {
        kit::use_builtin_icons();
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        // The bar follows the connected devices; without a phone of the test's
        // own no adb is found, so no server is started.
        app.set_global(devices::ManagerHooks{.find_sdk = [] { return devices::SdkPaths{}; }, .on_tracker_pause = {}});
    }
    qm_test::TempDir dir;
    runtime::TestApp app{{.background_threads = 2}};
    // The three lists grow in the order of the callbacks. GoogleTest builds a new fixture for each
    // test, so they start empty and their sizes count from the start of the test.
    std::vector<std::string> terminals;
    std::vector<android_run::SendToChat> chats;
    std::vector<std::string> started;

    // The callbacks capture the fixture, so a bar must not call them after the fixture is gone.
    runtime::Entity<RunBar> make(std::vector<fs::path> folders) {
        auto bar = make_run_bar(
            app, std::move(folders), std::nullopt,
            [this](const android_run::OpenTerminal& open, runtime::App&) { terminals.push_back(open.command); },
            [this](const android_run::SendToChat& send, runtime::App&) { chats.push_back(send); },
            [this](const std::string& id, runtime::App&) { started.push_back(id); });
        // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns the bar.
        EXPECT_TRUE(app.run_until([&] { return !bar.read(app).looking; }));
        return bar;
    }
    // Replaces the function that supplies the environment, so call it before the first build. The
    // test of the pickers starts no build and does without it.
    void use_fixed_environment(const runtime::Entity<RunBar>& bar) {
        bar.read(app).run->update(app, [](android_run::AndroidRun& r) {
            r.environment = [] { return platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}}; };
        });
    }
    // Also true before a run has begun, so it only tells something after the click that starts
    // one. It does not tell success from failure; the status text does.
    bool settled(const runtime::Entity<RunBar>& bar) {
        return !android_run::is_busy(bar.read(app).run->read(app).state);
    }
};

// Walks one bar through idle, busy, stopped, built and failed, in that order; the counts near the
// end rely on the earlier steps.
TEST_F(RunBarTest, TheFirstAndroidFolderIsRunAndOthersSayThereIsNone) {
    dir.write("plain/readme.md", "not android");
    {
        // The inner scope ends this bar and its window before the second pair is made.
        const auto bar = make({dir.path() / "plain"});
        gui::testing::TestWindow window(app, bar, {480, 120});
        window.draw();
        EXPECT_EQ(window.text("android-none"), "No folder of this workspace holds an Android project.");
        EXPECT_FALSE(window.exists("android-build-apk"));
    }
    dir.write("shop/gradlew", android_run::fakes::fake_gradlew, 0755);
    dir.write("shop/settings.gradle.kts", "include(\":app\")\n");
    dir.write("shop/app/build.gradle.kts", "plugins { id(\"com.android.application\") }\n");
    // The plain folder comes first, so finding the project shows that a folder without one is
    // passed over.
    const auto bar = make({dir.path() / "plain", dir.path() / "shop"});
    use_fixed_environment(bar);
    gui::testing::TestWindow window(app, bar, {480, 120});
    window.draw();
    EXPECT_EQ(window.text("android-status"), "Ready to run");
    EXPECT_EQ(window.text("android-variant"), "debug");
    EXPECT_FALSE(window.exists("android-module")) << "one module needs no picker";
    EXPECT_FALSE(window.enabled("android-log")) << "no build log yet";
    EXPECT_FALSE(window.exists("android-stop"));

    // Clicks run the test app until idle, which waits for a build to end,
    // so the busy look is drawn from the state itself.
    bar.read(app).run->update(app, [](android_run::AndroidRun& r, runtime::Context<android_run::AndroidRun>& cx) {
        r.state = android_run::state::Building{};
        // Set three seconds back so that the status has a time to show; the expected "3s" holds
        // only if the draw follows promptly.
        r.phase_start = std::chrono::steady_clock::now() - std::chrono::seconds(3);
        cx.notify();
    });
    window.draw();
    EXPECT_EQ(window.text("android-status"), "Building\u2026 3s");
    EXPECT_TRUE(window.exists("android-loader")) << "a busy run shows the loader";
    EXPECT_FALSE(window.enabled("android-build-apk"));
    EXPECT_EQ(window.tooltip_of("android-stop"), "Stop the build");
    // No process stands behind the state set by hand, so this checks that Stop brings the bar back
    // to idle even then.
    window.click("android-stop");
    window.draw();
    EXPECT_EQ(window.text("android-status"), "Ready to run");
    EXPECT_FALSE(window.exists("android-stop"));
    EXPECT_FALSE(window.exists("android-loader"));

    window.click("android-build-apk");
    ASSERT_TRUE(app.run_until([&] { return settled(bar); }));
    window.draw();
    EXPECT_EQ(window.text("android-status"), "app-debug.apk built \u00b7 0s");
    EXPECT_EQ(window.tooltip_of("android-reveal-apk"), "Show the APK in its folder");
    EXPECT_TRUE(window.exists("android-copy-apk"));

    // With this word in the file the fake wrapper's next build fails, while the bar and the window
    // stay the same.
    dir.write("shop/mode", "fail");
    window.click("android-build-apk");
    ASSERT_TRUE(app.run_until([&] { return settled(bar); }));
    window.draw();
    EXPECT_EQ(window.text("android-status"), "The build failed; the build log says why.");
    // The failed bar, for a person to look at.
    if (const char* out = std::getenv("QM_SCREENSHOTS")) {
        window.screenshot().save(QString::fromStdString((fs::path(out) / "android-run-bar-failed.png").string()));
    }
    // Counted over the whole test: neither the stopped build nor the successful one opened a
    // terminal, so the single entry belongs to the failure.
    ASSERT_EQ(terminals.size(), 1u) << "a failed build opens its log";
    window.click("android-build-to-chat");
    app.run_until_idle();
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].label, "build log");
    // The log travels inside a Markdown code fence; the last check below wants the closing fence
    // at the very end, with no newline after it.
    EXPECT_TRUE(chats[0].text.starts_with("The Android build failed:\n```\n")) << chats[0].text;
    EXPECT_NE(chats[0].text.find("BUILD FAILED in 3s\n"), std::string::npos);
    EXPECT_TRUE(chats[0].text.ends_with("\n```"));
    window.click("android-log");
    ASSERT_EQ(terminals.size(), 2u);
    // The command prints the log from its first line and goes on following the file by name. The
    // "--" ends the options, so the path after it cannot be taken for one.
    EXPECT_TRUE(terminals[1].starts_with("tail -F -n +1 -- '")) << terminals[1];
    app.run_until_idle();
}

TEST_F(RunBarTest, TheModuleAndVariantPickersChooseAndOtherTakesATypedVariant) {
    dir.write("shop/gradlew", android_run::fakes::fake_gradlew, 0755);
    dir.write("shop/settings.gradle", "include ':app', ':wear'\n");
    // The script names only release, yet debug is listed too and comes first: entry 0 is debug,
    // entry 1 is release.
    dir.write("shop/app/build.gradle",
              "plugins { id 'com.android.application' }\nandroid { buildTypes { release { } } }\n");
    dir.write("shop/wear/build.gradle", "plugins { id 'com.android.application' }\n");
    const auto bar = make({dir.path() / "shop"});
    gui::testing::TestWindow window(app, bar, {640, 480});
    window.draw();
    EXPECT_EQ(window.text("android-module"), ":app");
    EXPECT_EQ(window.text("android-variant"), "debug");

    window.click("android-variant");
    window.draw();
    window.click("android-variant-1");
    window.draw();
    EXPECT_EQ(window.text("android-variant"), "release");
    window.click("android-module");
    window.draw();
    // Entry 1 is :wear, counted from 0 in the order of the settings file. Its script has no
    // release, so the variant chosen for :app does not carry over and debug is shown again.
    window.click("android-module-1");
    window.draw();
    EXPECT_EQ(window.text("android-module"), ":wear");
    EXPECT_EQ(window.text("android-variant"), "debug");

    // "Other…" takes a name Gradle knows the scripts do not list; a blank one
    // keeps the dialog open, one with a hyphen closes it unused.
    const auto& run = *bar.read(app).run;
    // Types a name into the "Other…" dialog and presses OK. A refused name leaves the dialog open,
    // and the caller must cancel it before the next call.
    const auto other = [&](std::string typed) {
        window.click("android-variant");
        window.draw();
        window.click("android-variant-other");
        window.draw();
        EXPECT_EQ(window.text("prompt-dialog-title"), "Build variant");
        window.click("prompt-field-input");
        window.type(typed);
        window.click("dialog-ok");
        window.draw();
    };
    other("   ");
    EXPECT_TRUE(window.exists("prompt-field"));
    window.click("dialog-cancel");
    window.draw();
    other("free-debug");
    EXPECT_FALSE(window.exists("prompt-field"));
    EXPECT_EQ(window.text("android-variant"), "debug");
    // The spaces around the name are dropped before it is used.
    other("  freeStagingDebug ");
    EXPECT_EQ(window.text("android-variant"), "freeStagingDebug");
    // A typed name is added at the end of the chosen module's list, here :wear at index 1. The
    // :app module keeps its two, debug and release.
    EXPECT_EQ(run.read(app).modules[1].variants.back().name, "freeStagingDebug");
    EXPECT_EQ(run.read(app).modules[0].variants.size(), 2u) << "only the chosen module learns it";
}

// The whole run against the fake phone through the real adb: the fake
// wrapper builds, adb installs the APK and the launcher activity starts.
TEST_F(RunBarTest, RunBuildsForTheChosenPhoneInstallsAndStartsTheApp) {
    qm_test::AdbServer server;
    qm_test::FakePhone phone{{"--front", "com.example.shop"}};
    ASSERT_TRUE(phone.ready());
    // Replaces the fixture's hook that finds no adb. It has to be in place before the bar is made,
    // since the bar follows the devices.
    app.set_global(devices::ManagerHooks{
        .find_sdk = [] { return devices::SdkPaths{.sdk = {}, .adb = fs::path("/usr/bin/adb"), .emulator = {}}; },
        .on_tracker_pause = {}});
    dir.write("shop/gradlew", android_run::fakes::fake_gradlew, 0755);
    dir.write("shop/settings.gradle.kts", "include(\":app\")\n");
    dir.write("shop/app/build.gradle.kts", "plugins { id(\"com.android.application\") }\n");
    const auto bar = make({dir.path() / "shop"});
    use_fixed_environment(bar);
    gui::testing::TestWindow window(app, bar, {560, 420});
    window.draw();
    EXPECT_EQ(window.text("android-device"), "No device");
    EXPECT_FALSE(window.enabled("android-run")) << "no device is ready";
    const auto run = *bar.read(app).run;
    // The button is disabled without a device, so the run is started directly to reach the refusal
    // behind it.
    run.update(app, [](android_run::AndroidRun& r, runtime::Context<android_run::AndroidRun>& cx) { r.run(cx); });
    window.draw();
    EXPECT_EQ(window.text("android-status"), "Pick a device, or start an emulator, first.");

    // The bar follows the devices by itself: a phone plugged in now is offered.
    ASSERT_EQ(server.adb({"connect", phone.address()}).status, 0);
    auto manager = devices::DeviceManager::global(app);
    // The phone is known by its address, and it becomes the selected device without a click.
    ASSERT_TRUE(app.run_until([&] { return manager.read(app).selected == phone.address(); }, std::chrono::seconds(20)));
    window.draw();
    ASSERT_TRUE(window.enabled("android-run"));
    EXPECT_EQ(window.text("android-run"), "Run");
    window.click("android-run");
    // Build, install and start are one busy stretch. The wait ends on a failure too, so the status
    // check below is what proves the start.
    ASSERT_TRUE(app.run_until([&] { return !android_run::is_busy(run.read(app).state); }, std::chrono::seconds(60)));
    window.draw();
    EXPECT_TRUE(window.text("android-status").starts_with("com.example.shop is running"))
        << window.text("android-status");
    EXPECT_EQ(window.text("android-run"), "Run again");
    EXPECT_EQ(window.tooltip_of("android-stop"), "Stop the app");
    EXPECT_EQ(started, std::vector<std::string>{"com.example.shop"}) << "the device log is told the app";
    // One argument per line. The task joins module and variant: ":app" and "debug" give
    // ":app:assembleDebug".
    EXPECT_EQ(read_file(dir.path() / "shop/argv.txt"), ":app:assembleDebug\n--console=plain\n");
    EXPECT_NE(read_file(dir.path() / "shop/env.txt").find("ANDROID_SERIAL=" + phone.address()), std::string::npos);
    const auto shell = phone.lines("shell");
    EXPECT_TRUE(std::ranges::any_of(shell, [](const std::string& line) {
        return line.starts_with("am start -W") && line.ends_with("-n com.example.shop/.MainActivity");
    }));
    const std::string log = read_file(run.read(app).log->path());
    EXPECT_NE(log.find("Building :app (debug) for "), std::string::npos);
    // One search over adjoining lines also proves their order and that nothing was logged between
    // them.
    EXPECT_NE(log.find("Installing\u2026\nStarting com.example.shop\u2026\nStarted."), std::string::npos) << log;

    // Crashes of other apps, or without a process, leave the run running.
    auto crash = [&](std::optional<std::string> process) {
        run.update(app, [&](android_run::AndroidRun& r, runtime::Context<android_run::AndroidRun>& cx) {
            r.on_crash(process, "java.lang.IllegalStateException: boom", "the crash text", cx);
        });
        window.draw();
    };
    // This name begins with the app's own id, so comparing only the beginning would wrongly end
    // the run.
    crash("com.example.shopper");
    crash(std::nullopt);
    EXPECT_TRUE(std::holds_alternative<android_run::state::Running>(run.read(app).state));
    // A colon after the id marks another process of the same app, so this crash does count.
    crash("com.example.shop:sync");
    EXPECT_EQ(window.text("android-status"), "com.example.shop crashed: java.lang.IllegalStateException: boom");
    window.click("android-crash-to-chat");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].label, "crash");
    EXPECT_EQ(chats[0].text, "the crash text");
    ASSERT_TRUE(window.enabled("android-run")) << "a crashed run can run again at once";
    window.click("android-run");
    ASSERT_TRUE(app.run_until([&] { return !android_run::is_busy(run.read(app).state); }, std::chrono::seconds(60)));
    window.draw();
    window.click("android-stop");
    app.run_until_idle();
    EXPECT_EQ(window.text("android-status"), "Ready to run");
    EXPECT_EQ(std::ranges::count_if(phone.lines("shell"),
                                    [](const std::string& line) { return line == "am force-stop com.example.shop"; }),
              3)
        << "each start stops the app first, and Stop stops it once more";
    // Runs only when the variable is set, and the result of saving is not checked, so a picture
    // that cannot be written does not fail the test.
    if (const char* out = std::getenv("QM_SCREENSHOTS")) {
        window.screenshot().save(QString::fromStdString((fs::path(out) / "android-run-bar-stopped.png").string()));
    }
    // The app menu acts on the app the run started, without a build.
    phone.clear_record();
    phone.answer("pm clear com.example.shop", "Success\n");
    // adb 29 sends its uninstall as the package manager's own command.
    phone.answer("cmd package 'uninstall' 'com.example.shop'", "Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
    phone.answer("am start -a android.intent.action.VIEW -d 'shop://it'\\''s' com.example.shop",
                 "Starting: Intent { act=android.intent.action.VIEW }\nError: Activity not started, unable to resolve "
                 "Intent\n");
    // Needs the state to be Stopped on entry, because the wait ends as soon as it is anything
    // else. It returns the status text the action left.
    const auto act = [&](const char* entry) {
        window.click("android-app-menu");
        window.draw();
        window.click(entry);
        EXPECT_TRUE(
            app.run_until([&] { return !std::holds_alternative<android_run::state::Stopped>(run.read(app).state); },
                          std::chrono::seconds(20)));
        window.draw();
        const std::string status = window.text("android-status");
        run.update(app, [](android_run::AndroidRun& r, runtime::Context<android_run::AndroidRun>& cx) {
            // Puts the state back so that the next call has a change to wait for.
            r.state = android_run::state::Stopped{};
            cx.notify();
        });
        window.draw();
        return status;
    };
    EXPECT_EQ(act("android-app-stop"), "Stopped com.example.shop.");
    EXPECT_EQ(act("android-app-clear"), "Cleared the data of com.example.shop.");
    EXPECT_EQ(act("android-app-uninstall"), "Failure [DELETE_FAILED_INTERNAL_ERROR]")
        << "the device's answer, not the success note";
    window.click("android-app-menu");
    window.draw();
    window.click("android-app-link");
    window.draw();
    EXPECT_EQ(window.text("prompt-dialog-title"), "Open a link in the app");
    window.click("dialog-ok");
    window.draw();
    EXPECT_TRUE(window.exists("prompt-field")) << "an empty link keeps the dialog open";
    window.click("prompt-field-input");
    // The spaces must be dropped before the link is sent, since the answer prepared above is for
    // the link without them.
    window.type(" shop://it's ");
    window.click("dialog-ok");
    ASSERT_TRUE(app.run_until([&] { return std::holds_alternative<android_run::state::Failed>(run.read(app).state); },
                              std::chrono::seconds(20)));
    window.draw();
    // Only the "Error:" line of the device's answer is quoted; the "Starting:" line before it is
    // left out.
    EXPECT_EQ(window.text("android-status"),
              "Nothing on the device opens that link (Error: Activity not started, unable to resolve Intent)");
    const auto asked = phone.lines("shell");
    // The record was cleared before the menu was used, so this stop comes from the menu and not
    // from the earlier runs.
    EXPECT_NE(std::ranges::find(asked, "am force-stop com.example.shop"), asked.end());
    EXPECT_NE(std::ranges::find(asked, "pm clear com.example.shop"), asked.end());
    EXPECT_NE(std::ranges::find(asked, "cmd package 'uninstall' 'com.example.shop'"), asked.end());
    // The phone and the adb server end with this function while the app lives on in the fixture,
    // so tracking is stopped first.
    manager.update(app, [](devices::DeviceManager& m) { m.stop_tracking(); });
}

}  // namespace
}  // namespace android_views
