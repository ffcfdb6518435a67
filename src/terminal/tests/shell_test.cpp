#include <signal.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "remote/drives.h"
#include "remote/keys.h"
#include "remote/ssh.h"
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

// The program's SSH folder, one for the whole run as in the program.
const std::filesystem::path& ssh_folder() {
    static const qm_test::TempDir folder;
    remote::set_ssh_folder(folder.path() / "ssh");
    return folder.path();
}

// A terminal on a network drive whose server cannot be reached, with the
// shell left to the default or chosen by name: ssh's own words, then the
// sentence that says so; the terminal still stands for the drive's folder.
TEST(ServerTerminal, a_server_that_cannot_be_reached_is_said_after_sshs_words) {
    if (!platform::is_executable_file("/usr/bin/ssh")) GTEST_SKIP() << "/usr/bin/ssh is not installed";
    (void)ssh_folder();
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
    const std::optional<env::ShellChoice> shells[] = {
        std::nullopt, env::ShellChoice{.label = "bash (default)", .program = "/bin/bash", .args = {}}};
    for (const std::optional<env::ShellChoice>& shell : shells) {
        SCOPED_TRACE(shell ? shell->label : "the default shell");
        auto made = list.update(h.app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) {
            return l.new_terminal({}, shell, cx);
        });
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
        EXPECT_NE(h.screen(t).find("Connection refused"), std::string::npos) << h.screen(t);
    }
    remote::set_drives({});
}

// A real server: what its shell prints, however like ssh's words, adds
// nothing to its code 255; a key other than the trusted one is told with the
// command that forgets it.
TEST(ServerTerminal, only_sshs_own_words_tell_a_lost_server_or_a_changed_key) {
    (void)ssh_folder();
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    Harness h;
    h.env["PATH"] = std::getenv("PATH");
    const std::filesystem::path mounted = h.folder.path() / "drive";
    std::filesystem::create_directories(mounted);
    const remote::NetworkDrive drive{
        .local = mounted.string(), .resolved = {}, .host = server.host(), .port = server.port(), .remote = "/"};
    auto keys = remote::scan_host_keys(drive);
    ASSERT_TRUE(keys) << keys.error().with_causes();
    ASSERT_TRUE(remote::trust_host_keys(*keys));
    remote::set_drives({drive});
    auto list = h.app.new_entity<WorkspaceTerminals>([&] {
        WorkspaceTerminals l;
        l.folder = mounted;
        l.base_env = h.env;
        return l;
    });
    auto open = [&] {
        return list.update(h.app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) {
            return l.new_terminal({}, cx);
        });
    };
    const std::string ended = "\u2500\u2500 Ended with code 255 \u2500\u2500";
    const std::string label = drive.server_label();

    auto made = open();
    ASSERT_TRUE(made);
    auto t = *made;
    t.update(h.app, [](Terminal& term, runtime::Context<Terminal>& cx) {
        term.type_command("echo 'ssh: connect to host x port 22: Connection refused'; exit 255", cx);
    });
    EXPECT_TRUE(h.wait_for([&] { return h.has_row(t, ended); })) << h.screen(t);
    EXPECT_EQ(t.read(h.app).exit_code, 255);
    EXPECT_NE(h.screen(t).find("\nssh: connect to host x port 22: Connection refused"), std::string::npos)
        << h.screen(t);
    EXPECT_EQ(h.screen(t).find("cannot be reached"), std::string::npos) << h.screen(t);
    ASSERT_TRUE(t.read(h.app).ssh_words);
    const std::filesystem::path words = *t.read(h.app).ssh_words;

    // The server reinstalled: another key under its name, and the shared
    // connection to the old one gone.
    remote::close_shared_connections();
    const std::filesystem::path own = ssh_folder() / "ssh" / "known_hosts";
    std::string trusted;
    {
        std::ifstream in(own);
        trusted.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(qm_test::run_shell("ssh-keygen -q -t ed25519 -N '' -f '" + (h.folder.path() / "other").string() + "'"),
              0);
    std::string type, key;
    {
        std::ifstream in(h.folder.path() / "other.pub");
        in >> type >> key;
    }
    const std::string name = "[127.0.0.1]:" + std::to_string(server.port());
    {
        std::ofstream out(own, std::ios::trunc);
        out << name << ' ' << type << ' ' << key << '\n';
    }
    auto changed = open();
    ASSERT_TRUE(changed);
    const std::string warned = remote::changed_key_warning(label, remote::forget_changed_key_command(drive, ""));
    EXPECT_NE(warned.find(" -f "), std::string::npos) << warned;
    EXPECT_TRUE(h.wait_for([&] { return h.screen(*changed).find("forget the old key") != std::string::npos; }))
        << h.screen(*changed);
    // The screen wraps the note at its width.
    const auto letters = [](std::string text) {
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text;
    };
    EXPECT_NE(letters(h.screen(*changed)).find(letters(warned)), std::string::npos) << h.screen(*changed);
    EXPECT_NE(h.screen(*changed).find("REMOTE HOST IDENTIFICATION HAS CHANGED"), std::string::npos)
        << "ssh's own warning still shows";
    {
        std::ofstream out(own, std::ios::trunc);
        out << trusted;
    }

    // A terminal's words go with it.
    list.update(h.app, [](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) { l.remove_at(0, cx); });
    t = *changed;
    made.reset();
    h.wait_for([&] { return !std::filesystem::exists(words); });
    EXPECT_FALSE(std::filesystem::exists(words));
    remote::set_drives({});
    remote::close_shared_connections();
}

