#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/after_guard.h"
#include "platform/beneath.h"
#include "platform/drive_map.h"
#include "platform/make_folders.h"
#include "platform/root.h"
#include "test_support/own_mounts.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using TempDir = ::qm_test::TempDir;

// What a door did with a change made between its guard and its walk: what
// failed, or empty when it did as the row says.
struct AfterGuardRow {
    const char* name;
    // Run after the guard, on a thread that may wait.
    std::function<void()> between;
    // The door, asked from a thread that must never wait.
    std::function<base::Result<void>()> door;
    // Whether the door is refused with the drive's sentence, or goes on.
    bool refused;
    // After the door, on a thread that may wait: what is wrong, or empty.
    std::function<std::string()> after = [] { return std::string(); };
    // What the refusal says.
    const char* refusal = "lies on the network drive";
};

std::string run_after_guard_row(const AfterGuardRow& row) {
    platform::set_after_guard_for_tests([&] {
        platform::MayBlockHere may_block;
        row.between();
    });
    platform::mark_never_blocking("the UI thread");
    base::Result<void> done = row.door();
    platform::mark_never_blocking(nullptr);
    platform::set_after_guard_for_tests(nullptr);
    platform::set_after_rewalk_for_tests(nullptr);
    if (row.refused && done) return fmt::format("{}: went on into the drive", row.name);
    if (row.refused && done.error().with_causes().find(row.refusal) == std::string::npos)
        return fmt::format("{}: refused with '{}'", row.name, done.error().with_causes());
    if (!row.refused && !done) return fmt::format("{}: refused with '{}'", row.name, done.error().message());
    if (std::string wrong = row.after(); !wrong.empty()) return fmt::format("{}: {}", row.name, wrong);
    return {};
}

base::Result<void> read_beneath_after_guard(const platform::Root& root, const fs::path& file,
                                            const std::string& expected) {
    base::Result<platform::UniqueFd> fd = platform::open_beneath(root, file, O_RDONLY);
    if (!fd) return base::fail(std::move(fd).error());
    char buffer[64] = {};
    const ssize_t got = ::read(fd->get(), buffer, sizeof buffer);
    if (std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0) != expected)
        return base::fail(base::Error(platform::PlatformErrorKind::Io, "It read something else."));
    return {};
}

base::Result<void> folder_beneath_after_guard(const platform::Root& root, const fs::path& folder) {
    base::Result<platform::UniqueFd> fd = platform::open_folder_beneath(root, folder);
    if (!fd) return base::fail(std::move(fd).error());
    return {};
}

using qm_test::own_mounts_allowed;
using qm_test::take_own_mounts;

