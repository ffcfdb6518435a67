/*
 * Checks what the path looks report about entries on disk: their kind, a link's target, whether
 * two names are one file, the path behind an open descriptor and the time of writing. The kinds
 * are asked for twice, by name and through a folder's listing, which the helper listed turns into
 * a map so that rows can be looked up by name. The last test declares a temporary folder as a
 * drive and checks that a listing reaches into it only when links are followed. It changes marks
 * and declarations that outlive a single call, so it has to undo them itself.
 */
#include "platform/path_looks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/drive_map.h"
#include "platform/unique_fd.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::Links;
using platform::PathKind;

// A listing comes in no set order, so a map by name makes it comparable. A failed listing is
// recorded as a test failure and gives an empty map rather than ending the test, so a later at()
// throws.
std::map<std::string, PathKind> listed(const fs::path& folder, Links links) {
    std::map<std::string, PathKind> kinds;
    auto entries = platform::folder_entries(folder, links);
    EXPECT_TRUE(entries.has_value()) << (entries ? "" : entries.error().message());
    for (const platform::FolderEntry& entry : entries.value_or(std::vector<platform::FolderEntry>{}))
        kinds[entry.name] = entry.kind;
    return kinds;
}

// One table for a look by name and the same entry seen in its folder's
// listing: both must agree, a link told apart only when not followed.
TEST(PathLooks, tells_each_kind_by_name_and_in_a_listing_following_a_link_only_when_asked) {
    qm_test::TempDir dir;
    const fs::path d = dir.path();
    std::ofstream(d / "file") << "x";
    fs::create_directory(d / "folder");
    fs::create_symlink(d / "file", d / "to-file");
    fs::create_directory_symlink(d / "folder", d / "to-folder");
    fs::create_symlink(d / "missing", d / "dangling");
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    // The two kinds differ only for links. "dangling" is a Link when looked at itself and Nothing
    // when followed, while the pipe is Other both ways.
    const struct {
        const char* name;
        PathKind refused;
        PathKind followed;
    } rows[] = {
        {"file", PathKind::File, PathKind::File},        {"folder", PathKind::Folder, PathKind::Folder},
        {"to-file", PathKind::Link, PathKind::File},     {"to-folder", PathKind::Link, PathKind::Folder},
        {"dangling", PathKind::Link, PathKind::Nothing}, {"pipe", PathKind::Other, PathKind::Other},
    };
    const auto as_is = listed(d, Links::Refused);
    const auto followed = listed(d, Links::Followed);
    // The same count as the table means that the listing adds nothing of its own, such as "." or
    // "..", and leaves out neither the pipe nor the dangling link.
    EXPECT_EQ(as_is.size(), std::size(rows));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::path_kind(d / row.name, Links::Refused), row.refused);
        EXPECT_EQ(platform::path_kind(d / row.name, Links::Followed), row.followed);
        EXPECT_EQ(as_is.at(row.name), row.refused);
        EXPECT_EQ(followed.at(row.name), row.followed);
    }
    EXPECT_EQ(platform::path_kind(d / "missing", Links::Followed), PathKind::Nothing);
    // A folder named through a link is listed as the user named it.
    EXPECT_EQ(listed(d / "to-folder", Links::Refused).size(), 0u);
    auto gone = platform::folder_entries(d / "missing", Links::Refused);
    ASSERT_FALSE(gone.has_value());
    EXPECT_TRUE(gone.error().is(platform::PlatformErrorKind::NotFound));
    EXPECT_NE(gone.error().message().find((d / "missing").string()), std::string::npos) << gone.error().message();
}

