/*
 * Runs Gradle builds against a small shell script instead of the real wrapper, and checks the
 * build log file and the search for a JDK. The script saves its arguments, environment and process
 * id beside itself, and the tests read those files back to see what run_gradle passed on. Output
 * arrives line by line in a sink, while a BuildProcessSlot shared with the build lets another
 * thread stop it. Tests that stop a build or might hang run it through std::async and wait with a
 * time limit.
 */
#include "android/gradle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "android/tests/fake_gradlew.h"
#include "platform/pty.h"
#include "test_support/temp_dir.h"

namespace android_run {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects output under a lock, because some tests run the build on another thread. taken() hands
// out a copy, so a caller can look through it while lines still arrive.
class Lines final : public LineSink {
public:
    void line(std::string_view text) override {
        std::lock_guard lock(mutex);
        lines.emplace_back(text);
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A file that cannot be opened reads as an empty string, which lets a test poll for a file the
// script has yet to write.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. A process that has
// ended but was not yet reaped still counts as alive.
bool process_alive(int pid) { return ::kill(pid, 0) == 0; }

struct Project {
    qm_test::TempDir dir;
    // An empty behaviour writes no "mode" file, so the script falls through to its successful
    // build.
    explicit Project(mode_t mode = 0755, std::string_view behaviour = "") {
        dir.write("gradlew", fakes::fake_gradlew, mode);
        if (!behaviour.empty()) {
            dir.write("mode", behaviour);
        }
    }
    // The stale serial must not reach the script, while JAVA_HOME must survive as long as no JDK
    // is set. PATH is needed for the script to find dirname, cat and sleep.
    BuildRequest request(std::string serial = {}, std::string abis = {}) const {
        return {
            .project_folder = dir.path(),
            .task = ":app:assembleDebug",
            .device_serial = std::move(serial),
            .abi_list = std::move(abis),
            .environment = {{"PATH", "/usr/bin:/bin"}, {"ANDROID_SERIAL", "stale"}, {"JAVA_HOME", "/usr/lib/jvm/own"}},
            .jdk = std::nullopt};
    }
};

TEST(AndroidGradle, TaskNamesModuleAndVariant) {
    const android_project::AndroidModule app{.name = ":app", .dir = {}, .variants = {}, .min_sdk = {}};
    EXPECT_EQ(gradle_task(app, android_project::BuildVariant::from_name("debug")), ":app:assembleDebug");
    EXPECT_EQ(gradle_task(app, {.name = "freeStagingDebug", .flavors = {"free", "staging"}, .build_type = "debug"}),
              ":app:assembleFreeStagingDebug");
}

TEST(AndroidGradle, ArgumentsStayArgvAndOnlyAPlainAbiListIsPassed) {
    const std::pair<const char*, bool> cases[] = {
        {"arm64-v8a,armeabi-v7a", true}, {"x86_64", true},  {"", false},
        {"arm64-v8a x86", false},        {"x86;rm", false}, {"x86\"", false},
    };
    // A list with a space, a semicolon or a quote is left out whole instead of being cut down to
    // its valid part. The serial does not appear among the arguments; it travels in the
    // environment.
    Project project;
    for (const auto& [abis, passed] : cases) {
        const auto spec = wrapper_spec(project.request("emulator-5554", abis));
        EXPECT_EQ(spec.program, project.dir.path() / "gradlew");
        std::vector<std::string> expected = {":app:assembleDebug", "--console=plain"};
        if (passed) {
            expected.push_back(std::string("-Pandroid.injected.build.abi=") + abis);
        }
        EXPECT_EQ(spec.arguments, expected) << abis;
    }
}

struct BuildCase {
    const char* what;
    mode_t mode;
};

class AndroidGradleBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(AndroidGradleBuild, RunsTheWrapperAndReadsEveryLine) {
    Project project(GetParam().mode);
    auto request = project.request();
    // This folder is not created: the test only needs its path to show up as JAVA_HOME.
    request.jdk = project.dir.path() / "jbr";
    BuildProcessSlot slot;
    Lines lines;
    ASSERT_TRUE(run_gradle(request, slot, lines));

    EXPECT_EQ(read(project.dir.path() / "argv.txt"), ":app:assembleDebug\n--console=plain\n");
    // The script prints "unset" for a missing variable, so the empty value shows that
    // ANDROID_SERIAL was set to nothing, replacing "stale".
    EXPECT_EQ(read(project.dir.path() / "env.txt"),
              "ANDROID_SERIAL=\nJAVA_HOME=" + (project.dir.path() / "jbr").string() +
                  "\nPWD=" + project.dir.path().string() + "\n");
    const auto taken = lines.taken();
    // The first line comes from run_gradle itself, not from the script.
    EXPECT_EQ(taken.front(), "Using Android Studio's JDK (" + (project.dir.path() / "jbr").string() + ").");
    // Byte \377 is not valid UTF-8 and turns into U+FFFD, the carriage return is dropped, and the
    // last line arrives although no line feed ends it.
    EXPECT_THAT(taken, ElementsAre(::testing::_, "> Task :app:preBuild UP-TO-DATE", "bad \xEF\xBF\xBD byte",
                                   "BUILD SUCCESSFUL in 2s", "no line feed"));
}

// Test names may hold only letters, digits and underscores, so the readable text in `what` cannot
// serve as the name.
INSTANTIATE_TEST_SUITE_P(Modes, AndroidGradleBuild,
                         ::testing::Values(BuildCase{"executable", 0755}, BuildCase{"lost its execute bit", 0644}),
                         [](const auto& info) { return info.param.mode == 0755 ? "Executable" : "ThroughTheShell"; });

TEST(AndroidGradle, FailuresAreSentencesAndTheOutputSaysWhy) {
    {
        Project project(0755, "fail");
        BuildProcessSlot slot;
        Lines lines;
        const auto built = run_gradle(project.request("R58M"), slot, lines);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().message(), "The build failed; the build log says why.");
        // The script writes this line to its error stream, so finding it shows that both streams
        // reach the sink.
        EXPECT_THAT(lines.taken(), Contains("* What went wrong:"));
        EXPECT_THAT(read(project.dir.path() / "env.txt"),
                    HasSubstr("ANDROID_SERIAL=R58M\nJAVA_HOME=/usr/lib/jvm/own\n"));
    }
    qm_test::TempDir empty;
    BuildProcessSlot slot;
    Lines lines;
    // The temporary Project ends with this statement, so the request is pointed at a folder that
    // exists but has no gradlew.
    auto request = Project().request();
    request.project_folder = empty.path();
    const auto built = run_gradle(request, slot, lines);
    ASSERT_FALSE(built);
    EXPECT_THAT(built.error().message(), HasSubstr("Gradle did not start: there is no gradlew in"));
}

TEST(AndroidGradle, StoppingEndsTheWrapperGroupAndTheBuildReadsStopped) {
    // Stopped while the wrapper runs, which may be before the build has put
    // it in the slot, and stopped before the build even spawned it.
    for (const bool before_spawn : {false, true}) {
        SCOPED_TRACE(before_spawn ? "stopped before the spawn" : "stopped while running");
        Project project(0755, "sleep");
        BuildProcessSlot slot;
        Lines lines;
        if (before_spawn) {
            // The slot has to remember a stop that comes before any process exists, or the build
            // would start and sleep for 30 seconds.
            slot.stop();
        }
        // The task borrows project, slot and lines. They are declared earlier and so outlive the
        // future, whose destructor waits for the build to end.
        auto build = std::async(std::launch::async, [&] { return run_gradle(project.request(), slot, lines); });
        const auto pid_file = project.dir.path() / "pid";
        if (!before_spawn) {
            const auto give_up = std::chrono::steady_clock::now() + 60s;
            // Each pass waits up to 10 ms on the build itself, so the loop also ends when the
            // build finishes early.
            while (read(pid_file).empty() && build.wait_for(10ms) == std::future_status::timeout &&
                   std::chrono::steady_clock::now() < give_up) {
            }
            ASSERT_FALSE(read(pid_file).empty()) << "the wrapper never ran";
            slot.stop();
        }
        ASSERT_EQ(build.wait_for(60s), std::future_status::ready);
        // The process check below depends on this wait, since a process not yet reaped would still
        // answer signal 0.
        ASSERT_TRUE(platform::wait_for_background_ends(60s));
        const auto built = build.get();
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().message(), "Stopped.");
        // With the stop before the spawn the script may not have run at all, and then there is no
        // process to check.
        if (const auto pid = read(pid_file); !pid.empty()) {
            EXPECT_FALSE(process_alive(std::stoi(pid)));
        }
    }
}

// The script exits at once but leaves a sleeping child that inherited its output, so the end of
// the stream is 30 seconds away. The build has to give up reading after output_drain_limit and
// still count as successful.
TEST(AndroidGradle, AChildHoldingTheOutputCannotHangTheBuild) {
    Project project(0755, "linger");
    BuildProcessSlot slot;
    Lines lines;
    auto build = std::async(std::launch::async, [&] { return run_gradle(project.request(), slot, lines); });
    const auto finished = build.wait_for(output_drain_limit + 5s);
    const auto lingerer = read(project.dir.path() / "lingerer");
    // The child is killed before the assertion, because a failing assertion leaves the test and
    // the future's destructor would then wait for a build still held up by it.
    if (!lingerer.empty()) {
        ::kill(std::stoi(lingerer), SIGKILL);
    }
    ASSERT_EQ(finished, std::future_status::ready);
    EXPECT_TRUE(build.get());
    EXPECT_THAT(lines.taken(), Contains("BUILD SUCCESSFUL in 1s"));
}

TEST(AndroidBuildLog, LivesInAFolderOfOursAndFollowsNoLink) {
    qm_test::TempDir temp;
    const auto folder = BuildLog::own_folder(temp.path());
    ASSERT_TRUE(folder);
    EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);