// A mount made inside a workspace, or a link swapped to lead into one, after
// the guard let the path by: the walk that follows stops at the mount, goes
// on into one on this computer, and refuses a drive with its sentence.
// Here the drive is a folder declared one with a local file system mounted
// on it, which a mount table of one's own allows.
TEST(DriveMetAfterTheGuard, the_walk_enters_a_local_mount_and_refuses_a_declared_drive_mounted_since) {
    TempDir dir;
    const fs::path ws = dir.path() / "ws";
    for (const char* folder : {"ws/sub", "ws/sub2", "ws/local", "ws/here", "nas", "disk", "disk2", "disk3", "nas2"})
        dir.mkdir(folder);
    fs::create_directory_symlink(ws / "here", ws / "to-nas");
    fs::create_directory_symlink(ws / "here", ws / "to-disk");
    fs::create_directory_symlink(dir.path() / "disk2", ws / "to-disk2");
    fs::create_directory_symlink(dir.path() / "disk3", ws / "to-disk3");
    const fs::path nas2 = dir.path() / "nas2";
    const fs::path nas = dir.path() / "nas";
    const auto mount_at = [](const fs::path& at) {
        if (::mount("qm-after-guard", at.c_str(), "tmpfs", 0, nullptr) != 0) std::perror("mount");
    };
    const auto declare = [](const fs::path& at) {
        platform::set_declared_drives({{.root = at.string(), .name = "box:/srv", .lane = "box"}});
    };
    const auto swap_link = [](const fs::path& link, const fs::path& to) {
        fs::remove(link);
        fs::create_directory_symlink(to, link);
    };
    const auto rows_in_own_mounts = [&] {
        take_own_mounts();
        const platform::Root root = platform::Root::open(platform::NamedFolder::user_named(ws)).value();
        const AfterGuardRow rows[] = {
            {"a file below a drive mounted in the workspace",
             [&] {
                 mount_at(ws / "sub");
                 std::ofstream(ws / "sub" / "a.txt") << "drive";
                 declare(ws / "sub");
             },
             [&] { return read_beneath_after_guard(root, "sub/a.txt", "drive"); }, true},
            {"a drive mounted at the folder asked for",
             [&] {
                 mount_at(ws / "sub2");
                 declare(ws / "sub2");
             },
             [&] { return folder_beneath_after_guard(root, "sub2"); }, true},
            {"a file below a local mount made in the workspace",
             [&] {
                 mount_at(ws / "local");
                 std::ofstream(ws / "local" / "a.txt") << "local";
             },
             [&] { return read_beneath_after_guard(root, "local/a.txt", "local"); }, false},
            {"make_folders through a link swapped into a drive",
             [&] {
                 mount_at(nas);
                 declare(nas);
                 swap_link(ws / "to-nas", nas);
             },
             [&] { return platform::make_folders(ws / "to-nas" / "new" / "deeper"); }, true,
             [&] { return fs::exists(nas / "new") ? std::string("a folder was made on the drive") : std::string(); }},
            {"make_folders through a link swapped onto a local mount",
             [&] {
                 mount_at(dir.path() / "disk");
                 swap_link(ws / "to-disk", dir.path() / "disk");
             },
             [&] { return platform::make_folders(ws / "to-disk" / "new" / "deeper"); }, false,
             [&] {
                 return fs::is_directory(dir.path() / "disk" / "new" / "deeper") ? std::string()
                                                                                 : std::string("nothing was made");
             }},
            // The kernel stops at the local mount behind the link, and the
            // whole path is walked again; the link then swapped onto a drive
            // is not taken again by name: the folders are made where that
            // walk was.
            {"make_folders through a link swapped into a drive after its walk at a mount",
             [&] {
                 mount_at(dir.path() / "disk2");
                 mount_at(nas2);
                 declare(nas2);
                 platform::set_after_rewalk_for_tests([&] {
                     platform::MayBlockHere may_block;
                     swap_link(ws / "to-disk2", nas2);
                 });
             },
             [&] { return platform::make_folders(ws / "to-disk2" / "new" / "deeper"); }, false,
             [&] {
                 if (fs::exists(nas2 / "new")) return std::string("a folder was made on the drive");
                 return fs::is_directory(dir.path() / "disk2" / "new" / "deeper")
                            ? std::string()
                            : std::string("nothing was made where the walk had been");
             }},
            {"make_folders with a link into a drive planted at a missing part after its walk",
             [&] {
                 mount_at(dir.path() / "disk3");
                 declare(nas2);
                 platform::set_after_rewalk_for_tests([&] {
                     platform::MayBlockHere may_block;
                     fs::create_directory_symlink(nas2, dir.path() / "disk3" / "planted");
                 });
             },
             [&] { return platform::make_folders(ws / "to-disk3" / "planted" / "deeper"); }, true,
             [&] {
                 return fs::exists(nas2 / "deeper") ? std::string("a folder was made on the drive") : std::string();
             },
             "is a link, not a folder"},
        };
        int failed = 0;
        for (const AfterGuardRow& row : rows) {
            const std::string wrong = run_after_guard_row(row);
            platform::set_declared_drives({});
            if (wrong.empty()) continue;
            std::fprintf(stderr, "%s\n", wrong.c_str());
            ++failed;
        }
        // This process ends without its destructors: its mounts go with it, its folders are taken here.
        for (const char* mounted : {"ws/sub", "ws/sub2", "ws/local", "nas", "disk", "disk2", "disk3", "nas2"})
            ::umount2((dir.path() / mounted).c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(dir.path(), ignored);
        std::fflush(stderr);
        ::_exit(failed);
    };
    if (!own_mounts_allowed()) GTEST_SKIP() << "no mount table of its own can be had here";
    // A process of its own, started anew, so that no mount table was read before it took its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(rows_in_own_mounts(), testing::ExitedWithCode(0), "") << "rows failed (named above)";
}

// The same with a real drive: an sshfs mount made in the workspace, or in
// reach of a link swapped since, after the guard let the path by.
TEST(DriveMetAfterTheGuard, a_network_mount_made_after_the_guard_is_refused_by_the_walk) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    TempDir there;
    TempDir here;
    std::ofstream(there.path() / "a.txt") << "drive";
    const fs::path ws = here.mkdir("ws");
    here.mkdir("ws/sub");
    here.mkdir("ws/here");
    fs::create_directory_symlink(ws / "here", ws / "to-nas");
    const fs::path nas = here.path() / "nas";
    const platform::Root root = platform::Root::open(platform::NamedFolder::user_named(ws)).value();
    std::optional<std::string> unmounted;
    const AfterGuardRow rows[] = {
        {"a file below a drive mounted in the workspace", [&] { unmounted = server.mount(there.path(), ws / "sub"); },
         [&] { return read_beneath_after_guard(root, "sub/a.txt", "drive"); }, true},
        {"make_folders through a link swapped into a drive",
         [&] {
             unmounted = server.mount(there.path(), nas);
             fs::remove(ws / "to-nas");
             fs::create_directory_symlink(nas, ws / "to-nas");
         },
         [&] { return platform::make_folders(ws / "to-nas" / "new"); }, true,
         [&] {
             return fs::exists(there.path() / "new") ? std::string("a folder was made on the drive") : std::string();
         }},
    };
    for (const AfterGuardRow& row : rows) {
        const std::string wrong = run_after_guard_row(row);
        if (unmounted) GTEST_SKIP() << *unmounted;
        EXPECT_EQ(wrong, "");
    }
}

