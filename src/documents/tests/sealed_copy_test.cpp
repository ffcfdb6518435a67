// What the media engine is handed: a copy of the checked bytes that nothing,
// not even a writer of its own descriptor, can change.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "documents/viewers/media_fit.h"
#include "platform/unique_fd.h"
#include "test_support/temp_dir.h"

namespace documents {
namespace {

TEST(SealedCopy, keeps_the_checked_bytes_when_the_file_is_rewritten_and_refuses_every_change_and_a_large_file) {
    qm_test::TempDir dir;
    const auto path = dir.write("clip.webm", "the checked bytes");
    auto file = platform::NamedFile::open(path);
    ASSERT_TRUE(file) << file.error().with_causes();
    auto sealed = sealed_copy(*file, 1024);
    ASSERT_TRUE(sealed) << sealed.error().with_causes();

    // Rewritten in place, the same inode: the copy does not follow.
    {
        platform::UniqueFd rewrite(::open(path.c_str(), O_WRONLY | O_TRUNC));
        ASSERT_TRUE(rewrite.valid());
        ASSERT_EQ(::write(rewrite.get(), "other", 5), 5);
    }
    EXPECT_EQ(sealed->read_all(1024).value_or(""), "the checked bytes");
    // Reopened by its name for writing, as the engine's name reaches it,
    // it takes no byte and keeps its size.
    platform::UniqueFd writer(::open(sealed->reopening_path().c_str(), O_RDWR));
    if (writer.valid()) {
        EXPECT_LT(::write(writer.get(), "x", 1), 0);
        EXPECT_NE(::ftruncate(writer.get(), 0), 0);
    }
    EXPECT_EQ(sealed->read_all(1024).value_or(""), "the checked bytes");

    auto large = sealed_copy(*file, 2);
    ASSERT_FALSE(large);
    EXPECT_NE(large.error().message().find("at most"), std::string::npos) << large.error().message();
}

}  // namespace
}  // namespace documents
