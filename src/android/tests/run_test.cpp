/*
 * Tests the object that keeps the chosen module and variant of an Android project and runs its
 * builds. The choice is restored from the settings store when the object is created and saved
 * after changes, so the tests let the app go idle and wait for the store's writer before they read
 * it back. Builds run a fake wrapper script and report through the object's state, the log file
 * and events that ask for a terminal. The last test covers the shortened log text by itself.
 */
#include "android/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "android/tests/fake_gradlew.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "test_support/temp_dir.h"

namespace android_run {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing file reads as an empty string, so tests can wait for a file by polling it.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

AndroidModule module_of(std::string name, std::vector<std::string> variants) {
    AndroidModule module{.name = std::move(name), .dir = {}, .variants = {}, .min_sdk = {}};
    for (auto& variant : variants) {
        // A variant made from a bare name is not split into flavours. The build type is therefore
        // set by hand below, so that freeDebug counts as a debug build; plain "debug" does not end
        // in a capital "Debug" and stays as it is.
        module.variants.push_back(BuildVariant::from_name(std::move(variant)));
        if (module.variants.back().name.ends_with("Debug")) {
            module.variants.back().build_type = "debug";
        }
    }
    return module;
}

TEST(AndroidChosen, ReadsTheObjectAndArrayFormsAndRefusesTheRest) {
    const Chosen app_qa{.module = ":app", .variants = {{":app", "qa"}}};
    struct Case {
        const char* text;
        std::optional<Chosen> expected;
    };
    // Both parts may be missing and then come back empty, and unknown keys are ignored. A repeated
    // key, text after the value or a value of the wrong type makes the whole choice invalid,
    // instead of keeping the half that could be read.
    const Case cases[] = {
        {R"({"module":":app","variants":{":app":"qa"}})", app_qa},
        {R"( [":app", {":app":"qa"}] )", app_qa},
        {R"({"module":":app"})", Chosen{.module = ":app", .variants = {}}},
        {R"({"variants":{":app":"qa"},"extra":1})", Chosen{.module = "", .variants = {{":app", "qa"}}}},
        {R"({"module":":app","module":":wear"})", std::nullopt},
        {R"({"module":":app"} x)", std::nullopt},
        {R"({"module":3})", std::nullopt},
        {R"({"variants":{":app":1}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_chosen(c.text), c.expected) << c.text;
    }
    // Writing uses the object form only, although reading takes the array form too.
    EXPECT_EQ(base::to_json_text(chosen_json(app_qa)), R"({"module":":app","variants":{":app":"qa"}})");
}

TEST(AndroidChosen, VariantRuleTakesTheWishThenDebugThenTheFirst) {
    const auto flavoured = module_of(":app", {"freeRelease", "freeDebug"});
    // A null pointer means that nothing was wished for. The debug variant is then preferred over
    // freeRelease, which comes first in the list.
    EXPECT_EQ(choose_variant(flavoured, nullptr), "freeDebug");
    const std::string wished = "freeRelease";
    EXPECT_EQ(choose_variant(flavoured, &wished), "freeRelease");
    // A wished variant that the module lacks is treated like no wish at all.
    const std::string gone = "paidDebug";
    EXPECT_EQ(choose_variant(flavoured, &gone), "freeDebug");
    EXPECT_EQ(choose_variant(module_of(":tv", {"release", "staging"}), nullptr), "release");
    // A module without variants gives an empty name, which callers have to expect.
    EXPECT_EQ(choose_variant(module_of(":x", {}), nullptr), "");
}

class AndroidRunTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the store goes before the app whose clock it
    // uses, and the folder with the database goes last.
    qm_test::TempDir data;
    runtime::TestApp app{{.background_threads = 2}};
    store::StoreHandle store =
        store::StoreHandle::open(data.path() / "q.db", {.clock = app.shared_clock(), .migrations = {}}).value();
    AndroidProject project{
        .root = data.path() / "shop",
        .modules = {module_of(":app", {"debug", "release"}), module_of(":wear", {"debug", "release"})}};

    // Takes the project as it is at the moment of the call, so a test has to change it beforehand.
    runtime::Entity<AndroidRun> make() { return AndroidRun::create(app, project, store); }
    // The choice is kept on the store's own writer thread.
    void stored_through() {
        // Two waits are needed: the app first has to run its queued work, then the store's writer
        // has to finish what it was given.
        app.run_until_idle();
        ASSERT_TRUE(store::finish_lane_writes(store, std::chrono::seconds(10)));
    }
};

TEST_F(AndroidRunTest, RestoresTheSavedChoiceAndSavesEveryChange) {
    {
        const auto fresh = make();
        const auto& run = fresh.read(app);
        EXPECT_EQ(run.selected_module, 0u);
        EXPECT_EQ(run.chosen_variants, (std::vector<std::string>{"debug", "debug"}));
        EXPECT_TRUE(std::holds_alternative<state::Stopped>(run.state));
        // The path of the log is settled before the file exists.
        EXPECT_FALSE(fs::exists(run.log->path())) << "no build yet";
    }
    // The saved text names a variant that the scripts lack and a module that is not there. The
    // variant qa is added to :wear, while :gone is ignored and disappears from the next save.
    ASSERT_TRUE(
        store::set_setting(store, choice_key(project.root),
                           base::parse_json(R"({"module":":wear","variants":{":wear":"qa",":gone":"x"}})").value()));
    const auto run = make();
    run.update(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) {
        EXPECT_EQ(r.selected_module, 1u);
        EXPECT_EQ(r.variant()->name, "qa") << "a saved variant the scripts lost comes back";
        EXPECT_EQ(r.variant()->build_type, "qa");
        r.select_module(cx, 0);
        r.select_variant(cx, "betaDebug");
    });
    stored_through();
    EXPECT_EQ(store::get_setting(store, choice_key(project.root)),
              R"({"module":":app","variants":{":app":"betaDebug",":wear":"qa"}})");
    run.update(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) {
        // :app now has debug, release and betaDebug, while :wear has debug, release and the
        // restored qa.
        EXPECT_EQ(r.modules[0].variants.size(), 3u) << "typed names join the selected module only";
        EXPECT_EQ(r.modules[1].variants.size(), 3u);
        r.select_variant(cx, "betaDebug");
        EXPECT_EQ(r.modules[0].variants.size(), 3u) << "the same name twice adds nothing";
        // Index 7 is past the end and leaves no module selected. The variant chosen next then has
        // nothing to apply to, so the module is saved as an empty name and the variants stay
        // unchanged.
        r.select_module(cx, 7);
        r.select_variant(cx, "release");
    });
    stored_through();
    EXPECT_EQ(store::get_setting(store, choice_key(project.root)),
              R"({"module":"","variants":{":app":"betaDebug",":wear":"qa"}})");
}

