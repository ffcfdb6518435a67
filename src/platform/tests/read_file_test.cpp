#include "platform/read_file.h"

#include <sys/stat.h>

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

}  // namespace
