#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "env/login_env.h"
#include "temp_dir.h"
#include "test_support/environment.h"

namespace {

namespace fs = std::filesystem;
using env_test::TempDir;

// Whether the process is gone (or only waits to be reaped) within `limit`.
bool ends_within(int pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::ifstream stat(fmt::format("/proc/{}/stat", pid));
        std::string line;
        std::getline(stat, line);
        if (!stat || line.find(") Z ") != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

platform::EnvironmentMap base_environment() {
    return {{"PATH", "/usr/bin:/bin"}, {"QM_BASE", "from the program"}, {"QM_MULTI", "two\nlines"}};
}

// A fake login shell: it checks the arguments it is given, then runs the
// command it was handed like a real one would, with noise around it.
constexpr const char* noisy_shell = R"(#!/bin/sh
[ "$1" = -l ] && [ "$2" = -i ] && [ "$3" = -c ] || exit 9
echo "Welcome to the fake shell"
printf 'no line break before the marker '
export QM_FROM_PROFILE="set by the profile"
/bin/sh -c "$4"
echo "goodbye"
)";

TEST(LoginShellEnv, the_environment_between_the_markers_is_taken_despite_noise) {
    TempDir dir;
    fs::path shell = dir.write("noisy-sh", noisy_shell, 0755);
    auto env = env::read_login_shell_env({.shell = shell, .environment = base_environment()});
    ASSERT_TRUE(env) << env.error().with_causes();
    EXPECT_EQ(env->at("QM_FROM_PROFILE"), "set by the profile");
    EXPECT_EQ(env->at("QM_BASE"), "from the program");
    EXPECT_EQ(env->at("QM_MULTI"), "two\nlines");
    EXPECT_EQ(env->at("PATH"), "/usr/bin:/bin");
    // What describes only the capturing shell is left out.
    for (auto name : {"SHLVL", "_", "PWD", "OLDPWD"}) EXPECT_EQ(env->count(name), 0u) << name;
}

TEST(LoginShellEnv, a_shell_that_hangs_is_killed_with_its_group) {
    TempDir dir;
    fs::path pid_file = dir.path() / "pid";
    fs::path shell = dir.write("hanging-sh",
                               fmt::format(R"(#!/bin/sh
trap '' TERM
sleep 1000 &
echo $! > {}
printf '__QUILLMARCH_ENV_BEGIN_ but never the rest'
wait
)",
                                           pid_file.string()),
                               0755);
    auto env = env::read_login_shell_env(
        {.shell = shell, .environment = base_environment(), .time_limit = std::chrono::milliseconds(300)});
    ASSERT_FALSE(env);
    EXPECT_TRUE(env.error().is(env::EnvErrorKind::Timeout));
    EXPECT_EQ(env.error().message(),
              fmt::format("The login shell {} did not print its environment within 300 ms.", shell.string()));

    int pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    // Killed with its group before the capture answered; the wait only guards against a hang.
    const bool gone = ends_within(pid, std::chrono::minutes(1));
    EXPECT_TRUE(gone) << "the shell's background job survived";
}

// A login shell that writes its pid to `pid_file` and then waits for good.
fs::path slow_shell(TempDir& dir, const fs::path& pid_file) {
    return dir.write("slow-sh",
                     fmt::format("#!/bin/sh\necho $$ > {}.part && mv {}.part {}\nexec sleep 1000\n", pid_file.string(),
                                 pid_file.string(), pid_file.string()),
                     0755);
}

// The shell whose pid `pid_file` holds has ended with the program.
void expect_gone_with_the_program(const fs::path& pid_file) {
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    const bool gone = ends_within(pid, std::chrono::minutes(1));
    EXPECT_TRUE(gone) << "the login shell outlived the program";
    if (!gone) ::kill(pid, SIGKILL);
}

TEST(LoginShellEnv, a_capture_still_running_when_the_program_ends_is_killed_with_it) {
    TempDir dir;
    fs::path pid_file = dir.path() / "pid";
    const fs::path shell = slow_shell(dir, pid_file);
    EXPECT_EXIT(
        {
            std::thread([&] {
                // No time limit that a busy machine could reach: the program ends first.
                (void)env::read_login_shell_env(
                    {.shell = shell, .environment = base_environment(), .time_limit = std::chrono::hours(1)});
            }).detach();
            // The program ends once the capture is registered to be killed
            // with it and the shell has started its long wait.
            while (env::running_capture_group() == 0 || !fs::exists(pid_file))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    // SIGKILL was sent before the program ended; the wait only guards against a hang.
    expect_gone_with_the_program(pid_file);
}

// The program's own capture runs on a detached thread: at exit the shell is
// killed and the thread is waited for before the statics it uses are
// destroyed, and what queued behind it is not started.
TEST(LoginShellEnv, the_programs_capture_ends_before_the_program_does) {
    TempDir dir;
    fs::path pid_file = dir.path() / "pid";
    fs::path started = dir.path() / "started";
    const fs::path shell = slow_shell(dir, pid_file);
    EXPECT_EXIT(
        {
            ::setenv("SHELL", shell.c_str(), 1);
            env::start_env_capture();
            env::when_login_env_taken([&] { std::ofstream(started) << "ran"; });
            while (env::running_capture_group() == 0 || !fs::exists(pid_file))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
    EXPECT_FALSE(fs::exists(started)) << "a start queued behind the capture ran as the program ended";
    expect_gone_with_the_program(pid_file);
}

TEST(LoginShellEnv, failures_say_what_went_wrong) {
    TempDir dir;
    struct Case {
        const char* name;
        fs::path shell;
        env::EnvErrorKind kind;
        std::string message;
    };
    fs::path failing = dir.write("failing-sh", "#!/bin/sh\necho 'broken profile' >&2\nexit 3\n", 0755);
    fs::path cut = dir.write("cut-sh", "#!/bin/sh\n/bin/sh -c \"$4\" | head -c 20\n", 0755);
    std::vector<Case> cases = {
        {"exits at once", failing, env::EnvErrorKind::ShellFailed,
         fmt::format("The login shell {} ended with exit code 3 before it printed its environment.", failing.string())},
        {"output cut short", cut, env::EnvErrorKind::ShellFailed,
         fmt::format("The login shell {} ended with exit code 0 before it printed its environment.", cut.string())},
    };
    for (const auto& c : cases) {
        auto env = env::read_login_shell_env({.shell = c.shell, .environment = base_environment()});
        ASSERT_FALSE(env) << c.name;
        EXPECT_TRUE(env.error().is(c.kind)) << c.name;
        EXPECT_EQ(env.error().with_causes(), c.message) << c.name;
    }
    auto missing = env::read_login_shell_env({.shell = dir.path() / "no-shell", .environment = base_environment()});
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().with_causes(),
        fmt::format("running the login shell {0}: The program {0} could not be started: No such file or directory.",
                    (dir.path() / "no-shell").string()));
}

TEST(LoginShellEnv, a_real_posix_shell_prints_its_environment) {
    TempDir home;
    auto environment = base_environment();
    environment["HOME"] = home.path().string();
    for (const char* shell : {"/bin/sh", "/bin/bash"}) {
        if (::access(shell, X_OK) != 0) continue;
        auto env = env::read_login_shell_env({.shell = shell, .environment = environment});
        ASSERT_TRUE(env) << shell << ": " << env.error().with_causes();
        EXPECT_EQ(env->at("QM_MULTI"), "two\nlines") << shell;
        EXPECT_EQ(env->at("HOME"), home.path().string()) << shell;
    }
}

TEST(LoginShellEnv, login_shell_falls_back_to_bin_sh) {
    TempDir dir;
    fs::path shell = dir.write("my-shell", "#!/bin/sh\n", 0755);
    EXPECT_EQ(env::login_shell({{"SHELL", shell.string()}}), shell);
    fs::path fallback = env::login_shell({{"SHELL", "relative-shell"}});
    EXPECT_TRUE(fallback.is_absolute());
    EXPECT_NE(fallback, "relative-shell");
}

// The process-wide login environment is taken once per process, so all of
// its rules are checked in this one test.
TEST(LoginEnv, taken_once_without_agent_or_own_variables) {
    TempDir dir;
    fs::path runs = dir.path() / "runs";
    fs::path go = dir.path() / "go";
    // The profile answers once the test lets it.
    fs::path shell = dir.write("login-sh",
                               fmt::format(R"(#!/bin/sh
echo run >> {}
while [ ! -e {} ]; do sleep 0.02; done
export QM_FROM_PROFILE=yes
export CLAUDE_PID=4242
/bin/sh -c "$4"
)",
                                           runs.string(), go.string()),
                               0755);
    ::setenv("SHELL", shell.c_str(), 1);
    ::setenv("CLAUDECODE", "1", 1);
    ::setenv("CLAUDE_CODE_SESSION_ID", "abc", 1);
    ::setenv("QM_UNRELATED", "kept", 1);
    ::setenv("QM_OWN_SWITCH", "1", 1);

    qm_test::change_environment(env::agent_env_removals());
    EXPECT_EQ(::getenv("CLAUDECODE"), nullptr);
    EXPECT_EQ(::getenv("CLAUDE_CODE_SESSION_ID"), nullptr);
    EXPECT_STREQ(::getenv("QM_UNRELATED"), "kept");
    env::record_own_var("QM_OWN_SWITCH");
    env::start_env_capture();

    // While the shell has not answered, what is known is had without
    // waiting: the program's own variables, cleaned as the capture is.
    ASSERT_TRUE(env::login_env_pending());
    auto known = env::env_while_pending();
    ASSERT_TRUE(known);
    EXPECT_EQ(known->at("QM_UNRELATED"), "kept");
    for (auto name : {"CLAUDECODE", "CLAUDE_CODE_SESSION_ID", "QM_OWN_SWITCH", "QM_FROM_PROFILE"})
        EXPECT_FALSE(known->contains(name)) << name;
    EXPECT_EQ(env::get_var_known_so_far("QM_FROM_PROFILE"), std::nullopt);
    // A start queued meanwhile runs once the map is there, on the capture's thread.
    std::promise<std::optional<std::string>> queued;
    env::when_login_env_taken([&queued] {
        auto value = env::get_var("QM_FROM_PROFILE");
        queued.set_value(value ? std::optional<std::string>(*value) : std::nullopt);
    });
    std::ofstream(go).put('\n');

    // Lookups made while the shell still runs wait for the whole map.
    std::vector<std::jthread> readers;
    std::vector<std::optional<std::string>> seen(4);
    for (auto& slot : seen)
        readers.emplace_back([&slot] {
            auto value = env::get_var("QM_FROM_PROFILE");
            if (value) slot = std::string(*value);
        });
    readers.clear();
    for (auto& slot : seen) EXPECT_EQ(slot, "yes");
    EXPECT_EQ(queued.get_future().get(), "yes");
    EXPECT_FALSE(env::login_env_pending());
    EXPECT_FALSE(env::env_while_pending());
    EXPECT_EQ(env::get_var_known_so_far("QM_FROM_PROFILE"), "yes");
    bool at_once = false;
    env::when_login_env_taken([&at_once] { at_once = true; });
    EXPECT_TRUE(at_once) << "nothing pending: run on the calling thread";

    EXPECT_EQ(env::get_var("QM_UNRELATED"), "kept");
    for (auto name : {"CLAUDECODE", "CLAUDE_CODE_SESSION_ID", "CLAUDE_PID", "QM_OWN_SWITCH"})
        EXPECT_EQ(env::get_var(name), std::nullopt) << name;
    EXPECT_EQ(env::get_var("qm_unrelated"), std::nullopt) << "names are case-sensitive";

    // Changes to the program's own environment afterwards do not reach it.
    ::setenv("QM_LATER", "1", 1);
    ::unsetenv("QM_UNRELATED");
    EXPECT_EQ(env::get_var("QM_LATER"), std::nullopt);
    EXPECT_EQ(env::get_var("QM_UNRELATED"), "kept");
    EXPECT_EQ(&env::login_env(), &env::login_env());

    std::ifstream in(runs);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "run\n") << "the shell runs once";
}

}  // namespace
