/*
 * Checks how a path is matched to a network drive, and how a thread marked as never blocking is
 * kept from waiting on one. The first tests pass made-up mount tables and drive lists as
 * arguments, so the answers do not depend on what is mounted here. The later ones declare a
 * temporary folder to be a drive and put the real file, folder and process functions to it, by its
 * own path and through links. Declared drives, own folders and the thread's mark outlast the call
 * that sets them, so each test that sets one clears it before it ends. Where looks stop when
 * refused, the forbidden ones run in a child process that must die.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/at_folder.h"
#include "platform/drive_map.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "platform/root.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::Drive;
using platform::NetworkMount;

TEST(DriveMap, reads_the_network_mounts_of_a_mountinfo_table) {
    // The mount point is the fifth field, with a space in it written as \040. The optional fields
    // before the lone dash vary in number, none for /mnt/share and two for /mnt/nfs, so the type
    // and source have to be counted from the dash.
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /home/me/remote\\040box rw,nosuid - fuse.sshfs me@box:/srv\\040code rw,user_id=1000\n"
        "41 22 0:51 / /mnt/nfs rw shared:7 master:2 - nfs4 server:/export rw,vers=4.2\n"
        "42 22 0:52 / /mnt/share rw - cifs //server/share rw\n"
        "43 22 0:53 / /mnt/smb rw - smb3 //server/other rw\n"
        "44 22 0:54 / /proc/cpuinfo rw - fuse.lxcfs lxcfs rw\n"
        "45 22 0:55 / /run/user/1000/doc rw - fuse.portal portal rw\n"
        "46 22 0:56 / /media/disk rw - fuseblk /dev/sdb1 rw\n"
        "47 22 0:57 / /mnt/plain rw - fuse somehelper rw\n"
        "48 22 0:58 / /tmp rw - tmpfs tmpfs rw\n"
        "a line that is no mount\n"
        "49 22 0:59 / /mnt/cut rw - fuse.sshfs\n";
    // The table's order is kept. A plain fuse mount counts as a network one, while fuse.lxcfs,
    // fuse.portal and fuseblk do not, so the word fuse alone decides nothing. The last line has a
    // type but no source and is dropped, like the line that is no mount.
    const std::vector<NetworkMount> expected = {
        {"/home/me/remote box", "fuse.sshfs", "me@box:/srv code"},
        {"/mnt/nfs", "nfs4", "server:/export"},
        {"/mnt/share", "cifs", "//server/share"},
        {"/mnt/smb", "smb3", "//server/other"},
        {"/mnt/plain", "fuse", "somehelper"},
    };
    EXPECT_EQ(platform::network_mounts_from_mountinfo(table), expected);
}

TEST(DriveMap, tells_the_mounts_of_every_kind_inside_a_folder_but_not_the_folder_or_its_neighbours) {
    // The folder asked about holds a space, so the escape must be undone before paths are
    // compared. The table also has the folder itself, its parent and a neighbour whose name merely
    // begins the same, "task oneish".
    const std::string table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /w/copies/task\\040one/remote rw - fuse.sshfs me@box:/srv rw\n"
        "41 22 0:51 / /w/copies/task\\040one rw - ext4 /dev/sdb1 rw\n"
        "42 22 0:52 / /w/copies/task\\040one/deep/bind rw - ext4 /dev/sda1 rw\n"
        "43 22 0:53 / /w/copies/task\\040oneish rw - tmpfs tmpfs rw\n"
        "44 22 0:54 / /w/copies rw - tmpfs tmpfs rw\n"
        "a line that is no mount\n";
    // The ext4 mount counts as much as the sshfs one, unlike in the list of network mounts.
    const std::vector<std::string> inside = {"/w/copies/task one/remote", "/w/copies/task one/deep/bind"};
    EXPECT_EQ(platform::mount_points_inside_from_mountinfo(table, "/w/copies/task one"), inside);
    // A slash at the end must not change the answer, nor make the folder count as lying inside
    // itself.
    EXPECT_EQ(platform::mount_points_inside_from_mountinfo(table, "/w/copies/task one/"), inside);
    EXPECT_TRUE(platform::mount_points_inside_from_mountinfo(table, "/w/other").empty());
}

TEST(DriveMap, matches_the_longest_folder_by_its_text) {
    // Two roots share one lane here: a path below /srv/real is given the lane /home/me/work, not
    // its own root.
    const std::vector<Drive> declared = {{"/home/me/work", "box", "/home/me/work"},
                                         {"/srv/real", "box", "/home/me/work"}};
    // /home/me/work is declared and mounted as well. The rows expect the name "box", so the
    // declared drive wins over the mount at the same folder.
    const std::vector<NetworkMount> mounts = {{"/home/me", "fuse.sshfs", "me@outer:/"},
                                              {"/home/me/work", "fuse.sshfs", "me@box:/srv"},
                                              {"/mnt/a b", "nfs", "server:/x"}};
    struct Row {
        const char* path;
        std::optional<std::string> lane;
        const char* name;
    };
    // Dots and doubled slashes are folded before matching: /home/me/work/../other becomes
    // /home/me/other and falls to the outer mount. A match has to end at a whole part of the path,
    // so /home/me/workshop is not below /home/me/work, and /mnt/a is not below "/mnt/a b".
    const Row rows[] = {
        {"/home/me/work/src/a.cpp", "/home/me/work", "box"},
        {"/home/me/work", "/home/me/work", "box"},
        {"/srv/real/x", "/home/me/work", "box"},
        {"/home/me/other", "/home/me", "me@outer:/"},
        {"/home/me/workshop", "/home/me", "me@outer:/"},
        {"/home/me/work/../other", "/home/me", "me@outer:/"},
        {"/home/me//work/./b", "/home/me/work", "box"},
        {"/mnt/a b/c", "/mnt/a b", "server:/x"},
        {"/mnt/a", std::nullopt, ""},
        {"/home", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::optional<Drive> drive = platform::drive_among(declared, mounts, row.path);
        // A failed ASSERT leaves the test, so below this line both sides hold a value or neither
        // does, and row.lane is read only when it is set.
        ASSERT_EQ(drive.has_value(), row.lane.has_value());
        if (!drive) continue;
        EXPECT_EQ(drive->lane, *row.lane);
        EXPECT_EQ(drive->name, row.name);
    }
}

// A home mounted from a server: the program's own data folder in it is read
// where it lies, the rest of the home stays a drive, and so does a drive
// mounted inside the data folder.
TEST(DriveMap, the_programs_own_folders_lie_on_no_drive_but_one_mounted_inside_them) {
    const std::vector<NetworkMount> mounts = {{"/home/me", "nfs4", "server:/home/me"},
                                              {"/home/me/.local/share/Quillmarch/mnt", "fuse.sshfs", "me@box:/"}};
    // The second own folder lies inside the declared drive /srv, so the exemption is tried against
    // a declared drive as well as against a mount.
    const std::vector<std::string> own = {"/home/me/.local/share/Quillmarch", "/srv/data"};
    const std::vector<Drive> declared = {{"/srv", "box", "/srv"}};
    struct Row {
        const char* path;
        std::optional<std::string> lane;
    };
    // The longest match decides among drives and own folders together. For Quillmarch/mnt/a the
    // candidates are /home/me, the own folder and the mount below it; the mount is longest, so the
    // path is on a drive again. Quillmarch/../other folds to a place outside the own folder, and
    // QuillmarchOther only shares its first letters.
    const Row rows[] = {
        {"/home/me/.local/share/Quillmarch/quillmarch.db", std::nullopt},
        {"/home/me/.local/share/Quillmarch", std::nullopt},
        {"/home/me/.local/share/Quillmarch/../other", "/home/me"},
        {"/home/me/.local/share/QuillmarchOther", "/home/me"},
        {"/home/me/src/a.cpp", "/home/me"},
        {"/home/me/.local/share/Quillmarch/mnt/a", "/home/me/.local/share/Quillmarch/mnt"},
        {"/srv/data/logs", std::nullopt},
        {"/srv/code", "/srv"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::optional<Drive> drive = platform::drive_among(declared, mounts, row.path, own);
        ASSERT_EQ(drive.has_value(), row.lane.has_value());
        if (drive) {
            EXPECT_EQ(drive->lane, *row.lane);
        }
    }
}

// The kernel's own mounts (/proc, /dev, /dev/shm) stand in for drives: the
// walk is stopped at each by the kernel, and the table given says what each is.
TEST(DriveMap, a_path_lands_where_the_kernel_takes_its_links_not_where_its_text_points) {
    qm_test::TempDir here;
    const fs::path h = here.path();
    fs::create_directory_symlink("/proc/self", h / "nas");
    fs::create_directory(h / "sub");
    fs::create_directory_symlink("../nas", h / "sub" / "hop");
    fs::create_directory_symlink(h / "sub" / "hop", h / "chain");
    fs::create_symlink("/dev/null", h / "null");
    fs::create_directory_symlink("/dev/shm", h / "shm");
    fs::create_directory_symlink("loop", h / "loop");
    // /dev/shm is left out on purpose, for the row about a mount the table does not list. The
    // types given are the test's own: /proc is called sshfs so that it passes for a drive.
    const std::vector<NetworkMount> table = {
        {"/", "ext4", "/dev/vda"}, {"/proc", "fuse.sshfs", "me@box:/"}, {"/dev", "devtmpfs", "udev"}};
    struct Row {
        fs::path path;
        fs::path landed;
        std::optional<std::string> lane;
        int error;
    };
    // Past a drive's mount point the rest is folded as text: nas/status lands on
    // /proc/self/status, though /proc/self is itself a link. In sub/hop/../x the links lead to
    // /proc/self first, and only then does the .. take "self" away, giving /proc/x; folding the
    // text first would have given sub/x. After an error the rest is taken as written too, so in
    // missing/../nas/x the link nas is not followed and no drive is reported.
    const Row rows[] = {
        {h / "nas/status", "/proc/self/status", "/proc", 0},
        {h / "sub/hop/../x", "/proc/x", "/proc", 0},
        {h / "chain/a/../b", "/proc/self/b", "/proc", 0},
        // A mount the table calls local is entered.
        {h / "null", "/dev/null", std::nullopt, 0},
        // One it does not list is taken for a drive until it does.
        {h / "shm/f", "/dev/shm/f", "/dev/shm", 0},
        {h / "sub/../sub", h / "sub", std::nullopt, 0},
        {h / "missing/../nas/x", h / "nas/x", std::nullopt, ENOENT},
        {h / "null/x", "/dev/null/x", std::nullopt, ENOTDIR},
        {h / "loop/x", h / "loop/x", std::nullopt, ELOOP},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string());
        const platform::Landing landing = platform::landing_among({}, table, row.path);
        EXPECT_EQ(landing.path, row.landed);
        EXPECT_EQ(landing.error, row.error);
        ASSERT_EQ(landing.drive.has_value(), row.lane.has_value());
        if (landing.drive) {
            EXPECT_EQ(landing.drive->lane, *row.lane);
        }
    }
    // An empty path names nothing, not the working folder.
    EXPECT_EQ(platform::landing_among({}, table, "").error, ENOENT);
    // The program's own folder on such a drive is still its own, reached through a link too.
    EXPECT_FALSE(platform::landing_among({}, table, h / "nas/own/db", {"/proc/self/own"}).drive.has_value());
    // A declared drive's folder ends the walk there, named by its canonical form too.
    const std::vector<Drive> declared = {
        {.root = "/srv/box", .name = "box", .lane = "box", .real = (h / "sub").string()}};
    // The path does not begin with the declared root /srv/box; it is the real folder, h/sub, that
    // matches. The walk ends there, so hop is not followed to /proc, and hop/../deep folds to
    // deep.
    const platform::Landing on_declared = platform::landing_among(declared, table, h / "sub/hop/../deep");
    ASSERT_TRUE(on_declared.drive.has_value());
    EXPECT_EQ(on_declared.drive->lane, "box");
    EXPECT_EQ(on_declared.path, h / "sub/deep");
}

// A folder declared as a drive for the test's length, so that no mount is needed.
class DeclaredDrive {
public:
    DeclaredDrive() {
        // The folder's path serves as both root and lane, and "test-server" is the name that the
        // messages are searched for.
        platform::set_declared_drives({{m_folder.path().string(), "test-server", m_folder.path().string()}});
    }
    // Clears the list a test may have set in place of the constructor's as well. The destructor's
    // body runs before m_folder is destroyed, so the folder is no longer declared by the time it
    // goes.
    ~DeclaredDrive() { platform::set_declared_drives({}); }
    const fs::path& path() const { return m_folder.path(); }

private:
    qm_test::TempDir m_folder;
};

TEST(DriveMap, follows_local_links_up_to_a_drive_and_takes_the_rest_as_written) {
    DeclaredDrive drive;
    qm_test::TempDir here;
    fs::create_directory_symlink(drive.path(), here.path() / "to-drive");
    // The drive also declared by a second name, which is made canonical under its real folder.
    fs::create_directory_symlink(drive.path(), here.path() / "alias");
    const std::string root = drive.path().string();
    // The first entry repeats what DeclaredDrive set, because this call gives the whole list anew.
    // The second has a root that is a link and a real folder to go with it, so alias/x/./y must
    // come out as x/y under the drive's own path.
    platform::set_declared_drives(
        {{.root = root, .name = "test-server", .lane = root},
         {.root = (here.path() / "alias").string(), .name = "test-server", .lane = root, .real = root}});
    // The target is text relative to the link's own folder, so it may be written before sub
    // exists; sub has to be there by the time the link is followed.
    fs::create_directory_symlink("sub/../to-drive", here.path() / "relative");
    fs::create_directory(here.path() / "sub");
    fs::create_symlink("missing", here.path() / "dangling");
    struct Row {
        fs::path path;
        std::optional<fs::path> expected;
        // The weak form's answer, which takes what is missing as written.
        fs::path weakly;
    };
    const fs::path real_here = fs::canonical(here.path());
    // What lies beyond a drive's folder is not looked at, so not/there/../file succeeds although
    // nothing of it exists. On the local side a missing part makes the strict form fail. The weak
    // form then keeps the name as written: dangling stays dangling instead of becoming its target,
    // and nothing/to-drive is not taken for the link of that name.
    const Row rows[] = {
        {here.path() / "to-drive/not/there/../file", drive.path() / "not/file", drive.path() / "not/file"},
        {here.path() / "relative/a", drive.path() / "a", drive.path() / "a"},
        {here.path() / "sub/../to-drive", drive.path(), drive.path()},
        {here.path() / "sub", here.path() / "sub", real_here / "sub"},
        {here.path() / "alias/x/./y", drive.path() / "x/y", drive.path() / "x/y"},
        {here.path() / "dangling", std::nullopt, real_here / "dangling"},
        {here.path() / "nothing/to-drive", std::nullopt, real_here / "nothing/to-drive"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string());
        auto resolved = platform::canonical_until_drive(row.path);
        ASSERT_EQ(resolved.has_value(), row.expected.has_value());
        if (resolved) {
            EXPECT_EQ(*resolved, *row.expected);
        }
        // Asked from a thread that must never wait, as the window's keys are.
        platform::mark_never_blocking("the UI thread");
        auto weakly = platform::weakly_canonical_until_drive(row.path);
        // The mark is taken off before the ASSERT below, which could otherwise leave the test with
        // this thread still marked.
        platform::mark_never_blocking(nullptr);
        ASSERT_TRUE(weakly) << weakly.error().message();
        EXPECT_EQ(*weakly, row.weakly);
    }
}

using DriveGuardDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others, so these forks happen
// early in the run.
TEST(DriveGuardDeathTest, a_drive_path_looked_at_from_a_marked_thread_stops_or_is_refused) {
    DeclaredDrive drive;
    const fs::path file = drive.path() / "notes.txt";
    qm_test::TempDir here;
    const fs::path local = here.path();
    const fs::path link = local / "to-drive";
    fs::create_directory_symlink(drive.path(), link);
    struct Look {
        const char* caller;
        std::function<bool()> look;
    };
    // The first member is the name the stop message must carry, which is not always the function
    // called: Root::hold is reported as Root::open. A look through the link has a path outside the
    // drive, so it is caught only if the guard follows links and does not just compare text.
    const std::vector<Look> looks = {
        {"Root::open",
         [&] { return platform::Root::open(platform::NamedFolder::user_named(drive.path())).has_value(); }},
        {"Root::open", [&] { return platform::Root::open(platform::NamedFolder::user_named(link)).has_value(); }},
        {"Root::open", [&] { return platform::Root::hold(platform::NamedFolder::user_named(link)).has_value(); }},
        {"canonical_path", [&] { return platform::canonical_path(file).has_value(); }},
        {"canonical_path", [&] { return platform::canonical_path(link / "notes.txt").has_value(); }},
        {"ChildProcess::spawn",
         [&] { return platform::ChildProcess::spawn({.program = "true", .working_dir = drive.path()}).has_value(); }},
        {"read_regular_file", [&] { return platform::read_regular_file(file, 100).has_value(); }},
        {"path_facts", [&] { return platform::path_facts(file).has_value(); }},
        {"path_facts", [&] { return platform::path_facts(link / "notes.txt").has_value(); }},
        {"check_writable", [&] { return platform::check_writable(link / "notes.txt").has_value(); }},
        {"open_named_folder", [&] { return platform::open_named_folder(drive.path()).has_value(); }},
        {"open_named_for_writing",
         [&] {
             return platform::open_named_for_writing(drive.path() / "new.txt", platform::Creating::OnlyNew, 0600)
                 .has_value();
         }},
        // Through a link, each door that opens a named path.
        {"NamedFile::open", [&] { return platform::NamedFile::open(link / "notes.txt").has_value(); }},
        {"open_named_folder", [&] { return platform::open_named_folder(link).has_value(); }},
        {"open_named_for_writing",
         [&] {
             return platform::open_named_for_writing(link / "new.txt", platform::Creating::IfMissing, 0600).has_value();
         }},
        {"open_named_anew", [&] { return platform::open_named_anew(link / "new.txt", 0600).has_value(); }},
        {"hold_named_folder", [&] { return platform::hold_named_folder(link).has_value(); }},
        {"read_regular_file", [&] { return platform::read_regular_file(link / "notes.txt", 100).has_value(); }},
        {"FolderFiles::open", [&] { return platform::FolderFiles::open(link / ".", 10).has_value(); }},
        {"ChildProcess::spawn",
         [&] { return platform::ChildProcess::spawn({.program = "true", .working_dir = link}).has_value(); }},
        {"make_folders", [&] { return platform::make_folders(drive.path() / "made" / "deeper").has_value(); }},
        {"make_folders", [&] { return platform::make_folders(link / "made").has_value(); }},
        {"make_own_folder", [&] { return platform::make_own_folder(drive.path() / "own").has_value(); }},
        {"make_own_folder", [&] { return platform::make_own_folder(link / "own").has_value(); }},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.caller);
        if (platform::looks_stop_when_refused()) {
            // The statement runs in a child process, so the mark set in it never reaches this one
            // and needs no clearing. The message must name the drive's folder even when the look
            // was given the link, then the server, then the thread's role.
            EXPECT_DEATH(
                {
                    platform::mark_never_blocking("the UI thread");
                    (void)look.look();
                },
                std::string(look.caller) + " looked at " + drive.path().string() + ".*test-server.*the UI thread");
        } else {
            // Here the look runs in this process, so the mark has to be cleared again before the
            // next row.
            platform::mark_never_blocking("the UI thread");
            EXPECT_FALSE(look.look());
            platform::mark_never_blocking(nullptr);
        }
    }
    // A local path on the marked thread, and the drive's path on an unmarked
    // one (a drive's own thread) or under a lifted mark, are looked at.
    fs::create_directory(local / "real");
    std::ofstream(local / "file") << "x";
    platform::mark_never_blocking("the UI thread");
    EXPECT_TRUE(platform::canonical_path(local).has_value());
    // A root opened there is the folder the walk reached, and only a folder.
    EXPECT_TRUE(platform::Root::open(platform::NamedFolder::user_named(local / "real")).has_value());
    EXPECT_FALSE(platform::Root::open(platform::NamedFolder::user_named(local / "file")).has_value());
    // A folder that is not there must be told apart from a refused drive: the error is NotFound,
    // which callers can act on.
    auto missing = platform::Root::open(platform::NamedFolder::user_named(local / "missing"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is(platform::PlatformErrorKind::NotFound)) << missing.error().message();
    {
        // The mark is lifted for this scope only; the check after it makes sure that the same role
        // is back once the object is gone.
        platform::MayBlockHere lifted;
        EXPECT_TRUE(platform::Root::open(platform::NamedFolder::user_named(drive.path())).has_value());
    }
    EXPECT_STREQ(platform::never_blocking_role(), "the UI thread");
    platform::mark_never_blocking(nullptr);
    bool opened = false;
    std::thread lane(
        [&] { opened = platform::Root::open(platform::NamedFolder::user_named(drive.path())).has_value(); });
    // The join comes before opened is read, so the other thread's write to it is finished and
    // visible here.
    lane.join();
    EXPECT_TRUE(opened);
}

// On a thread that must never wait, each door opens what the guard's walk
// reached rather than the name again; what it answers must still be what
// open(2) and stat(2) answer for the name.
TEST(DriveGuardDeathTest, a_marked_threads_doors_open_what_the_walk_reached_as_the_name_would) {
    qm_test::TempDir here;
    const fs::path h = here.path();
    here.write("real/file.txt", "text");
    fs::create_directory_symlink("real", h / "folder-link");
    fs::create_symlink("real/file.txt", h / "file-link");
    fs::create_symlink("nowhere", h / "dangling");
    // Opening a FIFO for reading in the ordinary way waits for a writer, and none ever comes. A
    // door that did so would hang the test at the refusals below.
    ASSERT_EQ(::mkfifo((h / "real/pipe").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (h / "real/socket").string();
    // sun_path is an array of fixed length. The strict comparison leaves room for the closing
    // zero, which the zeroed address already holds.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding is what creates the socket's name in the folder; nothing has to listen for the doors
    // to meet it there.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct stat real_file {};
    ASSERT_EQ(::stat((h / "real/file.txt").c_str(), &real_file), 0);

    platform::mark_never_blocking("the UI thread");
    // The many ASSERTs below can leave the test at any of them, so a destructor clears the mark on
    // each way out.
    struct Unmark {
        ~Unmark() { platform::mark_never_blocking(nullptr); }
    } unmark;
    using platform::Links;
    // stat and lstat through links.
    auto followed = platform::path_facts(h / "folder-link/file.txt");
    ASSERT_TRUE(followed) << followed.error().message();
    EXPECT_EQ(followed->st_ino, real_file.st_ino);
    // With Links::Refused the facts are those of the link itself, as lstat gives them, and not an
    // error.
    auto link_itself = platform::path_facts(h / "file-link", Links::Refused);
    ASSERT_TRUE(link_itself);
    EXPECT_TRUE(S_ISLNK(link_itself->st_mode));
    // A dangling link is still a name that is taken, so this holds although path_facts, which
    // follows the link, finds nothing.
    EXPECT_TRUE(platform::names_anything(h / "dangling"));
    auto dangling = platform::path_facts(h / "dangling");
    ASSERT_FALSE(dangling);
    EXPECT_TRUE(dangling.error().is(platform::PlatformErrorKind::NotFound));
    EXPECT_TRUE(platform::check_writable(h / "file-link").has_value());
    auto nothing_there = platform::check_writable(h / "dangling");
    ASSERT_FALSE(nothing_there);
    EXPECT_TRUE(nothing_there.error().is(platform::PlatformErrorKind::NotFound));
    // Reads: a link at the last part is followed or refused as asked, and a
    // pipe or a socket is named, never waited on.
    auto read = platform::NamedFile::open(h / "file-link");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->read_all(100).value(), "text");
    const std::pair<fs::path, std::string> refusals[] = {
        {h / "real/pipe", "a named pipe (FIFO)"},
        {h / "real/socket", "a socket"},
        {h / "folder-link", "a folder"},
    };
    for (const auto& [path, kind] : refusals) {
        auto refused = platform::NamedFile::open(path);
        ASSERT_FALSE(refused) << path;
        EXPECT_NE(refused.error().message().find(kind), std::string::npos) << refused.error().message();
    }
    auto no_link = platform::NamedFile::open(h / "file-link", Links::Refused);
    ASSERT_FALSE(no_link);
    EXPECT_NE(no_link.error().message().find("a symbolic link"), std::string::npos);
    // Only the last part may not be a link: the next line reads the same file through a link that
    // stands for its folder.
    EXPECT_FALSE(platform::read_regular_file(h / "file-link", 100).has_value());
    EXPECT_EQ(platform::read_regular_file(h / "folder-link/file.txt", 100).value_or(""), "text");
    // Folders.
    EXPECT_TRUE(platform::open_named_folder(h / "folder-link").has_value());
    EXPECT_FALSE(platform::open_named_folder(h / "folder-link", Links::Refused).has_value());
    EXPECT_FALSE(platform::open_named_folder(h / "file-link").has_value());
    EXPECT_TRUE(platform::hold_named_folder(h / "folder-link").has_value());
    auto files = platform::FolderFiles::open(h / "real", 10);
    ASSERT_TRUE(files.has_value());
    // The pipe and the socket in the same folder are left out of the names. This check has to come
    // before the writes below, which add files to real.
    EXPECT_EQ(files->names(), std::vector<std::string>{"file.txt"});
    // A link as the folder's own last part is refused here, which is why the drive looks above
    // reach this door through the link followed by a dot.
    EXPECT_FALSE(platform::FolderFiles::open(h / "folder-link", 10).has_value());
    // Writes: a new file is made in the folder the walk reached, one only
    // new fails on any name taken, a link among them.
    auto made = platform::open_named_for_writing(h / "folder-link/new.txt", platform::Creating::OnlyNew, 0600);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_TRUE(fs::exists(h / "real/new.txt"));
    // Creating only a new file fails on a dangling link too, instead of following it and making
    // "nowhere".
    for (const fs::path& taken : {h / "real/new.txt", h / "dangling"}) {
        auto again = platform::open_named_for_writing(taken, platform::Creating::OnlyNew, 0600);
        ASSERT_FALSE(again) << taken;
        EXPECT_TRUE(again.error().is(platform::PlatformErrorKind::Busy)) << again.error().message();
    }
    // The name exists, so IfMissing opens the file behind the link; the other modes above and
    // below turn the same kind of link down.
    EXPECT_TRUE(platform::open_named_for_writing(h / "file-link", platform::Creating::IfMissing, 0600).has_value());
    // IfMissing is about the file alone: a missing folder on the way is reported, not made.
    auto missing_folder = platform::open_named_for_writing(h / "none/new.txt", platform::Creating::IfMissing, 0600);
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(missing_folder.error().is(platform::PlatformErrorKind::NotFound));
    EXPECT_TRUE(platform::open_named_anew(h / "folder-link/anew.txt", 0600).has_value());
    EXPECT_FALSE(platform::open_named_anew(h / "file-link", 0600).has_value());
    EXPECT_FALSE(platform::open_named_anew(h / "real/pipe", 0600).has_value());
    // An atomic write refuses a link on the way to its folder unless asked to follow it.
    EXPECT_FALSE(platform::write_file_atomically(platform::Unconfined{h / "folder-link/w.txt"}, "w").has_value());
    EXPECT_TRUE(platform::write_file_atomically(platform::Unconfined{h / "real/w.txt"}, "w").has_value());
    // This is the write that follows links, so the new file has to appear in the real folder.
    EXPECT_TRUE(platform::replace_file(platform::Unconfined{h / "folder-link/r.txt"}, "r").has_value());
    EXPECT_TRUE(fs::exists(h / "real/r.txt"));
    // A program started in a folder named through a link runs where it led.
    platform::ProcessSpec pwd{.program = "/bin/sh", .arguments = {"-c", "pwd -P"}, .working_dir = h / "folder-link"};
    // pwd -P prints the folder with its links resolved, and the pipe lets the test compare it with
    // the real one.
    pwd.stdout_mode = platform::Stdio::Piped;
    auto started = platform::ChildProcess::spawn(pwd);
    ASSERT_TRUE(started) << started.error().message();
    std::string out;
    std::array<char, 512> buffer{};
    // The output is read to its end before the wait, so the child cannot be stuck on a full pipe
    // while this side waits for it. An empty read or an error ends the loop.
    for (;;) {
        base::Result<std::size_t> got = started->stdout_pipe()->read_some(buffer);
        if (!got || *got == 0) break;
        out.append(buffer.data(), *got);
    }
    EXPECT_EQ(out, (h / "real").string() + "\n");
    (void)started->wait();
    // A working folder that turns out to be a file must make spawn itself fail, not the program
    // once started.
    pwd.working_dir = h / "file-link";
    EXPECT_FALSE(platform::ChildProcess::spawn(pwd).has_value());
    ::close(listener);
}

// The data folder on a home that is a drive: the UI thread reads and writes
// the program's own files there, and is still stopped beside them.
TEST(DriveGuardDeathTest, the_programs_own_folder_on_a_drive_is_looked_at_from_a_marked_thread) {
    DeclaredDrive drive;
    const fs::path data = drive.path() / "Quillmarch";
    fs::create_directory(data);
    platform::set_own_folders({data});
    // Declared after drive and so destroyed before it: the own folders are cleared while the drive
    // still stands.
    struct Unset {
        ~Unset() { platform::set_own_folders({}); }
    } unset;
    platform::mark_never_blocking("the UI thread");
    // The write comes first because the read on the next line needs the file it makes.
    EXPECT_TRUE(platform::replace_file(platform::Unconfined{data / "settings"}, "a").has_value());
    EXPECT_TRUE(platform::read_regular_file(data / "settings", 100).has_value());
    EXPECT_TRUE(platform::Root::open(platform::NamedFolder::user_named(data)).has_value());
    // Only EXPECTs stand between the mark and this line, so a failed check cannot skip the
    // clearing.
    platform::mark_never_blocking(nullptr);
    // The drive's top lies above the data folder, so the exemption must not cover it: declaring an
    // own folder opens that folder and what is below it, not the drive around it.
    if (platform::looks_stop_when_refused()) {
        EXPECT_DEATH(
            {
                platform::mark_never_blocking("the UI thread");
                (void)platform::Root::open(platform::NamedFolder::user_named(drive.path()));
            },
            "Root::open looked at " + drive.path().string());
    }
}

}  // namespace
