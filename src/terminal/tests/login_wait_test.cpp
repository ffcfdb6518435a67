// A terminal opened before the login shell has given its environment. The
// login environment is taken once a process, so this program holds one test.

#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

#include "env/login_env.h"
#include "env/shells.h"
#include "terminal_fixture.h"
#include "test_support/environment.h"
#include "test_support/temp_dir.h"

namespace {

constexpr std::string_view note = "The login shell has not given its environment yet";

TEST(TerminalBeforeTheLoginShell, opens_at_once_with_what_is_known_says_so_and_the_next_gets_the_login_one) {
    qm_test::TempDir dir;
    const auto go = dir.path() / "go";
    const auto shell = dir.path() / "login-sh";
    // A login shell whose profile answers once the test lets it.
    std::ofstream(shell) << fmt::format(
        "#!/bin/sh\nwhile [ ! -e {} ]; do sleep 0.02; done\nexport QM_FROM_PROFILE=yes\n/bin/sh -c \"$4\"\n",
        go.string());
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    qm_test::set_env_var("SHELL", shell.string());
    qm_test::remove_env_var("QM_FROM_PROFILE");
    env::start_env_capture();
    ASSERT_TRUE(env::login_env_pending());

    terminal_test::Harness h;
    // The shell is chosen by what is known, as the window would choose it.
    EXPECT_EQ(env::default_shell().program, shell);
    auto open = [&] {
        auto started = terminal::Terminal::spawn({.program = "/bin/sh",
                                                  .arguments = {"-c", "echo \"profile:[$QM_FROM_PROFILE]\"; exec cat"},
                                                  .cwd = h.folder.path(),
                                                  .extra_env = {}});
        EXPECT_TRUE(started) << started.error().with_causes();
        return h.app.new_entity<terminal::Terminal>([&](runtime::Context<terminal::Terminal>& cx) {
            return terminal::Terminal::make(std::move(*started), cx);
        });
    };
    auto early = open();
    EXPECT_TRUE(env::login_env_pending()) << "the open did not wait for the login shell";
    ASSERT_TRUE(h.wait_for([&] { return h.has_row(early, "profile:[]"); })) << h.screen(early);
    EXPECT_TRUE(h.screen(early).starts_with(note)) << h.screen(early);

    std::atomic<bool> taken = false;
    env::when_login_env_taken([&taken] { taken = true; });
    std::ofstream(go).put('\n');
    ASSERT_TRUE(h.wait_for([&] { return taken.load(); }, std::chrono::seconds(20)));
    auto later = open();
    ASSERT_TRUE(h.wait_for([&] { return h.has_row(later, "profile:[yes]"); })) << h.screen(later);
    EXPECT_EQ(h.screen(later).find(note), std::string::npos) << h.screen(later);
}

}  // namespace
