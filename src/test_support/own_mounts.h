#pragma once

// A mount table of the calling process's own, in which a test may mount a
// tmpfs or bind a folder without touching the machine's table. The process
// must not have read its table yet (the program keeps what it read), so a
// test takes it in a death test's child started anew:
//
//   if (!qm_test::own_mounts_allowed()) GTEST_SKIP() << "no mount table of its own can be had here";
//   GTEST_FLAG_SET(death_test_style, "threadsafe");
//   EXPECT_EXIT((qm_test::take_own_mounts(), ::_exit(check())), testing::ExitedWithCode(0), "");

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace qm_test {

// Takes a table of its own, or ends the process with 200.
inline void take_own_mounts() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(200);
    if (uid != 0) {
        const auto put = [](const char* file, const std::string& line) { std::ofstream(file) << line; };
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", fmt::format("0 {} 1", uid));
        put("/proc/self/gid_map", fmt::format("0 {} 1", gid));
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(200);
}

// Whether a table of its own can be had here, asked in a child.
inline bool own_mounts_allowed() {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        take_own_mounts();
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qm_test
