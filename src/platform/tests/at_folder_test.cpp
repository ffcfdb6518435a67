#include "platform/at_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/copy_tree.h"
#include "platform/folder_entries.h"
#include "platform/read_file.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// What stands at the name before the program writes its own file there.
TEST(OpenNamedAnew, writes_a_plain_file_from_its_start_and_refuses_a_link_a_pipe_or_a_device_without_waiting) {
    qm_test::TempDir dir;
    const fs::path plain = dir.path() / "plain.log";
    std::ofstream(plain) << "an older run's long text";
    fs::create_symlink(plain, dir.path() / "link.log");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.log").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir.path() / "device.log");
    const struct {
        const char* name;
        bool opened;
    } rows[] = {
        {"plain.log", true}, {"new.log", true}, {"link.log", false}, {"pipe.log", false}, {"device.log", false}};
    for (const auto& row : rows) {
        auto opened = platform::open_named_anew(dir.path() / row.name, 0600);
        EXPECT_EQ(opened.has_value(), row.opened) << row.name;
        if (!opened) {
            EXPECT_TRUE(opened.error().is(platform::PlatformErrorKind::Refused)) << row.name;
        }
    }
    EXPECT_EQ(platform::read_named_file(plain, 1024).value_or("?"), "");
    auto missing = platform::open_named_anew(dir.path() / "gone" / "x.log", 0600);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(platform::PlatformErrorKind::NotFound));
}

TEST(AtFolder, makes_only_new_files_and_opens_folders_below_without_following_a_link) {
    qm_test::TempDir dir;
    fs::create_directory(dir.path() / "sub");
    fs::create_directory_symlink(dir.path() / "sub", dir.path() / "to-sub");
    fs::create_symlink(dir.path() / "target", dir.path() / "dangling");
    auto held = platform::hold_named_folder(dir.path());
    ASSERT_TRUE(held) << held.error().with_causes();

    EXPECT_TRUE(platform::make_file_at(held->get(), "new.txt", 0644));
    EXPECT_EQ(platform::make_file_at(held->get(), "new.txt", 0644).error(), EEXIST);
    // A link is never written through, even one that leads nowhere yet.
    EXPECT_EQ(platform::make_file_at(held->get(), "dangling", 0644).error(), EEXIST);
    EXPECT_FALSE(fs::exists(dir.path() / "target"));

    EXPECT_TRUE(platform::open_folder_at(held->get(), "sub", platform::FolderUse::Listing));
    EXPECT_TRUE(platform::open_folder_at(held->get(), "..", platform::FolderUse::Holding));
    EXPECT_FALSE(platform::open_folder_at(held->get(), "to-sub", platform::FolderUse::Listing));
    EXPECT_TRUE(
        platform::open_folder_at(held->get(), "to-sub", platform::FolderUse::Listing, platform::Links::Followed));
    EXPECT_EQ(platform::open_file_at(held->get(), "missing").error(), ENOENT);

    EXPECT_TRUE(platform::hold_named_folder(dir.path() / "missing").error().is(platform::PlatformErrorKind::NotFound));
    EXPECT_EQ(platform::mount_answer(dir.path()).value_or(-1), 0);
    EXPECT_EQ(platform::mount_answer(dir.path() / "missing").value_or(-1), ENOENT);
}

// One name of the folder's is looked at; a path is never walked from it,
// so "sub/file" and "../x" are refused whatever they lead to.
TEST(EntryFacts, looks_at_one_name_a_link_as_itself_unless_followed_and_refuses_a_path) {
    qm_test::TempDir dir;
    dir.write("file.txt", "x");
    dir.write("sub/file.txt", "x");
    fs::create_symlink("sub", dir.path() / "link");
    const platform::UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    const struct {
        const char* name;
        platform::Links links;
        mode_t kind;  // 0: refused with `error`
        int error;
    } rows[] = {
        {"file.txt", platform::Links::Refused, S_IFREG, 0},    {"sub", platform::Links::Refused, S_IFDIR, 0},
        {"link", platform::Links::Refused, S_IFLNK, 0},        {"link", platform::Links::Followed, S_IFDIR, 0},
        {"missing", platform::Links::Refused, 0, ENOENT},      {"sub/file.txt", platform::Links::Refused, 0, EINVAL},
        {"../file.txt", platform::Links::Followed, 0, EINVAL},
    };
    for (const auto& row : rows) {
        const auto facts = platform::entry_facts(folder.get(), row.name, row.links);
        if (row.kind != 0) {
            ASSERT_TRUE(facts) << row.name;
            EXPECT_EQ(facts->st_mode & S_IFMT, row.kind) << row.name;
        } else {
            ASSERT_FALSE(facts) << row.name;
            EXPECT_EQ(facts.error(), row.error) << row.name;
        }
    }
}

}  // namespace