TEST_F(AndroidRunTest, RefreshKeepsTheChoiceWhereItStillApplies) {
    const auto run = make();
    int notified = 0;
    const auto observed = app.observe(run, [&] { ++notified; });
    run.update(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) {
        r.select_module(cx, 1);
        r.select_variant(cx, "release");
    });
    app.run_until_idle();
    // The counter is reset once the earlier changes have been delivered, so that it counts only
    // what the refresh causes.
    notified = 0;
    run.update(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.refresh_modules(cx, project.modules); });
    app.run_until_idle();
    EXPECT_EQ(notified, 0) << "the same modules";

    run.update(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) {
        // Neither chosen variant is in the new lists: :app now offers only freeDebug and :wear
        // only debug. The selection stays on :wear, which still exists.
        r.refresh_modules(cx, {module_of(":app", {"freeDebug"}), module_of(":wear", {"debug"})});
        EXPECT_EQ(r.selected_module, 1u);
        // Chosen variants the new scripts lack are kept as variants of their own name.
        EXPECT_EQ(r.chosen_variants, (std::vector<std::string>{"debug", "release"}));
        EXPECT_EQ(r.modules[1].variants.back(), BuildVariant::from_name("release"));
        // With :wear gone, index 1 would lie past the end of the new list, so the selection
        // returns to 0.
        r.refresh_modules(cx, {module_of(":phone", {"debug"})});
        EXPECT_EQ(r.selected_module, 0u) << "the selected module is gone";
    });
    app.run_until_idle();
    EXPECT_GT(notified, 0);
}

// Adds a project folder with the fake wrapper and records each request for a terminal. Its members
// are destroyed before those of the base class, so the run ends while the app and the store still
// exist.
class AndroidRunBuild : public AndroidRunTest {
protected:
    std::vector<OpenTerminal> terminals;
    runtime::Entity<AndroidRun> run;
    runtime::Subscription subscription;

    void SetUp() override {
        fs::create_directories(project.root);
        // The temporary stream is closed at the end of the statement, so the whole script is on
        // disk before a build starts it.
        std::ofstream(project.root / "gradlew") << fakes::fake_gradlew;
        fs::permissions(project.root / "gradlew", fs::perms::owner_all);
        // The APK is looked up below the module's folder, which module_of leaves empty; it has to
        // be set before make() copies the project.
        project.modules[0].dir = project.root / "app";
        run = make();
        run.update(app, [](AndroidRun& r) {
            // A fixed environment keeps variables such as JAVA_HOME on the test machine out of the
            // build.
            r.environment = [] { return platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}}; };
        });
        subscription = app.subscribe<OpenTerminal>(run, [this](const OpenTerminal& e) { terminals.push_back(e); });
    }
    void build() {
        run.update(app, [](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.build_apk(cx); });
    }
    // True after a success, a failure or a stop alike, so a test still has to check which of them
    // it got.
    bool settled() { return !is_busy(run.read(app).state); }
};

