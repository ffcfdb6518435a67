/*
 * Checks folder listing, recursive walking, link reading and time conversion against a small tree
 * that each test builds afresh. Both the listing and the walk report a symbolic link as a link, so
 * what lies behind it does not appear below the root. The walk is steered by its callback, whose
 * answer enters a folder, passes over it or ends the walk. Declared drives add a rule that depends
 * on the calling thread: one marked as never blocking gets the drive back in the result as left
 * out, where an unmarked one walks into it.
 */
#include "platform/folder_entries.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/beneath.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::PathKind;

// A tree with each kind of entry, and a link to a folder outside it whose
// contents a walk must never report.
struct Tree {
    // Must stay the first member: members are initialised in the order they are declared, and root
    // and outside are both built from dir.path().
    qm_test::TempDir dir;
    fs::path root = dir.path() / "root";
    fs::path outside = dir.path() / "outside";
    Tree() {
        // The folders come before the files, because an ofstream does not create missing folders
        // and would fail without a word.
        fs::create_directories(root / "sub" / "deeper");
        fs::create_directories(root / "skipped");
        fs::create_directories(outside);
        std::ofstream(root / "top.txt") << "top";
        std::ofstream(root / "sub" / "deeper" / "leaf.txt") << "leaf";
        std::ofstream(root / "skipped" / "hidden.txt") << "hidden";
        // outside lies beside root, not in it, so this file can be reached from root only through
        // the link sub/out. A walk that followed links would report it.
        std::ofstream(outside / "secret.txt") << "secret";
        fs::create_directory_symlink(outside, root / "sub" / "out");
        ::mkfifo((root / "pipe").c_str(), 0600);
    }
};

TEST(FolderEntries, says_what_each_entry_is_with_a_link_as_itself_and_takes_at_most_as_many_as_asked) {
    Tree tree;
    auto entries = platform::folder_entries(tree.root / "sub", platform::Links::Refused);
    ASSERT_TRUE(entries) << entries.error().with_causes();
    // A map makes the comparison independent of the order in which the file system lists the
    // entries.
    std::map<std::string, PathKind> seen;
    for (const auto& entry : *entries) seen[entry.name] = entry.kind;
    EXPECT_EQ(seen, (std::map<std::string, PathKind>{{"deeper", PathKind::Folder}, {"out", PathKind::Link}}));

    auto top = platform::folder_entries(tree.root, platform::Links::Refused);
    ASSERT_TRUE(top);
    const auto pipe = std::ranges::find(*top, std::string("pipe"), &platform::FolderEntry::name);
    ASSERT_NE(pipe, top->end());
    EXPECT_EQ(pipe->kind, PathKind::Other);
    // The root holds four entries, sub, skipped, top.txt and pipe, so a limit of 2 really cuts the
    // list short.
    EXPECT_EQ(platform::folder_entries(tree.root, platform::Links::Refused, 2)->size(), 2u);

    // The folder's own name is followed, as the user named it.
    EXPECT_TRUE(platform::folder_entries(tree.root / "sub" / "out", platform::Links::Refused));
    auto missing = platform::folder_entries(tree.root / "gone", platform::Links::Refused);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(platform::PlatformErrorKind::NotFound));
    EXPECT_NE(missing.error().message().find("gone"), std::string::npos);
}

TEST(WalkTree, walks_every_folder_as_itself_passes_over_those_asked_and_stops_when_told) {
    Tree tree;
    std::map<std::string, PathKind> seen;
    auto walked = platform::walk_tree(tree.root, [&](const platform::TreeEntry& entry) {
        seen[entry.relative.generic_string()] = entry.kind;
        EXPECT_EQ(entry.path, tree.root / entry.relative);
        // Depth counts the folders between the root and the entry: "top.txt" has one path
        // component and depth 0, "sub/deeper/leaf.txt" has three and depth 2.
        EXPECT_EQ(entry.depth,
                  static_cast<std::size_t>(std::distance(entry.relative.begin(), entry.relative.end())) - 1);
        if (entry.relative.filename() == "leaf.txt") {
            // The four bytes are the word "leaf", written without a line end.
            auto facts = entry.facts();
            EXPECT_TRUE(facts && facts->st_size == 4);
        }
        // Enter is the answer for files and links too. For sub/out it must not lead the walk
        // through the link.
        return entry.relative == "skipped" ? platform::WalkStep::Pass : platform::WalkStep::Enter;
    });
    ASSERT_TRUE(walked) << walked.error().with_causes();
    // The whole map is compared, so an entry too many fails as well: skipped is reported itself,
    // but skipped/hidden.txt and anything below sub/out must be absent.
    EXPECT_EQ(seen, (std::map<std::string, PathKind>{{"top.txt", PathKind::File},
                                                     {"pipe", PathKind::Other},
                                                     {"skipped", PathKind::Folder},
                                                     {"sub", PathKind::Folder},
                                                     {"sub/deeper", PathKind::Folder},
                                                     {"sub/deeper/leaf.txt", PathKind::File},
                                                     {"sub/out", PathKind::Link}}));

    // Stop ends the walk at once, even with siblings still to come, and the walk still counts as a
    // success.
    std::size_t visits = 0;
    ASSERT_TRUE(platform::walk_tree(tree.root, [&](const platform::TreeEntry&) {
        ++visits;
        return platform::WalkStep::Stop;
    }));
    EXPECT_EQ(visits, 1u);
    // A root that is a file is a failure, not a walk that finds nothing.
    EXPECT_FALSE(platform::walk_tree(tree.root / "top.txt",
                                     [](const platform::TreeEntry&) { return platform::WalkStep::Enter; }));
}