namespace {

// A drive mounted inside a folder that was opened through a link (its text
// is not the mount table's): the entry is told as the drive from where the
// kernel stops, with its helper held and nothing asked of it; the entries
// beside it by their own facts. A stat of the mount would wait until the
// helper is let go, which the test then sees.
TEST(EntryOrDrive, a_drive_mounted_in_a_folder_named_through_a_link_is_told_without_a_look) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    qm_test::TempDir there;
    qm_test::TempDir here;
    const fs::path real = here.mkdir("real");
    std::ofstream(real / "a.txt") << "a";
    fs::create_directory_symlink(real, here.path() / "link");
    if (auto why = server.mount(there.path(), real / "nas")) GTEST_SKIP() << *why;
    const auto folder = platform::hold_named_folder(here.path() / "link");
    ASSERT_TRUE(folder) << folder.error().with_causes();
    qm_test::HeldHelper helper(real / "nas", std::chrono::seconds(20));
    ASSERT_TRUE(helper.held());
    const struct {
        const char* name;
        bool drive;
        bool regular;
    } rows[] = {{"nas", true, false}, {"a.txt", false, true}, {"missing", false, false}};
    for (const auto& row : rows) {
        const platform::EntryOrDrive looked = platform::entry_or_drive(folder->get(), row.name);
        EXPECT_EQ(looked.drive.has_value(), row.drive) << row.name;
        EXPECT_EQ(looked.facts && S_ISREG(looked.facts->st_mode), row.regular) << row.name;
    }
    EXPECT_FALSE(helper.timed_out()) << "the drive's mount was asked";
}

// What a look at one entry told, in a word.
std::string told(const std::expected<struct stat, int>& facts) {
    if (!facts) return facts.error() == EXDEV ? "drive" : std::strerror(facts.error());
    if (S_ISLNK(facts->st_mode)) return "link";
    if (S_ISDIR(facts->st_mode)) return "folder";
    return S_ISREG(facts->st_mode) ? "file" : "other";
}

// Every kind of look a walk of a folder's entries takes, in a folder named
// through a link with a drive mounted on one entry and a link into the
// drive beside it, the drive's helper held: each tells the drive as a drive
// and the entries on this computer as they are, and nothing waits on the
// drive, which the held helper's deadline would show.
TEST(EntryFacts, no_look_at_a_folder_s_entries_asks_a_drive_mounted_on_one_of_them) {
    qm_test::SshServer server;
    if (auto why = server.start()) GTEST_SKIP() << *why;
    qm_test::TempDir there;
    std::ofstream(there.path() / "far.txt") << "far";
    qm_test::TempDir here;
    const fs::path real = here.mkdir("real");
    std::ofstream(real / "a.txt") << "a";
    fs::create_symlink("a.txt", real / "to-a");
    fs::create_symlink("nas/far.txt", real / "to-far");
    fs::create_directory_symlink(real, here.path() / "link");
    if (auto why = server.mount(there.path(), real / "nas")) GTEST_SKIP() << *why;
    const auto folder = platform::hold_named_folder(here.path() / "link");
    ASSERT_TRUE(folder) << folder.error().with_causes();
    const auto to = platform::hold_named_folder(here.mkdir("copied"));
    ASSERT_TRUE(to) << to.error().with_causes();
    qm_test::HeldHelper helper(real / "nas", std::chrono::seconds(20));
    ASSERT_TRUE(helper.held());

    const int at = folder->get();
    const auto entry = [at](const char* name, platform::Links links) {
        return [=] { return told(platform::entry_facts(at, name, links)); };
    };
    const struct {
        const char* look;
        std::function<std::string()> run;
        std::string expected;
    } rows[] = {
        {"the drive's mount", entry("nas", platform::Links::Refused), "drive"},
        {"a link into the drive, followed", entry("to-far", platform::Links::Followed), "drive"},
        {"a link into the drive, as itself", entry("to-far", platform::Links::Refused), "link"},
        {"a local file", entry("a.txt", platform::Links::Refused), "file"},
        {"a local link, followed", entry("to-a", platform::Links::Followed), "file"},
        {"the listing's look", [&] { return platform::entry_or_drive(at, "nas").drive ? "drive" : "asked"; }, "drive"},
        {"a walk's entry",
         [&]() -> std::string {
             const fs::path path = here.path() / "link" / "nas";
             const fs::path relative = "nas";
             const platform::TreeEntry walked{.path = path,
                                              .relative = relative,
                                              .kind = platform::PathKind::Folder,
                                              .depth = 0,
                                              .folder = at,
                                              .name = "nas"};
             const auto facts = walked.facts();
             return facts ? "asked" : facts.error().message();
         },
         (here.path() / "link" / "nas").string() +
             " is a network drive mounted in the folder, which is not looked at here."},
        {"a copy of the folder",
         [&]() -> std::string {
             const auto copied = platform::copy_tree_at({.from = at,
                                                         .name = ".",
                                                         .from_path = here.path() / "link",
                                                         .to = to->get(),
                                                         .as = "real",
                                                         .to_path = "copied/real"});
             return copied ? "copied" : copied.error().message();
         },
         (here.path() / "link" / "nas").string() + " is a network drive mounted inside the folder, so it is not "
                                                   "copied."},
    };
    for (const auto& row : rows) EXPECT_EQ(row.run(), row.expected) << row.look;
    EXPECT_FALSE(helper.timed_out()) << "the drive's mount was asked";
}

// A mount on this computer met at an entry is looked at as any entry is.
TEST(EntryFacts, a_disk_mounted_on_an_entry_is_looked_at_as_any_entry) {
    qm_test::TempDir dir;
    const fs::path disk = dir.mkdir("disk");
    if (::mount("qm-test", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno) << ")";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    std::ofstream(disk / "inside.txt") << "x";
    fs::create_symlink("disk/inside.txt", dir.path() / "to-inside");
    const auto folder = platform::hold_named_folder(dir.path());
    ASSERT_TRUE(folder) << folder.error().with_causes();
    EXPECT_EQ(told(platform::entry_facts(folder->get(), "disk")), "folder");
    EXPECT_EQ(told(platform::entry_facts(folder->get(), "to-inside", platform::Links::Followed)), "file");
    EXPECT_FALSE(platform::entry_or_drive(folder->get(), "disk").drive);
}

}  // namespace
