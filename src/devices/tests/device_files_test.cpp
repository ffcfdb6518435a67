/*
 * Checks browsing a phone's files, from the text rules up to real transfers. The first three tests
 * give fixed strings to the shell quoting, the listing parser, the sort order and the path and
 * name helpers. The last one pushes a file through adb to a fake phone, finds it in the listing
 * and pulls it back, so each of its steps relies on the one before.
 */
#include "devices/device_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "test_support/fake_phone.h"
#include "test_support/temp_dir.h"

namespace {

using devices::FileRow;

TEST(DeviceFiles, FoldersAreQuotedForTheShell) {
    // Trailing slashes shrink to exactly one, which makes ls show the folder behind a link such as
    // /sdcard and not the link itself. A single quote cannot be escaped inside single quotes, so
    // the text closes them, adds an escaped quote and opens them again.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "'/'"},
        {"/sdcard///", "'/sdcard/'"},
        {"/sdcard/it's", "'/sdcard/it'\\''s/'"},
    };
    for (const auto& [folder, quoted] : cases) EXPECT_EQ(devices::quoted_folder(folder), quoted) << folder;
}

TEST(DeviceFiles, ListingLinesAndTheirOrder) {
    // The total line and the two dot entries give no row, so a folder never lists itself or its
    // parent.
    EXPECT_FALSE(devices::parse_listing_line("total 24"));
    EXPECT_FALSE(devices::parse_listing_line("drwxr-xr-x 2 root root 4096 2024-01-01 12:00 ."));
    EXPECT_FALSE(devices::parse_listing_line("drwxr-xr-x 2 root root 4096 2024-01-01 12:00 .."));
    // The name ends before the arrow, and the link counts as a folder so that it can be opened.
    EXPECT_EQ(devices::parse_listing_line("lrw-r--r-- 1 root root 21 2024-01-01 12:00 sdcard -> /storage/self/primary"),
              (FileRow{"sdcard", 21, true}));
    // The name is all the text after the time, so blanks inside it survive.
    EXPECT_EQ(devices::parse_listing_line("-rw-rw---- 1 u0_a1 sdcard_rw 1234 2024-01-01 12:00 my file.txt"),
              (FileRow{"my file.txt", 1234, false}));
    // A size that is not a number becomes 0 and the row is kept.
    EXPECT_EQ(devices::parse_listing_line("-rw-rw---- 1 u0_a1 sdcard_rw ? 2024-01-01 12:00 .bashrc"),
              (FileRow{".bashrc", 0, false}));

    // Folders come first, then files, both without regard to case. Plain byte order would put "Z"
    // before "b".
    std::vector<FileRow> rows = {{"b", 1, false},    {"photos.txt", 1, false}, {"A", 1, false},    {"Z", 1, false},
                                 {"a-dir", 0, true}, {"Alpha", 1, false},      {"Photos", 0, true}};
    devices::sort_rows(rows);
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a-dir", "Photos", "A", "Alpha", "b", "photos.txt", "Z"}));
}

TEST(DeviceFiles, PathsAndDownloadNames) {
    // Joining at the root must not double the slash, and the root has no parent, which is where
    // going up ends.
    EXPECT_EQ(devices::child_path("/sdcard", "DCIM"), "/sdcard/DCIM");
    EXPECT_EQ(devices::child_path("/", "data"), "/data");
    EXPECT_EQ(devices::parent_folder("/sdcard/DCIM"), "/sdcard");
    EXPECT_EQ(devices::parent_folder("/sdcard"), "/");
    EXPECT_EQ(devices::parent_folder("/"), std::nullopt);

    // Numbering starts at 2 and takes the first free name: photo.jpg and photo (2).jpg exist, so
    // (3) is next. The number goes before the last extension only, and the leading dot of .bashrc
    // does not start an extension.
    const std::set<std::string> present = {"/d/photo.jpg", "/d/photo (2).jpg", "/d/archive.tar.gz", "/d/.bashrc",
                                           "/d/README"};
    // The check for taken names is passed in, so a set can answer here in place of the disk.
    const auto taken = [&](const std::filesystem::path& p) { return present.contains(p.string()); };
    EXPECT_EQ(devices::free_download_path("/d", "photo.jpg", taken), "/d/photo (3).jpg");
    EXPECT_EQ(devices::free_download_path("/d", "archive.tar.gz", taken), "/d/archive.tar (2).gz");
    EXPECT_EQ(devices::free_download_path("/d", ".bashrc", taken), "/d/.bashrc (2)");
    EXPECT_EQ(devices::free_download_path("/d", "README", taken), "/d/README (2)");
    EXPECT_EQ(devices::free_download_path("/d", "new.txt", taken), "/d/new.txt");
    EXPECT_EQ(devices::format_size(999), "999 B");
    // Units step by 1000, not 1024: 3,400,000 bytes are 3.4 MB.
    EXPECT_EQ(devices::format_size(3'400'000), "3.4 MB");
}

TEST(DeviceFiles, PushListAndPullThroughAdb) {
    qm_test::AdbServer server;
    qm_test::FakePhone phone;
    ASSERT_NE(server.adb({"connect", phone.address()}).out.find("connected"), std::string::npos);
    qm_test::TempDir dir;
    dir.write("notes.txt", "hello device");
    ASSERT_TRUE(devices::push_file("adb", phone.address(), dir.path() / "notes.txt", "/sdcard"));
    auto rows = devices::list_files("adb", phone.address(), "/sdcard");
    ASSERT_TRUE(rows) << rows.error().with_causes();
    // The size is the 12 bytes of "hello device", so the row also shows that the whole file
    // arrived.
    EXPECT_EQ(*rows, (std::vector<FileRow>{{"notes.txt", 12, false}}));

    ASSERT_TRUE(devices::pull_file("adb", phone.address(), "/sdcard/notes.txt", dir.path() / "back.txt"));
    std::ifstream back(dir.path() / "back.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "hello device");

    auto missing = devices::list_files("adb", phone.address(), "/nowhere");
    ASSERT_FALSE(missing);
    // The message passes on what ls said on the phone. The slash after the folder's name comes
    // from the quoting tested above.
    EXPECT_TRUE(missing.error().message().starts_with("adb shell: ls: /nowhere/")) << missing.error().message();
}

}  // namespace