    const auto victim = temp.write("victim.txt", "keep me");
    // A link placed where the log should go must make open() fail and leave the link's target as
    // it was.
    fs::create_symlink(victim, *folder / "planted.log");
    BuildLog planted(*folder / "planted.log");
    EXPECT_FALSE(planted.open());
    EXPECT_EQ(read(victim), "keep me");

    BuildLog log(*folder / "run.log");
    ASSERT_TRUE(log.open());
    log.line("first");
    log.flush();
    EXPECT_EQ(read(log.path()), "first\n");
    // Opening again without closing first starts the file afresh, so "first" is gone.
    ASSERT_TRUE(log.open());
    log.line("second");
    log.close();
    EXPECT_EQ(read(log.path()), "second\n") << "a new build empties the log";
    log.remove();
    EXPECT_FALSE(fs::exists(log.path()));

    qm_test::TempDir other;
    // The name has to match the one own_folder uses, or it would find nothing in its way and
    // succeed. A link is refused even though the user owns the folder it leads to.
    fs::create_directory_symlink(other.path(), other.path() / ("quillmarch-" + std::to_string(::getuid())));
    EXPECT_FALSE(BuildLog::own_folder(other.path())) << "a link";
    qm_test::TempDir open_root;
    const auto open_folder = open_root.mkdir("quillmarch-" + std::to_string(::getuid()));
    // Read access for the group is enough for a refusal; the permissions are not quietly
    // tightened.
    fs::permissions(open_folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(BuildLog::own_folder(open_root.path())) << "open to others";
}

TEST(AndroidBuildLog, FollowCommandQuotesThePathForTheShell) {
    // A single quote cannot be escaped inside single quotes, so O'Neil closes the quote, adds an
    // escaped one and opens it again. With -F tail follows the name, and -n +1 starts at the first
    // line.
    EXPECT_EQ(follow_log_command("/tmp/O'Neil/b.log"), R"(tail -F -n +1 -- '/tmp/O'\''Neil/b.log')");
}

TEST(AndroidStudioJdk, HomeInstallFirstAndOldJreLayoutLast) {
    qm_test::TempDir home;
    const auto candidates = studio_jdk_candidates(home.path());
    EXPECT_EQ(candidates.front(), home.path() / "android-studio/jbr");
    EXPECT_EQ(candidates.back(), "/snap/android-studio/current/jre");
    EXPECT_FALSE(find_studio_jdk({home.path() / "android-studio/jbr"}));
    // This makes java a folder, so the first candidate fails and the search moves on to the older
    // jre layout beside it.
    home.mkdir("android-studio/jbr/bin/java");
    home.write("android-studio/jre/bin/java", "", 0755);
    EXPECT_EQ(find_studio_jdk(candidates), home.path() / "android-studio/jre") << "a folder named java is no JDK";
}

}  // namespace
}  // namespace android_run
