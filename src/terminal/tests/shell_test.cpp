#include <signal.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "remote/drives.h"
#include "terminal/workspace_terminals.h"
#include "terminal_fixture.h"
#include "test_support/ssh_server.h"

namespace {

using terminal::Terminal;
using terminal::WorkspaceTerminals;
using terminal_test::Harness;

class RealShell : public testing::TestWithParam<std::string> {};

// One shell through everything a workspace's terminal list does with it.
TEST_P(RealShell, runs_commands_resizes_ends_and_takes_named_runs) {
    const std::filesystem::path program = "/usr/bin/" + GetParam();
    if (!platform::is_executable_file(program)) GTEST_SKIP() << program << " is not installed";
    Harness h;
    auto list = h.app.new_entity<WorkspaceTerminals>([&] {
        WorkspaceTerminals l;
        l.folder = h.folder.path();
        l.shell = [program] { return terminal::ChosenShell{program, {}}; };
        l.base_env = h.env;
        return l;
    });
    auto first = list.update(
        h.app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) { return l.new_terminal({}, cx); });
    ASSERT_TRUE(first);
    auto t = *first;
    const std::string folder = std::filesystem::canonical(h.folder.path()).string();

    // Typed once the prompt has gone quiet.
    t.update(h.app, [](Terminal& term, runtime::Context<Terminal>& cx) { term.type_command("pwd", cx); });
    EXPECT_TRUE(h.wait_for([&] { return h.has_row(t, folder); })) << h.screen(t);

    t.update(h.app, [](Terminal& term) { term.resize(100, 30, 8, 16); });
    t.read(h.app).run_line("stty size");
    // On a busy machine the line can arrive before the terminal echoes it,
    // so the answer may follow the prompt on its row.
    EXPECT_TRUE(h.wait_for([&] { return h.has_row(t, "30 100") || h.has_row(t, "$ 30 100"); })) << h.screen(t);

    // A failure stays in the list with the closing line on a line of its own,
    // even when the program left the cursor mid-line.
    t.read(h.app).run_line("printf partial; exit 3");
    EXPECT_TRUE(h.wait_for([&] { return t.read(h.app).exited; })) << h.screen(t);
    EXPECT_EQ(t.read(h.app).exit_code, 3);
    EXPECT_TRUE(h.wait_for([&] { return h.has_row(t, "\u2500\u2500 Ended with code 3 \u2500\u2500"); })) << h.screen(t);
    EXPECT_EQ(h.dim_marks(t, "\u2500\u2500 Ended with code 3 \u2500\u2500"), std::string(23, 'd'));
    EXPECT_EQ(list.read(h.app).terminals.size(), 1u);

    // Leaving with 0 removes it.
    auto second = list.update(
        h.app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) { return l.new_terminal({}, cx); });
    ASSERT_TRUE(second);
    EXPECT_EQ(list.read(h.app).active, 1u);
    second->update(h.app, [](Terminal& term, runtime::Context<Terminal>& cx) { term.type_command("exit 0", cx); });
    EXPECT_TRUE(h.wait_for([&] { return list.read(h.app).terminals.size() == 1; }));
    second.reset();

    // A named run reuses its terminal: Ctrl+C ends the sleep, the new line follows.
    auto named = list.update(h.app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) {
        return l.run_named("job", "sleep 100", std::nullopt, cx);
    });
    ASSERT_TRUE(named);
    EXPECT_TRUE(h.wait_for([&] { return h.screen(*named).find("sleep 100") != std::string::npos; }));
    h.wait_for([] { return false; }, std::chrono::milliseconds(300));
    auto again = list.update(h.app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) {
        return l.run_named("job", "echo after-interrupt", std::nullopt, cx);
    });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->entity_id(), named->entity_id());
    EXPECT_TRUE(h.wait_for([&] { return h.has_row(*named, "after-interrupt"); })) << h.screen(*named);
    EXPECT_EQ(list.read(h.app).terminals.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Shells, RealShell, testing::Values("bash", "zsh", "fish", "dash"),
                         [](const auto& info) { return info.param; });