// A drive declared at a folder inside the tree: a thread that must never
// wait lists the folder but never opens it, and is told it; a thread that
// may wait (a drive's own) walks into it.
TEST(WalkTreeDeathTest, a_drive_below_the_root_is_entered_only_by_a_thread_that_may_wait) {
    Tree tree;
    const fs::path drive = tree.root / "sub" / "nas";
    // An ordinary local folder: only the declaration below makes it a drive, so the test needs no
    // mount or network.
    fs::create_directories(drive / "inner");
    std::ofstream(drive / "inner" / "far.txt") << "far";
    platform::set_declared_drives({{drive.string(), "test-server", drive.string()}});
    // A failed ASSERT returns from the test at once, so the declaration is withdrawn by a
    // destructor; a plain call at the end would be skipped and later tests would still see the
    // drive.
    struct Undeclare {
        ~Undeclare() { platform::set_declared_drives({}); }
    } undeclare;
    // The name is recorded before the walk is told to enter, so a drive that is listed but not
    // entered still shows up in the set.
    const auto walk = [&](std::set<std::string>& seen) {
        return platform::walk_tree(tree.root, [&](const platform::TreeEntry& entry) {
            seen.insert(entry.relative.generic_string());
            return platform::WalkStep::Enter;
        });
    };

    std::set<std::string> may_wait;
    // Runs before the thread is marked, so the walk goes through the drive and the list of drives
    // left out is empty.
    auto entered = walk(may_wait);
    ASSERT_TRUE(entered) << entered.error().with_causes();
    EXPECT_TRUE(entered->empty());
    EXPECT_TRUE(may_wait.contains("sub/nas/inner/far.txt"));

    std::set<std::string> never_waits;
    platform::mark_never_blocking("a shared worker");
    std::optional<platform::Drive> noted;
    base::Result<std::vector<platform::DriveLeftOut>> left;
    {
        // The walk and the taking of the noted drive both happen while this object lives. Without
        // it, the same walk by a marked thread stops the checked build, as the death check below
        // shows.
        const platform::HandingDrivesOver handing;
        left = walk(never_waits);
        noted = platform::take_drive_below();
    }
    // Cleared before the first ASSERT that could return early, so that the mark does not stay on
    // the thread for later tests.
    platform::mark_never_blocking(nullptr);
    ASSERT_TRUE(left) << left.error().with_causes();
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front().at, drive);
    EXPECT_EQ(left->front().drive.name, "test-server");
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->root, drive.string());
    // The drive is listed, its contents are not, and the folder beside it is still walked: leaving
    // a drive out does not cut the rest short.
    EXPECT_TRUE(never_waits.contains("sub/nas"));
    EXPECT_FALSE(never_waits.contains("sub/nas/inner"));
    EXPECT_TRUE(never_waits.contains("sub/deeper/leaf.txt"));

    // Outside a door that hands the drive over, nothing would ever read its
    // part: the checked build stops.
    if (platform::looks_stop_when_refused()) {
        // The statement runs in a child process, so the mark set there needs no clearing here. The
        // message must name the path, the drive and the mark's text, in that order.
        EXPECT_DEATH(
            {
                platform::mark_never_blocking("a shared worker");
                std::set<std::string> seen;
                (void)walk(seen);
            },
            "walk_tree looked at .*nas.*test-server.*a shared worker");
    }
}

TEST(LinkTarget, reads_what_a_link_holds_and_fails_in_words_on_anything_else) {
    Tree tree;
    // readlink cuts a target that does not fit its buffer without reporting an error, so a long
    // one shows whether the whole target comes back. The link may dangle: making it does not look
    // the target up.
    const std::string long_target(600, 'x');
    fs::create_symlink(long_target, tree.root / "long");
    EXPECT_EQ(platform::link_target(tree.root / "sub" / "out").value_or(""), tree.outside);
    EXPECT_EQ(platform::link_target(tree.root / "long").value_or(""), fs::path(long_target));
    EXPECT_FALSE(platform::link_target(tree.root / "top.txt"));
    auto missing = platform::link_target(tree.root / "gone");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(platform::PlatformErrorKind::NotFound));
}

TEST(ModifiedTime, is_the_time_the_standard_library_reports) {
    Tree tree;
    const fs::path file = tree.root / "top.txt";
    const auto when = std::chrono::file_clock::now() - std::chrono::hours(30);
    fs::last_write_time(file, when);
    struct stat facts {};
    ASSERT_EQ(::stat(file.c_str(), &facts), 0);
    // Compared with what the library reads back rather than with when, because a file system may
    // store times more coarsely than the clock gives them.
    EXPECT_EQ(platform::modified_time(facts), fs::last_write_time(file));
}

}  // namespace
