/*
 * Checks how a path on this computer is matched to a folder on a server and back, which drives are
 * accepted, how their list is stored as JSON, and how mount table text tells what a folder lies
 * on. Some tests install a list for the whole process with set_drives and end by setting an empty
 * one, since a list left behind would change the answers of tests that run later in the same
 * process. The others pass their drives, JSON or table text as arguments, so they depend on no
 * real mount.
 */
#include <gtest/gtest.h>

#include "remote/drives.h"

namespace {

using remote::NetworkDrive;

// Host and port are the same for each drive built here, so cases differ only in their folders. An
// empty resolved form stands for a drive with no second local path.
NetworkDrive drive(std::string local, std::string remote, std::string resolved = {}) {
    return NetworkDrive{.local = std::move(local),
                        .resolved = std::move(resolved),
                        .host = "box",
                        .port = {},
                        .remote = std::move(remote)};
}

TEST(Mapping, local_paths_map_through_the_longest_whole_component_match) {
    // The order is part of the test. "/mnt/z" stands before the longer "/mnt/z/work", so taking
    // the first match would turn "/mnt/z/work/repo" into "/srv/z/work/repo" instead of
    // "/srv/work/repo". The second "/mnt/z" comes later and must lose the tie. The remote "/"
    // checks that joining gives "/a", not "//a".
    const std::vector<NetworkDrive> drives = {drive("/mnt/z", "/srv/z"), drive("/mnt/z/work", "/srv/work/"),
                                              drive("/mnt/z", "/srv/second"), drive("/mnt/root", "/"),
                                              drive("/mnt/other", "/srv/o", "/real/other")};
    struct Case {
        std::string path;
        std::optional<std::string> server;
    };
    const Case cases[] = {
        {"/mnt/z//work/repo/", "/srv/work/repo"},  // the longer drive, not the earlier one
        {"/mnt/z/a", "/srv/z/a"},                  // a tie goes to the earlier drive
        {"/mnt/z", "/srv/z"},
        {"/mnt/z2/x", std::nullopt},  // whole components only
        {"/mnt/z/./sub/../x", "/srv/z/x"},
        {"/mnt/Z/a", std::nullopt},  // names are case-sensitive
        {"/mnt/root", "/"},
        {"/mnt/root/a", "/a"},
        {"/real/other/b", "/srv/o/b"},  // the resolved form matches too
        {"mnt/z/a", std::nullopt},      // relative paths never map
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // A missing match becomes nullopt, so one comparison covers both the mapped and the
        // unmapped cases.
        auto match = remote::match_drive(drives, c.path);
        EXPECT_EQ(match ? std::optional(match->server_path) : std::nullopt, c.server) << c.path;
    }
}

TEST(Mapping, a_path_on_a_drive_may_be_a_file_without_a_look) {
    const std::filesystem::path here = std::filesystem::temp_directory_path();
    // Nothing exists at this folder, so a yes for a path below it can only come from the list, not
    // from the disk.
    remote::set_drives({drive("/mnt/quillmarch-no-such-drive", "/srv")});
    EXPECT_TRUE(remote::may_be_file("/mnt/quillmarch-no-such-drive/gone.txt"));
    // Off the drives the disk decides: the temporary directory exists but is a folder, and the
    // name below it is missing, so both give false.
    EXPECT_FALSE(remote::may_be_file(here));
    EXPECT_FALSE(remote::may_be_file(here / "quillmarch-no-such-file.txt"));
    EXPECT_TRUE(remote::may_be_file("/proc/self/status"));
    // With the list emptied the same path is looked up on disk, and the earlier yes turns into no.
    remote::set_drives({});
    EXPECT_FALSE(remote::may_be_file("/mnt/quillmarch-no-such-drive/gone.txt"));
}

// Nothing under these drives exists: every answer on a drive is made
// without a look, and only the paths on no drive are looked at.
TEST(Mapping, a_path_on_a_drive_is_a_folder_and_canonical_without_a_look) {
    const std::filesystem::path here = std::filesystem::temp_directory_path();
    // The second drive has a resolved form that differs from its local folder, which the cases
    // below need to tell the two spellings apart.
    remote::set_drives({drive("/mnt/quillmarch-no-such-drive", "/srv"),
                        drive("/home/u/quillmarch-link", "/srv/l", "/mnt/quillmarch-real")});
    EXPECT_TRUE(remote::may_be_folder("/mnt/quillmarch-no-such-drive/gone"));
    EXPECT_TRUE(remote::may_be_folder(here));
    EXPECT_FALSE(remote::may_be_folder(here / "quillmarch-no-such-folder"));
    struct Case {
        std::string path;
        std::optional<std::string> canonical;
    };
    const Case cases[] = {
        {"/mnt/quillmarch-no-such-drive//src/./a/../b/", "/mnt/quillmarch-no-such-drive/src/b"},
        {"/mnt/quillmarch-no-such-drive", "/mnt/quillmarch-no-such-drive"},
        // Written through the drive's own folder, it comes back in its real form.
        {"/home/u/quillmarch-link/src", "/mnt/quillmarch-real/src"},
        {"/mnt/quillmarch-real/src", "/mnt/quillmarch-real/src"},
        {"/mnt/quillmarch-no-such-drive-2/src", std::nullopt},
        {"mnt/quillmarch-no-such-drive/src", std::nullopt},
    };
    for (const auto& c : cases) {
        auto unlooked = remote::unlooked_drive_path(c.path);
        EXPECT_EQ(unlooked ? std::optional(unlooked->string()) : std::nullopt, c.canonical) << c.path;
    }
    // Resolving this missing folder on disk would fail, so success shows the drive's path was
    // returned from its text alone.
    auto on_drive = remote::canonical_unless_on_drive("/mnt/quillmarch-no-such-drive/src");
    ASSERT_TRUE(on_drive) << on_drive.error().with_causes();
    EXPECT_EQ(*on_drive, "/mnt/quillmarch-no-such-drive/src");
    // A path on no drive is really resolved, and the system's own error has to reach the caller.
    auto missing = remote::canonical_unless_on_drive(here / "quillmarch-no-such-folder");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("No such file or directory"), std::string::npos)
        << missing.error().message();
    remote::set_drives({});
}