// On the shared connection, ssh ends alike whether the server went or the
// shell there ended with 255 ("Shared connection to ... closed."): a server
// that went is told all the same.
TEST(ServerTerminal, a_server_that_goes_away_under_the_shared_connection_is_told) {
    (void)ssh_folder();
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    Harness h;
    h.env["PATH"] = std::getenv("PATH");
    const std::filesystem::path mounted = h.folder.path() / "drive";
    std::filesystem::create_directories(mounted);
    const remote::NetworkDrive drive{
        .local = mounted.string(), .resolved = {}, .host = server.host(), .port = server.port(), .remote = "/"};
    auto keys = remote::scan_host_keys(drive);
    ASSERT_TRUE(keys) << keys.error().with_causes();
    ASSERT_TRUE(remote::trust_host_keys(*keys));
    remote::set_drives({drive});
    // A run before the terminal opens the shared connection, as git's do.
    auto first = remote::run_collected(remote::ssh_command(drive, "true", false));
    ASSERT_TRUE(first && first->status.code == 0);
    auto list = h.app.new_entity<WorkspaceTerminals>([&] {
        WorkspaceTerminals l;
        l.folder = mounted;
        l.base_env = h.env;
        return l;
    });
    auto made = list.update(
        h.app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& cx) { return l.new_terminal({}, cx); });
    ASSERT_TRUE(made);
    auto t = *made;
    t.update(h.app, [](Terminal& term, runtime::Context<Terminal>& cx) { term.type_command("echo here-now", cx); });
    ASSERT_TRUE(h.wait_for([&] { return h.has_row(t, "here-now"); })) << h.screen(t);

    server.stop();
    EXPECT_TRUE(h.wait_for([&] { return h.has_row(t, "\u2500\u2500 Ended with code 255 \u2500\u2500"); }))
        << h.screen(t);
    // The screen wraps the note at its width.
    const auto letters = [](std::string text) {
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text;
    };
    EXPECT_NE(letters(h.screen(t)).find(letters(remote::lost_server_sentence(drive.server_label()))), std::string::npos)
        << h.screen(t);
    remote::set_drives({});
    remote::close_shared_connections();
}

}  // namespace
