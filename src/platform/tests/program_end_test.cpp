#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "platform/local_socket.h"
#include "platform/program_end.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm_test::TempDir;

char thread_state(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t closing = text.rfind(')');
    return closing != std::string::npos && closing + 2 < text.size() ? text[closing + 2] : '?';
}

// Threads of every kind a program has when it ends: one running its own
// code, one inside the kernel that is woken after the stop, one that makes
// new threads all the time. None of them runs another instruction of its
// own once the stop has returned, while the caller goes on.
TEST(ProgramEnd, no_other_thread_runs_once_they_are_stopped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<long> spun{0};
            std::atomic<long> made{0};
            std::atomic<long> woke{0};
            std::atomic<long> reader{0};
            int wake[2];
            if (::pipe(wake) != 0) ::_exit(2);
            std::thread([&] {
                for (;;) spun.fetch_add(1);
            }).detach();
            std::thread([&] {
                reader.store(static_cast<long>(::syscall(SYS_gettid)));
                char byte;
                (void)!::read(wake[0], &byte, 1);
                woke.fetch_add(1);
                for (;;) spun.fetch_add(1);
            }).detach();
            std::thread([&] {
                for (;;) std::thread([&] { made.fetch_add(1); }).join();
            }).detach();
            while (spun.load() == 0 || made.load() == 0 || reader.load() == 0 || thread_state(reader.load()) != 'S')
                std::this_thread::yield();

            platform::detail::stop_other_threads();
            const long spun_then = spun.load();
            const long made_then = made.load();
            (void)!::write(wake[1], "x", 1);
            ::usleep(200'000);
            if (spun.load() != spun_then || made.load() != made_then || woke.load() != 0) {
                static constexpr char words[] = "a thread ran after the stop\n";
                (void)!::write(STDERR_FILENO, words, sizeof words - 1);
                ::_exit(1);
            }
            ::_exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// What a new start looks for is let go by the end even while something else
// keeps the process's descriptors open (here a process sharing its table,
// as a thread stuck in a call to a silent drive does): the lock in the own
// folder (opened through a link to it), a lock handed to the end, and a
// listening socket. A lock elsewhere, not handed, stays with the remnant.
TEST(ProgramEnd, lets_go_of_what_a_new_start_finds_while_the_descriptors_live_on) {
    TempDir own;
    TempDir elsewhere;
    TempDir sockets;
    const fs::path linked = elsewhere.path() / "to-own";
    fs::create_directory_symlink(own.path(), linked);
    const fs::path own_lock = own.path() / "quillmarch.lock";
    const fs::path handed_lock = elsewhere.path() / "handed.lock";
    const fs::path kept_lock = elsewhere.path() / "kept.lock";
    const fs::path socket = sockets.path() / "control";
    int go_on[2];
    ASSERT_EQ(::pipe(go_on), 0);

    const pid_t ending = ::fork();
    ASSERT_GE(ending, 0);
    if (ending == 0) {
        ::close(go_on[1]);
        platform::release_folders_at_end({own.path()});
        auto in_own = platform::FileLock::try_lock(linked / "quillmarch.lock");
        auto handed = platform::FileLock::try_lock(handed_lock);
        auto kept = platform::FileLock::try_lock(kept_lock);
        auto listener = platform::LocalListener::listen(socket);
        if (!in_own || !handed || !kept || !listener) ::_exit(2);
        std::move(*handed).keep_until_exit();
        // Shares the descriptor table, and waits for the test.
        const long remnant = ::syscall(SYS_clone, CLONE_FILES | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
        if (remnant == 0) {
            char byte;
            (void)!::read(go_on[0], &byte, 1);
            ::syscall(SYS_exit_group, 0);
        }
        platform::end_program(remnant > 0 ? 7 : 3);
    }
    ::close(go_on[0]);
    int raw = 0;
    ASSERT_EQ(::waitpid(ending, &raw, 0), ending);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 7) << raw;

    EXPECT_TRUE(platform::FileLock::try_lock(own_lock)) << "the own folder's lock is still held";
    EXPECT_TRUE(platform::FileLock::try_lock(handed_lock)) << "the handed lock is still held";
    auto connected = platform::connect_local(socket);
    ASSERT_FALSE(connected) << "the socket still listens";
    EXPECT_TRUE(connected.error().is(platform::PlatformErrorKind::Closed)) << connected.error().with_causes();
    auto kept = platform::FileLock::try_lock(kept_lock);
    ASSERT_FALSE(kept) << "nothing kept the descriptors open";
    EXPECT_TRUE(kept.error().is(platform::PlatformErrorKind::Busy));

    // The remnant goes, and with it the lock nobody handed over.
    ASSERT_EQ(::write(go_on[1], "x", 1), 1);
    ::close(go_on[1]);
    std::optional<platform::FileLock> freed;
    for (int i = 0; i < 3000 && !freed; ++i) {
        if (auto taken = platform::FileLock::try_lock(kept_lock))
            freed.emplace(std::move(*taken));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(freed);
}

}  // namespace
