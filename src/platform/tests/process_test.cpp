#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/drive_map.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/process.h"
#include "platform/pty.h"
#include "platform/root.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::ChildProcess;
using platform::ExitStatus;
using platform::ProcessSpec;
using platform::Stdio;

using TempDir = ::qm_test::TempDir;

ProcessSpec shell(std::string script) {
    return {.program = "/bin/sh",
            .arguments = {"-c", std::move(script)},
            .working_dir = {},
            .environment = {{"PATH", "/usr/bin:/bin"}},
            .stdin_mode = Stdio::Null,
            .stdout_mode = Stdio::Piped,
            .stderr_mode = Stdio::Piped};
}

ChildProcess spawn_ok(const ProcessSpec& spec) {
    auto child = ChildProcess::spawn(spec);
    if (!child) ADD_FAILURE() << child.error().with_causes();
    return std::move(child).value();
}

std::string read_all(platform::PipeReader* reader) {
    EXPECT_NE(reader, nullptr);
    auto text = reader->read_to_end();
    EXPECT_TRUE(text) << text.error().with_causes();
    return text.value_or("");
}

// A process is gone once it cannot be found or is only a zombie waiting for
// its new parent to reap it.
bool process_is_gone(int pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

bool eventually_gone(int pid) {
    for (int i = 0; i < 500; ++i) {
        if (process_is_gone(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int read_grandchild_pid(ChildProcess& child) {
    std::string line;
    char c;
    while (child.stdout_pipe()->read_some({&c, 1}).value_or(0) == 1 && c != '\n') line += c;
    return std::atoi(line.c_str());
}

TEST(ChildProcess, kill_group_ends_a_grandchild_that_ignores_sigterm) {
    // Orphans come to this test process, which reaps them below.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    auto child = spawn_ok(shell("trap '' TERM; sleep 1000 & echo $!; wait"));
    int grandchild = read_grandchild_pid(child);
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(::getpgid(grandchild), child.pid());
    EXPECT_EQ(::getsid(child.pid()), child.pid());

    auto status = child.kill_group();
    ASSERT_TRUE(status) << status.error().with_causes();
    EXPECT_EQ(*status, ExitStatus::killed_by(SIGKILL));
    EXPECT_TRUE(eventually_gone(grandchild));
    int raw = 0;
    ASSERT_EQ(::waitpid(grandchild, &raw, 0), grandchild);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL);

    // Once reaped, nothing more is sent and the status stays.
    auto again = child.kill_group();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, ExitStatus::killed_by(SIGKILL));
}

// A shell inside a call to a drive whose server stopped answering cannot end
// even when killed, until the call does: a kill answers all the same, and so
// does a terminal's end in the background, while the drive is still held,
// and the child is reaped once it ends.
TEST(ChildProcess, a_kill_does_not_wait_for_a_child_stuck_in_a_held_drive) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    TempDir there;
    TempDir here;
    const fs::path mounted = here.path() / "drive";
    if (auto why = server.mount(there.path(), mounted)) GTEST_SKIP() << *why;
    std::ofstream(there.path() / "a.txt") << "text\n";
    std::ofstream(there.path() / "b.txt") << "text\n";
    std::optional<qm_test::HeldTransport> held(std::in_place, server, std::chrono::minutes(2));
    if (!held->held()) GTEST_SKIP() << "no ssh carries the mount to hold";
    // One killed here, one handed to the terminals' background end (as a
    // closed terminal's shell is) with a short grace.
    auto child = spawn_ok(shell("exec cat '" + (mounted / "a.txt").string() + "'"));
    // Another file: a second look up of the same name would wait on the first in the kernel, not on the drive.
    auto handed = spawn_ok(shell("exec cat '" + (mounted / "b.txt").string() + "'"));
    const int pids[] = {child.pid(), handed.pid()};
    for (int pid : pids) {
        bool stuck = false;
        for (int i = 0; i < 1000 && !stuck; ++i) {
            stuck = qm_test::waits_on_fuse(pid);
            if (!stuck) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!stuck) GTEST_SKIP() << "the child never waited on the mount";
    }
    auto status = child.kill_group();
    platform::end_in_background(std::move(handed), std::chrono::milliseconds(10));
    EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::minutes(1)));
    EXPECT_FALSE(held->timed_out()) << "a kill waited for the drive";
    ASSERT_TRUE(status) << status.error().with_causes();
    EXPECT_EQ(*status, ExitStatus::killed_by(SIGKILL));
    // The pid is not the caller's any more: a second kill sends nothing.
    EXPECT_TRUE(child.kill_group());
    held.reset();
    // Gone from the table, not left a zombie: something reaped them.
    for (int pid : pids) {
        bool reaped = false;
        for (int i = 0; i < 1000 && !reaped; ++i) {
            reaped = !fs::exists(fmt::format("/proc/{}", pid));
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(reaped) << pid;
    }
}

// A thread that must never wait, asked to look through a link into a drive
// whose server holds every call, is stopped (or refused) at once: the
// kernel's walk ends at the mount, and nothing opens the name again after it.
TEST(ChildProcess, a_marked_look_through_a_link_into_a_held_drive_never_waits) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    TempDir there;
    TempDir here;
    const fs::path mounted = here.path() / "drive";
    if (auto why = server.mount(there.path(), mounted)) GTEST_SKIP() << *why;
    std::ofstream(there.path() / "a.txt") << "text\n";
    const fs::path link = here.path() / "nas";
    fs::create_directory_symlink(mounted, link);
    std::optional<qm_test::HeldTransport> held(std::in_place, server, std::chrono::seconds(30));
    if (!held->held()) GTEST_SKIP() << "no ssh carries the mount to hold";
    struct Look {
        const char* caller;
        std::function<bool()> look;
    };
    const Look looks[] = {
        {"path_facts", [&] { return platform::path_facts(link / "a.txt").has_value(); }},
        {"NamedFile::open", [&] { return platform::NamedFile::open(link / "a.txt").has_value(); }},
        {"open_named_folder", [&] { return platform::open_named_folder(link / ".").has_value(); }},
        {"Root::open", [&] { return platform::Root::open(platform::NamedFolder::user_named(link)).has_value(); }},
        {"ChildProcess::spawn",
         [&] { return ChildProcess::spawn({.program = "true", .working_dir = link}).has_value(); }},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.caller);
        if (platform::looks_stop_when_refused()) {
            EXPECT_DEATH(
                {
                    platform::mark_never_blocking("the UI thread");
                    (void)look.look();
                },
                std::string(look.caller) + " looked at " + mounted.string());
        } else {
            platform::mark_never_blocking("the UI thread");
            EXPECT_FALSE(look.look());
            platform::mark_never_blocking(nullptr);
        }
    }
    EXPECT_FALSE(held->timed_out()) << "a look waited for the drive";
}

