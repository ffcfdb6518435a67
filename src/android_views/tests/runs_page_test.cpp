#include "android_views/runs_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "android/tests/fake_gradlew.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace android_views {
namespace {

namespace fs = std::filesystem;

class RunBarTest : public ::testing::Test {
protected:
    qm_test::TempDir dir;
    runtime::TestApp app{{.background_threads = 2}};
    std::vector<std::string> terminals;

    runtime::Entity<RunBar> make(std::vector<fs::path> folders) {
        auto bar = make_run_bar(app, std::move(folders), std::nullopt,
                                [this](const std::string& command, runtime::App&) { terminals.push_back(command); });
        EXPECT_TRUE(app.run_until([&] { return !bar.read(app).looking; }));
        return bar;
    }
    void use_fixed_environment(const runtime::Entity<RunBar>& bar) {
        bar.read(app).run->update(app, [](android_run::AndroidRun& r) {
            r.environment = [] { return platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}}; };
        });
    }
    bool settled(const runtime::Entity<RunBar>& bar) {
        return !android_run::is_busy(bar.read(app).run->read(app).state);
    }
};

TEST_F(RunBarTest, TheFirstAndroidFolderIsRunAndOthersSayThereIsNone) {
    dir.write("plain/readme.md", "not android");
    {
        const auto bar = make({dir.path() / "plain"});
        gui::testing::TestWindow window(app, bar, {480, 120});
        window.draw();
        EXPECT_EQ(window.text("android-none"), "No folder of this workspace holds an Android project.");
        EXPECT_FALSE(window.exists("android-build-apk"));
    }
    dir.write("shop/gradlew", android_run::fakes::fake_gradlew, 0755);
    dir.write("shop/settings.gradle.kts", "include(\":app\")\n");
    dir.write("shop/app/build.gradle.kts", "plugins { id(\"com.android.application\") }\n");
    const auto bar = make({dir.path() / "plain", dir.path() / "shop"});
    use_fixed_environment(bar);
    gui::testing::TestWindow window(app, bar, {480, 120});
    window.draw();
    EXPECT_EQ(window.text("android-status"), "Ready to run");
    EXPECT_EQ(window.text("android-choice"), ":app (debug)");
    EXPECT_FALSE(window.enabled("android-log")) << "no build log yet";
    EXPECT_FALSE(window.exists("android-stop"));

    // Clicks run the test app until idle, which waits for a build to end,
    // so the busy look is drawn from the state itself.
    bar.read(app).run->update(app, [](android_run::AndroidRun& r, runtime::Context<android_run::AndroidRun>& cx) {
        r.state = android_run::state::Building{};
        r.phase_start = std::chrono::steady_clock::now() - std::chrono::seconds(3);
        cx.notify();
    });
    window.draw();
    EXPECT_EQ(window.text("android-status"), "Building\u2026 3s");
    EXPECT_FALSE(window.enabled("android-build-apk"));
    EXPECT_EQ(window.tooltip_of("android-stop"), "Stop the build");
    window.click("android-stop");
    window.draw();
    EXPECT_EQ(window.text("android-status"), "Ready to run");
    EXPECT_FALSE(window.exists("android-stop"));

    window.click("android-build-apk");
    ASSERT_TRUE(app.run_until([&] { return settled(bar); }));
    window.draw();
    EXPECT_EQ(window.text("android-status"), "app-debug.apk built \u00b7 0s");

    dir.write("shop/mode", "fail");
    window.click("android-build-apk");
    ASSERT_TRUE(app.run_until([&] { return settled(bar); }));
    window.draw();
    EXPECT_EQ(window.text("android-status"), "The build failed; the build log says why.");
    // The failed bar, for a person to look at.
    if (const char* out = std::getenv("QM_SCREENSHOTS")) {
        window.screenshot().save(QString::fromStdString((fs::path(out) / "android-run-bar-failed.png").string()));
    }
    ASSERT_EQ(terminals.size(), 1u) << "a failed build opens its log";
    window.click("android-log");
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_TRUE(terminals[1].starts_with("tail -F -n +1 -- '")) << terminals[1];
    app.run_until_idle();
}

}  // namespace
}  // namespace android_views