TEST(RealShellStart, a_missing_shell_is_the_lists_error_and_the_next_start_clears_it) {
    Harness h;
    auto list = h.app.new_entity<WorkspaceTerminals>([&] {
        WorkspaceTerminals l;
        l.folder = h.folder.path();
        // A shell named sh has nothing to fall back to.
        l.shell = [] { return terminal::ChosenShell{"/no/such/sh", {}}; };
        l.base_env = h.env;
        return l;
    });
    auto none = list.update(
        h.app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) { return l.new_terminal({}, cx); });
    EXPECT_FALSE(none);
    ASSERT_TRUE(list.read(h.app).error);
    EXPECT_TRUE(list.read(h.app).error->starts_with("Could not start a shell: ")) << *list.read(h.app).error;
    auto ok = list.update(h.app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) {
        l.shell = [] { return terminal::ChosenShell{"/bin/sh", {}}; };
        return l.new_terminal({}, cx);
    });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(list.read(h.app).error);
}

}  // namespace

namespace {

TEST(TypedCommands, a_newer_request_replaces_a_waiting_one_and_an_ended_program_gets_none) {
    terminal_test::Harness h;
    auto shell = h.start("/bin/sh", {"-i"});
    shell.update(h.app, [](Terminal& t, runtime::Context<Terminal>& cx) {
        t.type_command("echo first-one", cx);
        t.type_command("echo second-one", cx);
    });
    EXPECT_TRUE(h.wait_for([&] { return h.has_row(shell, "second-one"); })) << h.screen(shell);
    EXPECT_EQ(h.screen(shell).find("first-one"), std::string::npos);

    auto ended = h.start("/bin/true", {});
    ASSERT_TRUE(h.wait_for([&] { return ended.read(h.app).exited; }));
    ended.update(h.app, [](Terminal& t, runtime::Context<Terminal>& cx) { t.type_command("never", cx); });
    EXPECT_TRUE(h.wait_for([&] { return !ended.read(h.app).pending_command.is_pending(); }));
}

TEST(ProgramEnd, a_program_ends_its_terminal_while_a_child_it_left_holds_the_terminal_open) {
    terminal_test::Harness h;
    const auto pid_file = h.folder.path() / "left.pid";
    // The child ignores the hang-up, so the terminal's output stays open
    // for a minute after the program itself exited.
    auto t = h.start("/bin/sh", {"-c", "trap '' HUP; sleep 60 & echo $! > left.pid; printf 'last words'; exit 3"});
    EXPECT_TRUE(h.wait_for([&] { return t.read(h.app).exited; })) << h.screen(t);
    EXPECT_EQ(t.read(h.app).exit_code, 3);
    EXPECT_NE(h.screen(t).find("last words"), std::string::npos) << "what it wrote before it ended shows";
    std::ifstream file(pid_file);
    int left = 0;
    ASSERT_TRUE(file >> left);
    EXPECT_EQ(::kill(left, 0), 0) << "the child it left still runs";
    ::kill(left, SIGKILL);
}

// A terminal on a network drive whose server cannot be reached: ssh's own
// words, then the sentence that says so; the terminal still stands for the
// drive's folder.
TEST(ServerTerminal, a_server_that_cannot_be_reached_is_said_after_sshs_words) {
    if (!platform::is_executable_file("/usr/bin/ssh")) GTEST_SKIP() << "/usr/bin/ssh is not installed";
    Harness h;
    const std::filesystem::path mounted = h.folder.path() / "drive";
    std::filesystem::create_directories(mounted);
    const std::uint16_t port = qm_test::free_tcp_port();
    remote::set_drives(
        {{.local = mounted.string(), .resolved = {}, .host = "127.0.0.1", .port = port, .remote = "/srv"}});
    auto list = h.app.new_entity<WorkspaceTerminals>([&] {
        WorkspaceTerminals l;
        l.folder = mounted;
        l.base_env = h.env;
        return l;
    });
    auto made = list.update(
        h.app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) { return l.new_terminal({}, cx); });
    remote::set_drives({});
    ASSERT_TRUE(made);
    auto t = *made;
    EXPECT_EQ(t.read(h.app).cwd, mounted);
    EXPECT_TRUE(h.wait_for([&] { return t.read(h.app).exited; })) << h.screen(t);
    EXPECT_EQ(t.read(h.app).exit_code, 255);
    const std::string said =
        "The server 127.0.0.1:" + std::to_string(port) + " cannot be reached: the connection to it was lost.";
    EXPECT_TRUE(h.wait_for([&] { return h.has_row(t, said); })) << h.screen(t);
    EXPECT_TRUE(h.wait_for([&] { return h.has_row(t, "\u2500\u2500 Ended with code 255 \u2500\u2500"); }))
        << h.screen(t);
}

}  // namespace