TEST(ChildProcess, dropping_a_running_child_kills_its_group) {
    int pid = 0;
    int grandchild = 0;
    {
        auto child = spawn_ok(shell("sleep 1000 & echo $!; wait"));
        pid = child.pid();
        grandchild = read_grandchild_pid(child);
    }
    EXPECT_TRUE(process_is_gone(pid));
    EXPECT_TRUE(eventually_gone(grandchild));
}

TEST(ChildProcess, exact_environment_and_working_folder_arrive) {
    TempDir dir;
    ProcessSpec spec{
        .program = "env",  // found through the PATH of the map below
        .arguments = {},
        .working_dir = dir.path(),
        .environment = {{"PATH", "/nowhere::/usr/bin:/bin"}, {"QM_A", "1"}, {"QM_B", "two words\nand a line"}},
        .stdin_mode = Stdio::Null,
        .stdout_mode = Stdio::Piped,
        .stderr_mode = Stdio::Null};
    auto child = spawn_ok(spec);
    EXPECT_EQ(read_all(child.stdout_pipe()), "PATH=/nowhere::/usr/bin:/bin\nQM_A=1\nQM_B=two words\nand a line\n");
    EXPECT_EQ(child.wait().value(), ExitStatus::exited(0));

    auto pwd = shell("pwd -P");
    pwd.working_dir = dir.path();
    auto in_folder = spawn_ok(pwd);
    EXPECT_EQ(read_all(in_folder.stdout_pipe()), fs::canonical(dir.path()).string() + "\n");
}