// A folder held on a mount that is taken off lazily while held (a drive
// unmounted under a workspace on it) is named by the kernel from that
// mount's own top, "/": no folder opened since is taken for that root.
TEST(HeldRoots, a_root_on_a_mount_taken_off_since_takes_no_other_folder_for_its_own) {
    TempDir dir;
    const fs::path mounted = dir.mkdir("drive");
    const fs::path other = dir.mkdir("other");
    const auto in_own_mounts = [&] {
        take_own_mounts();
        if (::mount("qm-held", mounted.c_str(), "tmpfs", 0, nullptr) != 0) ::_exit(201);
        if (!platform::Root::hold(platform::NamedFolder::user_named(mounted))) ::_exit(202);
        ::umount2(mounted.c_str(), MNT_DETACH);
        const base::Result<platform::Root> opened = platform::Root::open(platform::NamedFolder::user_named(other));
        const bool own = opened && opened->path() == other;
        if (!own) std::fprintf(stderr, "%s\n", opened ? opened->path().c_str() : opened.error().message().c_str());
        // This process ends without its destructors.
        std::error_code ignored;
        fs::remove_all(dir.path(), ignored);
        std::fflush(stderr);
        ::_exit(own ? 0 : 1);
    };
    if (!own_mounts_allowed()) GTEST_SKIP() << "no mount table of its own can be had here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(in_own_mounts(), testing::ExitedWithCode(0), "");
}

}  // namespace
