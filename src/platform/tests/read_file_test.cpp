#include "platform/read_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace {

TEST(ReadRegularFile, reads_regular_files_up_to_the_limit_and_refuses_the_rest) {
    qm_test::TempDir dir;
    auto file = dir.write("a.txt", "12345");
    std::filesystem::create_symlink(file, dir.path() / "link.txt");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(platform::read_regular_file(file, 5), "12345");
    EXPECT_FALSE(platform::read_regular_file(file, 4));
    EXPECT_FALSE(platform::read_regular_file(dir.path() / "link.txt", 100));
    EXPECT_FALSE(platform::read_regular_file(dir.path() / "pipe", 100));
    EXPECT_FALSE(platform::read_regular_file(dir.path(), 100));
    EXPECT_FALSE(platform::read_regular_file(dir.path() / "missing", 100));
}

TEST(ReadRegularFile, a_folder_lists_its_files_and_reads_each_relative_to_itself) {
    qm_test::TempDir dir;
    const auto folder = dir.mkdir("folder");
    dir.write("folder/a.md", "aaa");
    dir.write("folder/b.md", "bb");
    dir.write("folder/big.md", "123456");
    dir.mkdir("folder/sub.md");
    std::filesystem::create_symlink(dir.write("outside.md", "outside"), folder / "link.md");
    ASSERT_EQ(::mkfifo((folder / "pipe.md").c_str(), 0600), 0);
    auto files = platform::FolderFiles::open(folder, 100);
    ASSERT_TRUE(files);
    std::vector<std::string> names = files->names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.md", "b.md", "big.md"}));
    // One buffer serves every file, shorter after longer.
    std::string bytes;
    EXPECT_TRUE(files->read("a.md", 5, bytes));
    EXPECT_EQ(bytes, "aaa");
    EXPECT_TRUE(files->read("b.md", 5, bytes));
    EXPECT_EQ(bytes, "bb");
    EXPECT_FALSE(files->read("big.md", 5, bytes));
    // A link, a folder or a pipe is never read, not even by its name.
    for (const char* name : {"link.md", "sub.md", "pipe.md", "missing.md"})
        EXPECT_FALSE(files->read(name, 100, bytes)) << name;

    // Only so many entries are looked at, whatever they are.
    auto first = platform::FolderFiles::open(folder, 2);
    ASSERT_TRUE(first);
    EXPECT_LE(first->names().size(), 2u);
    EXPECT_FALSE(platform::FolderFiles::open(dir.path() / "missing", 10));
    std::filesystem::create_directory_symlink(folder, dir.path() / "linked");
    EXPECT_FALSE(platform::FolderFiles::open(dir.path() / "linked", 10));
}

}  // namespace