// A program started in a held folder, or below it, runs in the folder held:
// with the folder renamed away and a link out put at its path it does not
// start, and the refusal is the root's sentence.
TEST(ChildProcess, a_held_folder_replaced_by_a_link_starts_no_program_there) {
    TempDir dir;
    const fs::path root = dir.mkdir("held");
    dir.mkdir("held/sub");
    const fs::path outside = dir.mkdir("outside");
    fs::create_directory(outside / "sub");
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(root)));
    for (const fs::path& folder : {root, root / "sub"}) {
        SCOPED_TRACE(folder.string());
        auto pwd = shell("pwd -P");
        pwd.working_dir = folder;
        auto before = spawn_ok(pwd);
        EXPECT_EQ(read_all(before.stdout_pipe()), folder.string() + "\n");
        fs::rename(root, root.string() + ".old");
        fs::create_directory_symlink(outside, root);
        auto refused = ChildProcess::spawn(pwd);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), platform::root_replaced_message(root));
        fs::remove(root);
        fs::rename(root.string() + ".old", root);
    }
}

TEST(ChildProcess, standard_streams_round_trip) {
    auto spec = shell("cat; echo done >&2; exit 3");
    spec.stdin_mode = Stdio::Piped;
    auto child = spawn_ok(spec);

    // More than a pipe holds, written and read on different threads.
    std::string data;
    for (int i = 0; data.size() < (1 << 20); ++i) data += fmt::format("line {}\n", i);
    auto writer = child.take_stdin();
    ASSERT_TRUE(writer);
    std::jthread feed([&data, writer = std::move(*writer)]() mutable {
        EXPECT_TRUE(writer.write_all(data));
        writer.close();
    });
    auto reader = child.take_stdout();
    ASSERT_TRUE(reader);
    EXPECT_EQ(child.stdout_pipe(), nullptr);
    std::string out = reader->read_to_end().value();
    EXPECT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data);
    EXPECT_EQ(read_all(child.stderr_pipe()), "done\n");
    EXPECT_EQ(child.wait().value(), ExitStatus::exited(3));
    EXPECT_EQ(child.wait().value().describe(), "exit code 3");
}

TEST(ChildProcess, both_output_streams_are_read_together) {
    // Each stream carries more than a pipe holds, the error stream first, so
    // a reader that drained one stream before the other would hang here.
    auto spec = shell("head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o");
    auto child = spawn_ok(spec);
    auto out = child.take_stdout();
    auto err = child.take_stderr();
    ASSERT_TRUE(out && err);
    auto both = platform::read_both_to_end(*out, *err);
    ASSERT_TRUE(both) << both.error().with_causes();
    EXPECT_EQ(both->first, std::string(300000, 'o'));
    EXPECT_EQ(both->second, std::string(300000, 'e'));
    EXPECT_EQ(child.wait().value(), ExitStatus::exited(0));
}

TEST(ChildProcess, output_to_a_memory_file_is_read_whole_once_the_child_ends) {
    // More than a pipe holds on each stream: the memory file never makes
    // the child wait, while its error stream is still read as it comes.
    auto spec = shell("head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o");
    spec.stdout_mode = Stdio::MemoryFile;
    auto child = spawn_ok(spec);
    EXPECT_FALSE(child.stdout_pipe());
    ASSERT_TRUE(child.has_stdout_file());
    auto err = child.take_stderr();
    platform::PipeReader none;
    auto both = platform::read_both_to_end(none, *err);
    ASSERT_TRUE(both) << both.error().with_causes();
    EXPECT_EQ(both->second, std::string(300000, 'e'));
    EXPECT_EQ(child.wait().value(), ExitStatus::exited(0));
    EXPECT_EQ(child.read_stdout_file().value(), std::string(3000000, 'o'));

    auto quiet = spawn_ok(shell("true"));
    EXPECT_FALSE(quiet.has_stdout_file());
    EXPECT_EQ(quiet.read_stdout_file().value(), "");
}

