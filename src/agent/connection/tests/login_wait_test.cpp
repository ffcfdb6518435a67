// An agent asked for before the login shell has given its environment. The
// login environment is taken once a process, so this program holds one test.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "agent/connection/connection.h"
#include "agent/connection/launch.h"
#include "env/login_env.h"
#include "runtime/test_app.h"
#include "test_support/environment.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace agent;

void write_program(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

TEST(AgentBeforeTheLoginShell, starts_once_the_login_shell_answers_and_holds_no_worker_meanwhile) {
    qm_test::TempDir dir;
    const fs::path go = dir.path() / "go";
    const fs::path marked = dir.path() / "started";
    const fs::path shell = dir.path() / "login-sh";
    // A login shell whose profile answers once the test lets it.
    write_program(shell,
                  fmt::format("#!/bin/sh\nwhile [ ! -e {} ]; do sleep 0.02; done\n/bin/sh -c \"$4\"\n", go.string()));
    // An agent that marks its start and ends without a handshake.
    const std::string program = (dir.path() / "agent").string();
    write_program(program, fmt::format("#!/bin/sh\n: > {}\n", marked.string()));
    qm_test::set_env_var("SHELL", shell.string());
    env::start_env_capture();
    ASSERT_TRUE(env::login_env_pending());

    SupportedAgent row;
    row.id = "waiting";
    row.name = "The waiting agent";
    row.command = program;
    row.launch = CliLaunch{program, {}};
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 1});
    // The surroundings every agent start takes: the login environment.
    auto connection = AgentConnection::new_standalone(app, row, dir.path(), {}, default_launch_environment());
    app.run_until_idle();

    // The one shared worker stays free while the start waits.
    runtime::Task<int> job = app.background().spawn([] { return 7; });
    EXPECT_EQ(app.block_on(job, std::chrono::seconds(30)), 7);
    EXPECT_FALSE(fs::exists(marked)) << "the agent started before the login shell answered";

    std::ofstream(go).put('\n');
    auto wait_start = [](runtime::SharedTask<StartOutcome> s) -> runtime::Task<StartOutcome> {
        StartOutcome outcome = co_await s;
        co_return outcome;
    };
    runtime::Task<StartOutcome> start = wait_start(connection->start());
    ASSERT_TRUE(app.block_on(start, std::chrono::seconds(60))) << "the start never came";
    EXPECT_TRUE(fs::exists(marked));
}

}  // namespace
