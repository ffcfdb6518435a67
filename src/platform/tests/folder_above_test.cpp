#include "platform/folder_above.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A repository's top above a workspace that is one of its folders: taken
// only where it holds that very folder.
TEST(FolderAbove, is_taken_only_where_it_holds_the_held_folder_itself) {
    qm_test::TempDir dir;
    const fs::path top = dir.mkdir("repo");
    const fs::path held_path = dir.mkdir("repo/app/ws");
    dir.mkdir("other");
    fs::create_directory_symlink(top, dir.path() / "alias");
    const auto held = platform::Root::open(platform::NamedFolder::user_named(held_path));
    ASSERT_TRUE(held) << held.error().with_causes();

    const struct {
        fs::path above;
        bool taken;
    } rows[] = {
        {held_path, true},
        {top / "app", true},
        {top, true},
        {dir.path() / "other", false},
        {held_path / "below", false},
        {dir.path() / "alias", false},
        {"repo", false},
    };
    for (const auto& row : rows) {
        const auto opened = platform::open_folder_above(*held, row.above);
        EXPECT_EQ(opened.has_value(), row.taken) << row.above;
        if (opened) {
            EXPECT_EQ(opened->path(), row.above) << row.above;
        } else {
            EXPECT_TRUE(opened.error().is(platform::PlatformErrorKind::Refused)) << row.above;
        }
    }

    // The folders on the way renamed away and another put at their path:
    // the new top holds a folder of the same name, not the held one.
    fs::rename(top, dir.path() / "repo.old");
    dir.mkdir("repo/app/ws");
    const auto replaced = platform::open_folder_above(*held, top);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().is(platform::PlatformErrorKind::Refused)) << replaced.error().with_causes();
}

}  // namespace
