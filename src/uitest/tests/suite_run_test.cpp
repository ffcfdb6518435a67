/*
 * Runs real shell commands through run_suite and checks what comes back: cleaned output, exit
 * code, cases and stop state. While a command runs, its output can also be read through the
 * handle, and the same handle carries a stop request from another thread. A stop signals the whole
 * process group first and kills what is left after a grace period. The tests pass their own wait
 * function for that period, so they decide when it ends. Process state is read from /proc, which
 * ties these tests to Linux.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/process.h"
#include "test_support/temp_dir.h"
#include "uitest/suite_run.h"

namespace uitest {
namespace {

Suite shell_suite(std::string command, const std::filesystem::path& folder, SuiteKind kind = SuiteKind::Other) {
    return Suite{"s", "s", std::move(command), folder, false, kind};
}

// Uses a new handle for each command, with no chosen cases and no earlier result, so every call is
// a full and independent run.
SuiteResult run(const std::string& command, const qm_test::TempDir& dir) {
    SuiteRunHandle handle;
    return run_suite(shell_suite(command, dir.path()), {}, std::nullopt, dir.path() / "result", handle);
}

TEST(SuiteRunner, both_streams_arrive_in_order_cleaned_and_whole_characters) {
    qm_test::TempDir dir;
    // The order of the three lines would not be certain if the two streams travelled through
    // separate pipes.
    const SuiteResult streams = run("echo out1; echo err1 >&2; echo out2; exit 3", dir);
    EXPECT_EQ(streams.output, "out1\nerr1\nout2\n");
    EXPECT_EQ(streams.exit, 3);
    EXPECT_FALSE(streams.stopped || streams.partial);
    EXPECT_GT(streams.started_at, 0);

    // The two bytes of one accented letter arrive 0.2 seconds apart, so the first must be held
    // back until the second comes. The byte 377 in octal can never occur in UTF-8 and becomes the
    // replacement character.
    EXPECT_EQ(run(R"(printf '\303'; sleep 0.2; printf '\251\n\377\n')", dir).output, "\u00e9\n\ufffd\n");
    // A carriage return starts the line over, so only the last percentage remains, while one
    // directly before a newline changes nothing. Colour codes and the window title up to its bell
    // are dropped, and so is the lone escape at the very end.
    EXPECT_EQ(run(R"(printf '\033[1;31mred\033[0m 10%%\r20%%\r30%%\r\n\033]0;title\007done\033')", dir).output,
              "30%\ndone");
    // A character cut off after an escape waits behind the cleaned bytes;
    // ill-formed bytes are cleaned too.
    EXPECT_EQ(run(R"(printf '\033[1mx\303'; sleep 0.2; printf '\251\n\033[0m\377\n')", dir).output,
              "x\u00e9\n\ufffd\n");
    // Escapes, carriage returns and characters past long plain stretches.
    const std::string plain(100, '0');
    EXPECT_EQ(
        run(R"(a=$(printf '%0100d' 0); printf '%s\033[1mb%s\r\n%s\303\251%s\n%s\rz\n' "$a" "$a" "$a" "$a" "$a")", dir)
            .output,
        plain + "b" + plain + "\n" + plain + "\u00e9" + plain + "\nz\n");
    // The two variables come from the runner and ask tools for plain output; pwd shows that the
    // command runs in the suite's folder.
    EXPECT_EQ(run("echo $NO_COLOR $CARGO_TERM_COLOR; pwd", dir).output, "1 never\n" + dir.path().string() + "\n");

    // This makes 110000 two-byte letters and one x, 220001 bytes in all. Keeping the last 204800
    // would start at byte 15201, the second half of a letter, so the cut moves back one byte and
    // 204801 are kept.
    const SuiteResult long_output = run("yes \u00e9 | head -n 110000 | tr -d '\\n'; printf x", dir);
    ASSERT_EQ(long_output.output.size(), 204801u);
    EXPECT_EQ(long_output.output.substr(0, 2), "\u00e9");
    EXPECT_EQ(long_output.output.back(), 'x');
    // Output of exactly the limit is not cut.
    EXPECT_EQ(output_tail(std::string(204800, 'a')).size(), 204800u);
}

TEST(SuiteRunner, the_live_tail_gives_the_last_lines) {
    qm_test::TempDir dir;
    SuiteRunHandle handle;
    run_suite(shell_suite("seq 1 10", dir.path()), {}, std::nullopt, dir.path() / "r", handle);
    // The handle still answers after the run is over, and asking for more lines than there are
    // gives them all.
    EXPECT_EQ(handle.live_output_tail(400), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    EXPECT_EQ(handle.live_output_tail(2), "9\n10\n");

    // Megabytes past the cut: the live end and the kept end stay whole.
    SuiteRunHandle long_handle;
    // Each line has 11 bytes, so the output is 7700004 bytes long. The last 204800 start at byte
    // 7495204, two bytes into a line, which is why the kept text begins with 23456789.
    const SuiteResult long_run = run_suite(shell_suite("yes 0123456789 | head -n 700000; echo end", dir.path()), {},
                                           std::nullopt, dir.path() / "r", long_handle);
    EXPECT_EQ(long_handle.live_output_tail(2), "0123456789\nend\n");
    ASSERT_EQ(long_run.output.size(), 204800u);
    EXPECT_EQ(long_run.output.substr(0, 9), "23456789\n");
    EXPECT_TRUE(long_run.output.ends_with("0123456789\nend\n"));
}

TEST(SuiteRunner, a_partial_run_puts_its_cases_in_place_of_the_last_results) {
    qm_test::TempDir dir;
    // The run reports B, which the last results also hold, and D, which is new. The final line has
    // no newline and must still be read.
    dir.write("go.jsonl",
              "{\"Action\":\"pass\",\"Package\":\"p\",\"Test\":\"B\"}\n{\"Action\":\"fail\",\"Package\":\"p\",\"Test\":"
              "\"D\"}");
    SuiteResult last;
    for (const char* name : {"A", "B", "C"}) last.cases.push_back(Case{"p", name, CaseOutcome::Failed, {}, {}, {}, {}});
    SuiteRunHandle handle;
    // What the runner appends to the command lands in a comment.
    const SuiteResult merged = run_suite(shell_suite("cat go.jsonl #", dir.path(), SuiteKind::Go), {last.cases[1]},
                                         last, dir.path() / "r", handle);
    // B changes in its old position, A and C keep their last outcome, and D goes to the end
    // because it has no earlier position.
    std::string order;
    for (const Case& c : merged.cases) order += c.name + std::string(case_outcome_word(c.outcome)) + " ";
    EXPECT_EQ(order, "Afailed Bpassed Cfailed Dfailed ");
    EXPECT_TRUE(merged.partial);
    SuiteRunHandle again;
    // Without last results there is nothing to merge into, so only the two reported cases remain.
    const SuiteResult alone = run_suite(shell_suite("cat go.jsonl #", dir.path(), SuiteKind::Go), {last.cases[1]},
                                        std::nullopt, dir.path() / "r", again);
    EXPECT_EQ(alone.cases.size(), 2u);
}

TEST(SuiteRunner, a_gradle_run_that_writes_no_reports_counts_none_of_an_earlier_run) {
    qm_test::TempDir dir;
    const std::string report =
        R"(<testsuite name="CartTest" tests="1"><testcase classname="CartTest" name="adds" time="0.1"/></testsuite>)";
    dir.write("build/test-results/test/TEST-Old.xml", report);
    // Setting the time back an hour makes the report clearly older than the run, which is how an
    // earlier run's file is told apart.
    std::filesystem::last_write_time(dir.path() / "build/test-results/test/TEST-Old.xml",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    SuiteRunHandle handle;
    // The task's name is the command's last word, as in `./gradlew test`.
    const SuiteResult failed = run_suite(shell_suite("exit 1; : test", dir.path(), SuiteKind::Gradle), {}, std::nullopt,
                                         dir.path() / "result", handle);
    EXPECT_EQ(failed.exit, 1);
    EXPECT_TRUE(failed.cases.empty()) << failed.cases.size() << " cases of an earlier run were counted";

    SuiteRunHandle again;
    // A plain cp gives the copy the current time, while the original stays an hour old. Both hold
    // the same test, so reading both would give two cases.
    const SuiteResult passed =
        run_suite(shell_suite("cp build/test-results/test/TEST-Old.xml build/test-results/test/TEST-New.xml; : test",
                              dir.path(), SuiteKind::Gradle),
                  {}, std::nullopt, dir.path() / "result", again);
    ASSERT_EQ(passed.cases.size(), 1u) << "only this run's report is read";
    EXPECT_EQ(passed.cases[0].name, "adds");
}

TEST(SuiteRunner, a_command_that_cannot_start_says_so_in_its_output) {
    SuiteRunHandle handle;
    // The command itself is valid; the missing folder is what keeps it from starting. Such a run
    // has no exit code and a duration of zero, and the reason is reported as output.
    const SuiteResult result = run_suite(shell_suite("true", "/nonexistent/folder"), {}, std::nullopt,
                                         std::filesystem::temp_directory_path() / "qm-none", handle);
    EXPECT_TRUE(result.output.starts_with("Could not start `true`: ")) << result.output;
    EXPECT_FALSE(result.exit);
    EXPECT_EQ(result.millis, 0u);
}

// A zombie still has an entry in /proc but has ended, so it does not count as alive. The program
// name in parentheses may itself contain spaces or parentheses, so the state is found from the
// last closing one: in 42 (sleep) S that is position 9, and the letter is at 11.
bool alive(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const char state = stat[stat.rfind(')') + 2];
    return state != 'Z' && state != 'X';
}

// Polls because the process is not a direct child of the test and so cannot be waited for.
bool ends_within(std::uint32_t pid, std::chrono::seconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (alive(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !alive(pid);
}

TEST(SuiteRunner, a_stop_ends_the_group_and_kills_what_ignored_the_first_signal_after_the_grace) {
    qm_test::TempDir dir;
    auto grace = std::make_shared<std::promise<void>>();
    std::shared_future<void> grace_over = grace->get_future().share();
    // The wait blocks until the test fulfils the promise, so the second kill cannot come before
    // the checks on the surviving child. No real three seconds pass; only the requested length is
    // compared.
    SuiteRunHandle handle([grace_over](std::chrono::milliseconds waited) {
        EXPECT_EQ(waited, std::chrono::milliseconds(3000));
        grace_over.wait();
    });
    // The child tells its number only once it ignores the signal, so a stop
    // that comes quickly cannot end it before it has.
    const Suite suite =
        shell_suite("sh -c 'trap \"\" TERM; echo $$; exec sleep 60 >/dev/null 2>&1' & wait", dir.path());
    // run_suite blocks until the command is over, so the stop has to come from this thread. The
    // sleeping child writes to /dev/null and so does not hold the command's output pipe open once
    // the shell is gone. The handle and the folder are captured by reference and must outlive the
    // run.
    auto running =
        std::async(std::launch::async, [&] { return run_suite(suite, {}, std::nullopt, dir.path() / "r", handle); });
    std::uint32_t child = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child == 0 && std::chrono::steady_clock::now() < until) {
        const std::string tail = handle.live_output_tail(1);
        // Without the newline check, a number that has only partly arrived could be taken for a
        // different process.
        if (!tail.empty() && tail.back() == '\n') child = static_cast<std::uint32_t>(std::stoul(tail));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(child, 0u);
    stop_suite_run(handle);
    // The result arrives while the grace wait is still blocked, so a stopped run does not wait for
    // stubborn processes.
    const SuiteResult result = running.get();
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.cases.empty());
    // The shell ended on the first signal; its child ignored it and lives on.
    EXPECT_TRUE(alive(child));
    // The group outlives the shell that led it, so the check must look at the whole group and not
    // just at the first process.
    EXPECT_TRUE(process_group_alive(static_cast<std::uint32_t>(::getpgid(static_cast<pid_t>(child)))));
    grace->set_value();
    EXPECT_TRUE(ends_within(child, std::chrono::seconds(20)));
}

TEST(SuiteRunner, a_stop_before_the_start_kills_the_command_as_it_starts) {
    qm_test::TempDir dir;
    // A wait that returns at once leaves no grace period.
    SuiteRunHandle handle([](std::chrono::milliseconds) {});
    // The handle remembers the request although nothing is running yet. Without that, the command
    // would sleep for its full 30 seconds.
    stop_suite_run(handle);
    const SuiteResult result = run_suite(shell_suite("echo go; sleep 30", dir.path(), SuiteKind::Cargo), {},
                                         std::nullopt, dir.path() / "r", handle);
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.cases.empty());
}

TEST(SuiteRunner, the_second_kill_leaves_a_newer_command_alone) {
    // With exec the shell becomes the sleep, so the number returned by spawn belongs to the
    // process that must live or die.
    platform::ProcessSpec spec{.program = "/bin/sh", .arguments = {"-c", "exec sleep 30"}};
    spec.environment = platform::current_environment();
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto newer = platform::ChildProcess::spawn(spec);
    ASSERT_TRUE(newer) << newer.error().with_causes();
    const auto newer_pid = static_cast<std::uint32_t>(newer->pid());
    auto ended = platform::ChildProcess::spawn(spec);
    ASSERT_TRUE(ended);
    const auto ended_pid = static_cast<std::uint32_t>(ended->pid());
    ASSERT_TRUE(ended->kill_group());

    // The state names the newer command as the current one. A second kill meant for the ended
    // command finds a different number and does nothing; when the numbers match, it kills.
    auto state = std::make_shared<SuiteRunState>();
    state->pid = newer_pid;
    kill_again_after_grace(state, ended_pid, [](std::chrono::milliseconds) {});
    EXPECT_TRUE(alive(newer_pid));
    kill_again_after_grace(state, newer_pid, [](std::chrono::milliseconds) {});
    // Waiting also tells how the process ended: SIGKILL proves that the matching call killed it,
    // where a sleep that ran out would carry no signal.
    EXPECT_TRUE(newer->wait().value().signal == SIGKILL);
}

}  // namespace
}  // namespace uitest
