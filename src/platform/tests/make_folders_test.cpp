/*
 * Checks how folders are made along a whole path, both as ordinary folders through make_folders
 * and as a user's own folder through make_own_folder. Each test builds a small tree in a temporary
 * folder, asks for a path in it, and then judges both the answer and the state of the disk.
 * Failures must name the path asked for, whichever part of it was the obstacle.
 */
#include "platform/make_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/error_text.h"
#include "platform/folders.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(MakeFolders, makes_what_is_missing_takes_what_is_there_and_words_what_is_in_the_way) {
    qm_test::TempDir dir;
    const fs::path d = dir.path();
    fs::create_directories(d / "there" / "inner");
    std::ofstream(d / "file") << "x";
    fs::create_directory_symlink(d / "there", d / "to-there");
    // The target is never made, so the link leads nowhere; the check near the end makes sure that
    // make_folders did not create it through the link.
    fs::create_symlink(d / "nowhere", d / "dangling");
    const struct {
        fs::path path;
        bool made;
        // A word the failure's sentence holds, past the path asked for.
        const char* says;
    } rows[] = {
        {d / "a" / "b" / "c", true, ""},
        {d / "there" / "inner", true, ""},
        {d / "there" / "new" / "", true, ""},
        {d / "there" / "." / "x" / ".." / "y", true, ""},
        // An existing link the caller named is theirs to go through.
        {d / "to-there" / "through", true, ""},
        {d / "file", false, "is in the way"},
        {d / "file" / "below", false, "is in the way"},
        {d / "dangling" / "below", false, "is a link, not a folder"},
        {fs::path(), false, "No folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.string());
        auto made = platform::make_folders(row.path);
        ASSERT_EQ(made.has_value(), row.made) << (made ? "" : made.error().message());
        if (row.made) {
            // For "there/./x/../y" this holds only if "x" was made as well, since the system walks
            // through it on the way to "y".
            EXPECT_TRUE(fs::is_directory(row.path));
            continue;
        }
        // The folder asked for is the message, what stopped it the cause alone.
        const std::string said = made.error().with_causes();
        EXPECT_NE(made.error().message().find(row.path.string()), std::string::npos) << said;
        // The rows look for their words in the innermost cause alone, so a word that happens to
        // stand in the path or the outer message cannot satisfy them.
        EXPECT_NE(base::innermost_cause_sentence(made.error()).find(row.says), std::string::npos) << said;
        EXPECT_EQ(said.back(), '.') << said;
    }
    // Asked for as "to-there/through", the new folder must turn up in the link's target.
    EXPECT_TRUE(fs::is_directory(d / "there" / "through"));
    EXPECT_FALSE(fs::exists(d / "nowhere"));
    // A mode asked for is the made folders' (no umask takes the owner's bits).
    auto private_folders = platform::make_folders(d / "own" / "deeper", 0700);
    ASSERT_TRUE(private_folders) << private_folders.error().message();
    struct stat st {};
    ASSERT_EQ(::stat((d / "own" / "deeper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(MakeFolders, a_folder_it_may_not_write_is_refused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
    qm_test::TempDir dir;
    const fs::path shut = dir.path() / "shut";
    fs::create_directory(shut);
    // Reading and entering stay allowed while writing does not, so looking up "inside" works and
    // only making it fails.
    fs::permissions(shut, fs::perms::owner_read | fs::perms::owner_exec);
    auto made = platform::make_folders(shut / "inside" / "deeper");
    // The rights come back before the first assertion that could leave the test, so the folder is
    // writable again whatever the outcome.
    fs::permissions(shut, fs::perms::owner_all);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().is(platform::PlatformErrorKind::Refused)) << made.error().message();
    EXPECT_NE(made.error().message().find((shut / "inside" / "deeper").string()), std::string::npos);
    // The first missing folder was already refused, so nothing half made may remain.
    EXPECT_FALSE(fs::exists(shut / "inside"));
}

}  // namespace

TEST(MakeOwnFolder, makes_the_folder_for_this_user_alone_and_leaves_one_that_is_there_as_it_is) {
    qm_test::TempDir dir;
    const fs::path d = dir.path();
    const fs::path own = d / "data" / "deeper" / "own";
    auto made = platform::make_own_folder(own);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_TRUE(made->created);
    EXPECT_EQ(made->mode, 0700u);
    // The parents are made as any folder is, not private.
    struct stat st {};
    ASSERT_EQ(::stat((d / "data").c_str(), &st), 0);
    // One bit for group or others is enough, as the exact mode depends on the umask: a parent of
    // 0755 gives 0055 here.
    EXPECT_NE(st.st_mode & 0077, 0u);

    // Adds 0040 and 0010 to 0700, which makes the 0750 expected below. The second call must report
    // that mode and not set it back to 0700.
    fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // Appending an empty part only adds a trailing slash, which must still mean the same folder
    // and not a nameless one inside it.
    auto again = platform::make_own_folder(own / "");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_FALSE(again->created);
    EXPECT_EQ(again->mode, 0750u);

    std::ofstream(d / "file") << "x";
    for (const fs::path& wrong : {d / "file", d / "file" / "below"}) {
        auto refused = platform::make_own_folder(wrong);
        ASSERT_FALSE(refused) << wrong;
        // For "file/below" the obstacle is "file", yet the message has to hold the longer path
        // that was asked for.
        EXPECT_NE(refused.error().message().find(wrong.string()), std::string::npos) << refused.error().message();
    }
}
