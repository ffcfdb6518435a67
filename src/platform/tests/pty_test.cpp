/*
 * Runs shell scripts on pseudo-terminals and checks what they print, how they exit and how they
 * are ended. The tests with a child open a terminal, start /bin/sh on its device through `on`,
 * then read the output from the pty's side. The scripts report on the terminal themselves, so the
 * checks look for text in that output.
 */
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/pty.h"

namespace {

using platform::PseudoTerminal;

// A failed read counts as the end too: Linux answers EIO once the last holder of the device has
// closed it. The loop blocks while a child still holds the terminal.
std::string read_all(PseudoTerminal& pty) {
    std::string out;
    char buffer[4096];
    for (;;) {
        auto n = pty.read_some(buffer);
        if (!n || *n == 0) return out;
        out.append(buffer, *n);
    }
}

platform::ProcessSpec on(const PseudoTerminal& pty, std::string script) {
    return {.program = "/bin/sh",
            .arguments = {"-c", std::move(script)},
            .environment = platform::current_environment(),
            .terminal = pty.device()};
}

TEST(PseudoTerminal, child_runs_with_its_size_as_controlling_terminal_and_output_ends_with_the_child) {
    auto pty = PseudoTerminal::open({.rows = 30, .columns = 100});
    ASSERT_TRUE(pty) << pty.error().with_causes();
    // `tty` names the device only when standard input is a terminal; the
    // process group of the foreground job equals the session's own when the
    // terminal controls it.
    auto child = platform::ChildProcess::spawn(on(*pty, "stty size; tty; ps -o tpgid= -p $$; exit 3"));
    ASSERT_TRUE(child) << child.error().with_causes();
    // Read before waiting: a child whose output fills the terminal would block in its write and
    // never reach its exit.
    std::string out = read_all(*pty);
    EXPECT_NE(out.find("30 100"), std::string::npos) << out;
    EXPECT_NE(out.find(pty->device().string()), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(child->pid())), std::string::npos) << out;
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(platform::shell_exit_code(*status), 3);
}

TEST(PseudoTerminal, resize_reaches_the_program) {
    auto pty = PseudoTerminal::open({});
    ASSERT_TRUE(pty);
    auto child = platform::ChildProcess::spawn(on(*pty, "read line; stty size"));
    ASSERT_TRUE(child);
    // The script is held in `read` until the newline below, so `stty` runs after the new size is
    // set.
    ASSERT_TRUE(pty->resize({.rows = 12, .columns = 40}));
    ASSERT_TRUE(pty->write_some("\n"));
    EXPECT_NE(read_all(*pty).find("12 40"), std::string::npos);
    EXPECT_TRUE(child->wait());
}

TEST(PseudoTerminal, a_child_killed_by_a_signal_reads_as_128_plus_the_signal) {
    EXPECT_EQ(platform::shell_exit_code(platform::ExitStatus::killed_by(SIGTERM)), 128 + SIGTERM);
    EXPECT_EQ(platform::shell_exit_code(platform::ExitStatus::exited(0)), 0);
}

TEST(PseudoTerminal, ending_in_the_background_hangs_up_and_then_kills) {
    auto pty = PseudoTerminal::open({});
    ASSERT_TRUE(pty);
    // One child that ends on the hang-up, one that ignores it and must be killed.
    auto polite = platform::ChildProcess::spawn(on(*pty, "sleep 100"));
    // An ignored signal stays ignored across exec, so the sleep itself ignores the hang-up, under
    // the pid the shell had.
    auto stubborn = platform::ChildProcess::spawn(on(*pty, "trap '' HUP; echo armed; exec sleep 100"));
    ASSERT_TRUE(polite && stubborn);
    // The hang-up must find the trap in place.
    std::string seen;
    char buffer[256];
    while (seen.find("armed") == std::string::npos) {
        auto n = pty->read_some(buffer);
        ASSERT_TRUE(n && *n > 0);
        seen.append(buffer, *n);
    }
    // Kept now, because the children are moved away below.
    int polite_pid = polite->pid();
    int stubborn_pid = stubborn->pid();
    pty->close();
    auto start = std::chrono::steady_clock::now();
    platform::end_in_background(std::move(*polite), std::chrono::milliseconds(300));
    platform::end_in_background(std::move(*stubborn), std::chrono::milliseconds(300));
    EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(5)));
    // The stubborn child must get its grace; 250 leaves slack under the 300 asked for.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    // Signal 0 delivers nothing and probes for the pid; an unreaped child would still answer, so
    // both must have been reaped.
    EXPECT_NE(::kill(polite_pid, 0), 0);
    EXPECT_NE(::kill(stubborn_pid, 0), 0);
}

}  // namespace