TEST(ChildProcess, writing_to_a_child_that_is_gone_fails_without_sigpipe) {
    ::signal(SIGPIPE, SIG_DFL);
    auto spec = shell("exit 0");
    spec.stdin_mode = Stdio::Piped;
    auto child = spawn_ok(spec);
    ASSERT_EQ(child.wait().value(), ExitStatus::exited(0));
    auto written = child.stdin_pipe()->write_all("nobody reads this");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is(platform::PlatformErrorKind::Closed));
}

TEST(ChildProcess, exit_poll_and_timed_wait) {
    auto child = spawn_ok(shell("exec sleep 1000"));
    EXPECT_EQ(child.try_wait().value(), std::nullopt);
    EXPECT_EQ(child.wait_for(std::chrono::milliseconds(20)).value(), std::nullopt);
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    auto status = child.wait_for(std::chrono::seconds(30)).value();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, ExitStatus::killed_by(SIGTERM));
    EXPECT_EQ(status->describe(), "signal 15 (Terminated)");
    EXPECT_EQ(child.try_wait().value(), status);
}

TEST(ChildProcess, waiting_from_several_threads_sees_one_status) {
    auto child = spawn_ok(shell("read line; exit 7"));
    std::vector<std::jthread> waiters;
    std::vector<std::optional<ExitStatus>> seen(4);
    for (auto& slot : seen) waiters.emplace_back([&child, &slot] { slot = child.wait().value(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    child.close_stdin();
    waiters.clear();
    for (auto& slot : seen) EXPECT_EQ(slot, ExitStatus::exited(7));
}

TEST(ChildProcess, failures_to_start_say_what_failed) {
    struct Case {
        const char* name;
        ProcessSpec spec;
        std::string message;
    };
    TempDir dir;
    fs::path not_executable = dir.path() / "plain.txt";
    std::ofstream(not_executable) << "text";
    std::vector<Case> cases = {
        {"bare name not on PATH",
         {.program = "qm-no-such-program", .environment = {{"PATH", "/usr/bin:/bin"}}},
         "The program qm-no-such-program could not be started: No such file or directory."},
        {"no PATH at all", {.program = "sh"}, "The program sh could not be started: No such file or directory."},
        {"missing path",
         {.program = "/qm/missing/tool"},
         "The program /qm/missing/tool could not be started: No such file or directory."},
        {"not executable",
         {.program = not_executable},
         fmt::format("The program {} could not be started: Permission denied.", not_executable.string())},
        {"missing working folder",
         {.program = "/bin/true", .working_dir = dir.path() / "gone"},
         fmt::format("The program /bin/true could not be started in the folder {}: No such file or directory.",
                     (dir.path() / "gone").string())},
        // The system would read these only up to the NUL and start something else.
        {"a NUL in the program's path",
         {.program = std::string("/bin/true\0x", 11)},
         "The program /bin/true could not be started: its path holds a NUL character."},
        {"a NUL in the working folder",
         {.program = "/bin/true", .working_dir = dir.path().string() + std::string("\0x", 2)},
         fmt::format("The program /bin/true could not be started in the folder {}: its path holds a NUL character.",
                     dir.path().string())},
    };
    for (const auto& c : cases) {
        auto child = ChildProcess::spawn(c.spec);
        ASSERT_FALSE(child) << c.name;
        EXPECT_EQ(child.error().with_causes(), c.message) << c.name;
    }
    auto missing = ChildProcess::spawn(cases[0].spec);
    EXPECT_TRUE(missing.error().is(platform::PlatformErrorKind::NotFound));
}

std::set<std::string> open_descriptors(int pid) {
    std::set<std::string> out;
    DIR* dir = ::opendir(fmt::format("/proc/{}/fd", pid).c_str());
    if (!dir) return out;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') out.insert(entry->d_name);
    ::closedir(dir);
    return out;
}

TEST(ChildProcess, no_descriptor_leaks_into_a_child) {
    TempDir dir;
    auto lock = platform::FileLock::try_lock(dir.path() / "held.lock");
    ASSERT_TRUE(lock);
    auto pipe = platform::make_pipe();
    ASSERT_TRUE(pipe);
    // Even one opened without close-on-exec, as a careless library might.
    int careless = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(careless, 0);

    // The shell says when it has started and then waits in a builtin, so that
    // no transient descriptor of a program's start-up (the loader's) is seen.
    auto spec = shell("echo ready; read line");
    spec.stdin_mode = Stdio::Piped;
    auto child = spawn_ok(spec);
    std::string said;
    char buffer[16];
    while (said.find('\n') == std::string::npos) {
        auto n = child.stdout_pipe()->read_some(std::span<char>(buffer, sizeof buffer));
        ASSERT_TRUE(n && *n > 0);
        said.append(buffer, *n);
    }
    EXPECT_EQ(open_descriptors(child.pid()), (std::set<std::string>{"0", "1", "2"}));
    ::close(careless);

    // The lock went with its descriptor, which the child never had.
    lock->unlock();
    EXPECT_TRUE(platform::FileLock::try_lock(dir.path() / "held.lock"));
}

TEST(ChildProcess, two_pipe_ends_arrive_as_descriptors_3_and_4) {
    // The child reads a line on 3 and answers it on 4, as a debugging pipe does.
    auto to_child = platform::make_pipe().value();
    auto from_child = platform::make_pipe().value();
    auto spec = shell("read line <&3; echo \"got $line\" >&4");
    spec.descriptor_3 = to_child.reader.native_handle();
    spec.descriptor_4 = from_child.writer.native_handle();
    auto child = spawn_ok(spec);
    to_child.reader.close();
    from_child.writer.close();
    ASSERT_TRUE(to_child.writer.write_all("ping\n"));
    EXPECT_EQ(from_child.reader.read_to_end().value(), "got ping\n");
    EXPECT_EQ(child.wait().value(), ExitStatus::exited(0));
}

std::string status_field(int pid, std::string_view field) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    return {};
}

TEST(ChildProcess, a_child_starts_with_default_signal_handling) {
    // This process ignores SIGPIPE and blocks a signal; the child must not inherit either.
    auto old_handler = ::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    auto child = spawn_ok(shell("exec sleep 1000"));
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::signal(SIGPIPE, old_handler);
    // glibc's posix_spawn leaves its two internal signals (32 and 33) ignored; the standard ones are reset.
    unsigned long long ignored = std::stoull(status_field(child.pid(), "SigIgn"), nullptr, 16);
    EXPECT_EQ(ignored & 0x7fffffffULL, 0u);
    EXPECT_EQ(status_field(child.pid(), "SigBlk"), "0000000000000000");
}

TEST(FileLock, a_second_attempt_fails_at_once) {
    TempDir dir;
    fs::path path = dir.path() / "quillmarch.lock";
    auto first = platform::FileLock::try_lock(path);
    ASSERT_TRUE(first) << first.error().with_causes();
    EXPECT_TRUE(fs::exists(path));

    auto second = platform::FileLock::try_lock(path);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().is(platform::PlatformErrorKind::Busy));
    EXPECT_EQ(second.error().message(), fmt::format("The file {} is already locked.", path.string()));

    // Another process is refused the same way.
    pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        auto attempt = platform::FileLock::try_lock(path);
        ::_exit(!attempt && attempt.error().is(platform::PlatformErrorKind::Busy) ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(other, &raw, 0), other);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);

    first->unlock();
    EXPECT_TRUE(platform::FileLock::try_lock(path));
}

TEST(FileLock, a_missing_folder_is_an_io_error) {
    auto lock = platform::FileLock::try_lock("/qm/missing/folder/quillmarch.lock");
    ASSERT_FALSE(lock);
    EXPECT_TRUE(lock.error().is(platform::PlatformErrorKind::Io));
    EXPECT_EQ(lock.error().message(),
              "The lock file /qm/missing/folder/quillmarch.lock could not be opened: No such file or directory.");
}

}  // namespace