TEST(Mapping, server_paths_come_back_to_the_local_folder) {
    // The trailing slash on the server folder must not count: "/srv/code" itself still maps to
    // "/mnt/z", while "/srv/codex" stays outside.
    const NetworkDrive d = drive("/mnt/z", "/srv/code/");
    EXPECT_EQ(remote::server_to_local(d, "/srv/code/a/./b/../c"), std::filesystem::path("/mnt/z/a/c"));
    EXPECT_EQ(remote::server_to_local(d, "/srv/code"), std::filesystem::path("/mnt/z"));
    EXPECT_EQ(remote::server_to_local(d, "/srv/Code/a"), std::nullopt);
    EXPECT_EQ(remote::server_to_local(d, "/srv/codex"), std::nullopt);
    // With no local folder given, the resolved form is the base of the answer.
    EXPECT_EQ(remote::server_to_local(drive("", "/srv", "/real"), "/srv/x"), std::filesystem::path("/real/x"));
}

TEST(Mapping, only_well_formed_drives_reach_the_process_list) {
    NetworkDrive good = drive("/mnt/a", "/srv/a");
    NetworkDrive port_zero = good;
    port_zero.port = 0;
    NetworkDrive bad_host = good;
    // A host that starts with a dash could be read as an option on a command line, so it is
    // refused.
    bad_host.host = "-oProxyCommand=x";
    NetworkDrive spaced = good;
    spaced.host = "a b";
    NetworkDrive relative = drive("/mnt/b", "srv/b");
    // The valid drive comes last, behind five malformed ones, so each bad entry must be dropped by
    // itself without ending the list.
    remote::set_drives({port_zero, bad_host, spaced, relative, drive("/mnt/c", ""), good});
    EXPECT_EQ(remote::drives(), std::vector<NetworkDrive>{good});
    EXPECT_TRUE(remote::map_local_path("/mnt/a/x"));
    EXPECT_FALSE(remote::map_local_path("/mnt/b/x"));
    remote::set_drives({});
    EXPECT_FALSE(remote::map_local_path("/mnt/a/x"));
    EXPECT_EQ(relative.problem(), "Give the folder on the server as a full path, like /srv/code.");
    EXPECT_EQ(port_zero.problem(), "The port must be between 1 and 65535.");
    // A folder of blanks alone counts as not chosen.
    EXPECT_EQ(drive(" ", "/").problem(), "Choose the folder on this computer.");
    for (std::string host : {"user@box", "alias", "10.0.0.2"}) EXPECT_TRUE(remote::valid_host(host)) << host;
    // Besides plain blanks, this covers a no-break space, both kinds of quote and the delete
    // character.
    for (std::string host : {"", "-x", "a\tb", "a\u00a0b", "a\"b", "a'b", "a\x7f"})
        EXPECT_FALSE(remote::valid_host(host));
}

