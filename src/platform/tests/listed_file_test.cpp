#include "platform/listed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/path_facts.h"
#include "test_support/temp_dir.h"

namespace {

// A plain file is read through, its end heard from a short read; a link or
// a missing name at the listed place never opens.
TEST(ListedFile, reads_a_plain_file_through_and_refuses_a_link) {
    qm_test::TempDir dir;
    dir.write("a.txt", "12345");
    std::filesystem::create_symlink(dir.path() / "a.txt", dir.path() / "link.txt");
    auto folder = platform::open_named_folder(dir.path());
    ASSERT_TRUE(folder);
    auto file = platform::ListedFile::open(folder->get(), "a.txt");
    ASSERT_TRUE(file) << file.error().with_causes();
    std::array<char, 64> buffer{};
    auto got = file->read(buffer.data(), 3);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buffer.data(), *got), "123");
    got = file->read(buffer.data(), buffer.size());
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buffer.data(), *got), "45");
    EXPECT_FALSE(platform::ListedFile::open(folder->get(), "link.txt"));
    auto missing = platform::ListedFile::open(folder->get(), "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(platform::PlatformErrorKind::NotFound));
}

// A pipe put where the listing saw a file never holds the thread: without a
// writer it reads as empty, with what a writer sent it gives that, and with
// a writer that sends nothing the read is refused, saying what it is.
TEST(ListedFile, a_pipe_at_the_name_never_waits) {
    qm_test::TempDir dir;
    const auto fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto folder = platform::open_named_folder(dir.path());
    ASSERT_TRUE(folder);
    std::array<char, 64> buffer{};

    auto alone = platform::ListedFile::open(folder->get(), "pipe");
    ASSERT_TRUE(alone);
    auto nothing = alone->read(buffer.data(), buffer.size());
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, 0u);

    auto file = platform::ListedFile::open(folder->get(), "pipe");
    ASSERT_TRUE(file);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "hi", 2), 2);
    auto sent = file->read(buffer.data(), buffer.size());
    ASSERT_TRUE(sent);
    EXPECT_EQ(std::string(buffer.data(), *sent), "hi");
    auto waiting = file->read(buffer.data(), buffer.size());
    ASSERT_FALSE(waiting);
    EXPECT_TRUE(waiting.error().is(platform::PlatformErrorKind::Refused));
    EXPECT_NE(waiting.error().message().find("named pipe"), std::string::npos) << waiting.error().message();
    ::close(writer);
}

}  // namespace