TEST(PathLooks, reads_links_tells_one_file_by_two_names_and_when_it_was_written) {
    qm_test::TempDir dir;
    const fs::path d = dir.path();
    std::ofstream(d / "file") << "x";
    std::ofstream(d / "other") << "x";
    fs::create_hard_link(d / "file", d / "hard");
    // The target is stored as the bare text "file", so link_target must give back that relative
    // name and not a path resolved against the folder.
    fs::create_symlink("file", d / "soft");
    // A link's target is mere text and need not exist. At 600 bytes it shows that a long target
    // comes back whole and is not cut at some smaller size.
    const std::string long_target(600, 'a');
    fs::create_symlink(long_target, d / "long");

    EXPECT_EQ(platform::link_target(d / "soft").value_or(""), fs::path("file"));
    EXPECT_EQ(platform::link_target(d / "long").value_or(""), fs::path(long_target));
    auto not_link = platform::link_target(d / "file");
    ASSERT_FALSE(not_link.has_value());
    EXPECT_NE(not_link.error().message().find((d / "file").string()), std::string::npos);

    EXPECT_TRUE(platform::same_file(d / "file", d / "hard"));
    // The two names count as one file because the link is followed; the hard link above is the
    // same file without any following.
    EXPECT_TRUE(platform::same_file(d / "file", d / "soft"));
    // Both files hold the same single byte, so equal content must not be taken for the same file.
    EXPECT_FALSE(platform::same_file(d / "file", d / "other"));
    EXPECT_FALSE(platform::same_file(d / "file", d / "missing"));

    const platform::UniqueFd opened(::open((d / "soft").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(opened.valid());
    // Opening followed the link, so the descriptor belongs to the target and its path is that of
    // "file", not "soft".
    EXPECT_EQ(platform::path_of_open(opened.get()).value_or(""), d / "file");

    // The first entry is the access time and the second the time of writing. Only the second has a
    // fraction, 500000 microseconds or 500 milliseconds, so mixing them up or dropping the
    // fraction shows: 1200000000 * 1000 + 500 = 1200000000500.
    const timeval times[2] = {{1200000000, 0}, {1200000000, 500000}};
    ASSERT_EQ(::utimes((d / "file").c_str(), times), 0);
    const auto facts = platform::path_facts(d / "file");
    ASSERT_TRUE(facts.has_value());
    const auto written = platform::written_at(*facts).time_since_epoch();
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(written).count(), 1200000000500);
}

// A link into a drive met in a local folder's listing: left as a link it is
// told without a look; followed, the look is the drive's and the guard's.
TEST(PathLooksDeathTest, a_listing_follows_a_link_into_a_drive_only_through_the_guard) {
    qm_test::TempDir drive_folder;
    // An ordinary temporary folder is declared as the drive, so the guard can be tried without any
    // real remote place.
    platform::set_declared_drives({{drive_folder.path().string(), "test-server", drive_folder.path().string()}});
    qm_test::TempDir here;
    fs::create_directory_symlink(drive_folder.path(), here.path() / "to-drive");
    // From here a look into a drive counts as a mistake, and the text given is the name that the
    // guard's message must carry.
    platform::mark_never_blocking("the UI thread");
    EXPECT_EQ(listed(here.path(), Links::Refused).at("to-drive"), PathKind::Link);
    // The mark is lifted before the branches, so each sets it just around the one listing it is
    // about.
    platform::mark_never_blocking(nullptr);
    if (platform::looks_stop_when_refused()) {
        // The statement runs in a child process, so the mark set inside it never reaches this one
        // and needs no lifting here. The pattern is matched against what the child writes to
        // standard error.
        EXPECT_DEATH(
            {
                platform::mark_never_blocking("the UI thread");
                (void)platform::folder_entries(here.path(), Links::Followed);
            },
            "path_facts looked at .*test-server.*the UI thread");
    } else {
        platform::mark_never_blocking("the UI thread");
        // Where a refused look does not stop the program, the entry is still listed, but as
        // Nothing, as if its target were missing.
        EXPECT_EQ(listed(here.path(), Links::Followed).at("to-drive"), PathKind::Nothing);
        platform::mark_never_blocking(nullptr);
    }
    // Takes the declaration back, so later tests in the same process do not find a drive at a
    // folder that is gone.
    platform::set_declared_drives({});
}

}  // namespace