TEST(Mapping, the_stored_list_reads_back_and_refuses_bad_values_whole) {
    const std::string written = remote::drives_json({drive("/mnt/a", "/srv/a")}).dump();
    EXPECT_EQ(written, R"([{"local":"/mnt/a","resolved":"","host":"box","port":null,"remote":"/srv/a"}])");
    EXPECT_EQ(remote::drives_from_json(written), std::vector<NetworkDrive>{drive("/mnt/a", "/srv/a")});
    // Two entry forms are read: an object, where absent fields and unknown keys are allowed, and
    // an array, where position decides, so "/y" lands in resolved. Blanks around the list do no
    // harm.
    auto two = remote::drives_from_json(R"( [{"local":"/l","host":"h","extra":1,"port":22},["/x","/y"]] )");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].port, 22);
    EXPECT_EQ(two[1].resolved, "/y");
    // Each text breaks one rule, such as a port outside the 16-bit range, a key given twice, six
    // values for five fields, or text after the list. The result is an empty list, not an entry
    // with defaults.
    for (const char* bad :
         {"not json", R"({"local":"/l"})", R"([{"port":"22"}])", R"([{"port":70000}])", R"([{"port":-1}])",
          R"([{"host":null}])", R"([{"remote":"/a","remote":"/b"}])", R"([["a","b","c",1,"/r","six"]])", "[] x"})
        EXPECT_TRUE(remote::drives_from_json(bad).empty()) << bad;
}

TEST(Mapping, a_folder_names_the_mount_it_lies_on) {
    // In mountinfo the fourth field is the folder inside the mounted filesystem and the fifth is
    // where it is mounted; type and source follow the lone dash. A blank is written as \040 and
    // must be decoded before "/mnt/my box" can match. For "/mnt/bound" the source "box:" names no
    // folder, so "/sub" comes from the fourth field.
    const std::string table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 22 0:40 / /mnt/nas rw - cifs //nas/code rw\n"
        "31 22 0:41 / /mnt/nfs rw - nfs4 files:/export/home rw\n"
        "32 22 0:42 / /mnt/my\\040box rw,nosuid - fuse.sshfs dev@box:/srv/code rw\n"
        "33 22 0:43 /sub /mnt/bound rw - fuse.sshfs box: rw\n";
    using remote::Share;
    struct Case {
        std::string path;
        std::optional<Share> share;
    };
    const Case cases[] = {
        {"/mnt/nas/x/y", Share{"//nas/code", "nas", "code", false, "x/y"}},
        {"/mnt/nfs", Share{"files:/export/home", "files", "/export/home", true, ""}},
        {"/mnt/my box/a", Share{"dev@box:/srv/code", "dev@box", "/srv/code", true, "a"}},
        {"/mnt/bound/a", Share{"box:", "box", "/sub", true, "a"}},
        {"/home/me", std::nullopt},  // ext4 is no share
    };
    for (const auto& c : cases) EXPECT_EQ(remote::share_from_mountinfo(table, c.path), c.share) << c.path;
}

TEST(Mapping, a_drive_is_mounted_where_a_mount_stands_on_its_folder_or_a_share_holds_it) {
    // The root mount holds every absolute path, so lying below some mount proves nothing:
    // "/home/me/gone" must still count as not mounted.
    const std::string table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 22 0:40 / /mnt/nas rw - cifs //nas/code rw\n"
        "31 22 8:2 / /data rw - xfs /dev/sdb1 rw\n"
        "32 22 0:42 / /home/me/my\\040box rw,nosuid - fuse.sshfs dev@box:/srv/code rw\n";
    struct Case {
        std::string local;
        std::string resolved;
        bool mounted;
    };
    const Case cases[] = {
        {"/home/me/my box", "", true},
        {"/mnt/nas/project", "", true},         // a folder inside a share
        {"/data", "", true},                    // whatever stands on the folder itself
        {"/home/me/gone", "", false},           // left on the disk below
        {"/data/project", "", false},           // a local disk holds it
        {"/home/me/link", "/mnt/nas/x", true},  // its real path is in a share
        {"relative", "", false},
    };
    for (const auto& c : cases) {
        const remote::NetworkDrive drive{
            .local = c.local, .resolved = c.resolved, .host = "box", .port = std::nullopt, .remote = "/srv"};
        EXPECT_EQ(remote::drive_mounted_in(table, drive), c.mounted) << c.local;
    }
}

}  // namespace