TEST_F(AndroidRunBuild, BuildsTheApkAndSaysWhereItIs) {
    build();
    ASSERT_TRUE(app.run_until([&] { return settled(); }));
    const auto log_path = run.read(app).log->path();
    // The pointer leads into the state of the run and must not be used after the next build
    // changes that state.
    const auto* built = std::get_if<state::Built>(&run.read(app).state);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->apk, project.root / "app/build/outputs/apk/debug/app-debug.apk");
    const auto log = read(log_path);
    // The run adds its own first and last line around Gradle's output, so the log can be
    // understood without the window.
    EXPECT_TRUE(log.starts_with("Building the APK of :app (debug)\u2026\n")) << log;
    EXPECT_TRUE(
        log.ends_with("Built " + (project.root / "app/build/outputs/apk/debug/app-debug.apk").string() + ".\n"));
    EXPECT_TRUE(terminals.empty());
    EXPECT_EQ(read(project.root / "argv.txt"), ":app:assembleDebug\n--console=plain\n");

    // The script reads this file on each start, so the same project now fails. The earlier APK is
    // still on disk and must not turn the failure into a success.
    std::ofstream(project.root / "mode") << "fail";
    build();
    ASSERT_TRUE(app.run_until([&] { return settled(); }));
    EXPECT_EQ(failure_message(run.read(app).state), "The build failed; the build log says why.");
    const auto failed_log = read(log_path);
    EXPECT_EQ(failed_log.find("Built "), std::string::npos) << "the second build emptied the log";
    EXPECT_TRUE(failed_log.ends_with("The build failed; the build log says why.\n"));
    // The successful build opened no terminal; the failed one asks for a single terminal that
    // follows the log.
    ASSERT_EQ(terminals.size(), 1u);
    EXPECT_EQ(terminals[0].command, follow_log_command(log_path));
    EXPECT_FALSE(terminals[0].focus) << "the log opened by itself leaves the keyboard where the user is";
    run.update(app, [](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.show_build_log(cx); });
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_TRUE(terminals[1].focus) << "asked for, it takes the keyboard";
}

TEST_F(AndroidRunBuild, StopEndsASleepingBuildAndReleaseDeletesTheLog) {
    std::ofstream(project.root / "mode") << "sleep";
    build();
    build();  // busy: ignored
    const auto pid_file = project.root / "pid";
    ASSERT_TRUE(app.run_until([&] { return !read(pid_file).empty(); }));
    const int pid = std::stoi(read(pid_file));
    const auto log_path = run.read(app).log->path();
    // The wrapper's first line reaches the log through the reader thread; a
    // stop before it is read would put "Stopped." first on a loaded machine.
    ASSERT_TRUE(app.run_until([&] { return read(log_path).ends_with("> Task :app:preBuild UP-TO-DATE\n"); }));
    // Both checks after this call come before the app runs again, so stop() itself has to write
    // the line and leave the busy state.
    run.update(app, [](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.stop(cx); });
    EXPECT_TRUE(read(log_path).ends_with("Stopped.\n"));
    EXPECT_TRUE(settled());
    // The process ends a little later than the state. The script would sleep for 30 seconds, so an
    // end within 5 can only come from the stop.
    ASSERT_TRUE(app.run_until([&] { return ::kill(pid, 0) != 0; }, 5s)) << "the wrapper is gone";
    app.run_until_idle();
    // By now the ended build has reported back as well, and its result must not add a second line
    // to the log.
    EXPECT_TRUE(read(log_path).ends_with("> Task :app:preBuild UP-TO-DATE\nStopped.\n")) << "one Stopped., no failure";

    // The log is deleted when the last hold on the run is given up, which is why both handles are
    // cleared before the app goes idle.
    subscription = {};
    run = {};
    app.run_until_idle();
    EXPECT_FALSE(fs::exists(log_path));
}

TEST(AndroidBuildLogTail, KeepsTheLast150LinesWithoutTheirEndsAndReplacesBadBytes) {
    qm_test::TempDir dir;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\r\n";
    text += "bad \xff end\n";
    const auto log = dir.write("build.log", text);
    const std::string tail = build_log_tail(log);
    EXPECT_TRUE(tail.starts_with("line 51\nline 52\n")) << tail.substr(0, 40);
    EXPECT_TRUE(tail.ends_with("line 199\nbad \uFFFD end"));
    // 150 lines have 149 breaks between them, because the one at the very end is removed.
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 149);
    EXPECT_EQ(build_log_tail(dir.write("short.log", "one\ntwo")), "one\ntwo");
    // A log that does not exist gives an empty text and not an error.
    EXPECT_EQ(build_log_tail(dir.path() / "missing.log"), "");
}

}  // namespace
}  // namespace android_run
