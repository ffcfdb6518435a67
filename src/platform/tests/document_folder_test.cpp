#include "platform/document_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/beneath.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

ino_t document_inode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// A document's folder swapped while it is open, by a rename and a new
// folder or a link at its name: the held root stays the folder opened and
// refuses the one now at the path, with a sentence; a hold after every
// holder has let go takes what is there then.
TEST(DocumentFolder, a_folder_swapped_while_open_is_never_the_one_reached) {
    for (const bool by_link : {false, true}) {
        SCOPED_TRACE(by_link ? "a link" : "a new folder");
        qm_test::TempDir dir;
        const fs::path doc = dir.mkdir("doc");
        dir.write("doc/page.txt", "opened");
        const ino_t opened = document_inode(doc);

        auto held_first = platform::DocumentFolder::hold(doc);
        ASSERT_TRUE(held_first) << held_first.error().with_causes();
        auto held_second = platform::DocumentFolder::hold(doc / "");
        ASSERT_TRUE(held_second) << held_second.error().with_causes();
        std::optional<platform::DocumentFolder> first = std::move(*held_first);
        std::optional<platform::DocumentFolder> second = std::move(*held_second);
        held_first = base::fail("let go");
        held_second = base::fail("let go");
        EXPECT_EQ(second->root().inode(), opened);

        fs::rename(doc, dir.path() / "moved");
        dir.mkdir("elsewhere");
        dir.write("elsewhere/page.txt", "planted");
        if (by_link)
            fs::create_directory_symlink(dir.path() / "elsewhere", doc);
        else
            fs::create_directory(doc);

        const auto reached = platform::document_root(doc);
        ASSERT_FALSE(reached);
        EXPECT_TRUE(reached.error().is(platform::PlatformErrorKind::Refused));
        EXPECT_NE(reached.error().message().find("while its document was open"), std::string::npos)
            << reached.error().message();
        const auto read = platform::read_file_beneath(first->root(), doc / "page.txt", 1024);
        EXPECT_FALSE(read) << *read;
        EXPECT_EQ(first->root().inode(), opened);

        first.reset();
        EXPECT_FALSE(platform::document_root(doc)) << "one holder left keeps the first folder";
        second.reset();
        EXPECT_FALSE(platform::document_root(doc)) << "nothing open holds it";

        auto again = platform::DocumentFolder::hold(doc);
        ASSERT_TRUE(again) << again.error().with_causes();
        EXPECT_NE(again->root().inode(), opened);
    }
}

// The folder and those below it are reached from the held root; a folder
// no document or workspace holds is refused, not opened by its path.
TEST(DocumentFolder, only_a_held_folder_is_reached) {
    qm_test::TempDir dir;
    const fs::path doc = dir.mkdir("doc");
    dir.mkdir("doc/media");
    dir.mkdir("other");
    fs::create_directory_symlink(dir.path() / "other", doc / "out");
    const auto held = platform::DocumentFolder::hold(doc);
    ASSERT_TRUE(held) << held.error().with_causes();

    const struct {
        fs::path folder;
        bool reached;
    } rows[] = {
        {doc, true},
        {doc / "media", true},
        {doc / "out", false},
        {dir.path() / "other", false},
        {doc / ".." / "other", false},
    };
    for (const auto& row : rows) {
        const auto root = platform::document_root(row.folder);
        EXPECT_EQ(root.has_value(), row.reached) << row.folder;
        if (!root) {
            EXPECT_TRUE(root.error().is(platform::PlatformErrorKind::Refused)) << root.error().with_causes();
        }
    }
    EXPECT_FALSE(platform::DocumentFolder::hold(dir.path() / "missing"));
}

}  // namespace
