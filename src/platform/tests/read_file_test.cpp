/*
 * Checks the readers and openers of files against a temporary folder holding different kinds of
 * entry: plain files, links, folders, pipes and a socket. Plain files are read up to a byte limit,
 * and the other kinds must fail rather than be followed or waited on, except where a test asks for
 * links to be followed. The pipes have no partner at the other end, so an open that blocked would
 * hang the test instead of failing it.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/path_facts.h"

#include "test_support/temp_dir.h"

namespace {

TEST(ReadRegularFile, reads_regular_files_up_to_the_limit_and_refuses_the_rest) {
    qm_test::TempDir dir;
    auto file = dir.write("a.txt", "12345");
    std::filesystem::create_symlink(file, dir.path() / "link.txt");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    // The limit is inclusive: five bytes pass at 5 and fail at 4.
    EXPECT_EQ(platform::read_regular_file(file, 5), "12345");
    EXPECT_FALSE(platform::read_regular_file(file, 4));
    // Refused although it leads to a plain file that fits the limit.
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
    // The link leads to a plain file outside the folder, so listing it would let a read leave the
    // folder.
    std::filesystem::create_symlink(dir.write("outside.md", "outside"), folder / "link.md");
    ASSERT_EQ(::mkfifo((folder / "pipe.md").c_str(), 0600), 0);
    auto files = platform::FolderFiles::open(folder, 100);
    ASSERT_TRUE(files);
    std::vector<std::string> names = files->names();
    // A directory gives its entries in no set order.
    std::sort(names.begin(), names.end());
    // `big.md` is listed too: the size limit belongs to each read, not to the list.
    EXPECT_EQ(names, (std::vector<std::string>{"a.md", "b.md", "big.md"}));
    // One buffer serves every file, shorter after longer.
    std::string bytes;
    EXPECT_TRUE(files->read("a.md", 5, bytes));
    EXPECT_EQ(bytes, "aaa");
    // A buffer not cut to the new length would hold "bba" here.
    EXPECT_TRUE(files->read("b.md", 5, bytes));
    EXPECT_EQ(bytes, "bb");
    EXPECT_FALSE(files->read("big.md", 5, bytes));
    // A link, a folder or a pipe is never read, not even by its name.
    for (const char* name : {"link.md", "sub.md", "pipe.md", "missing.md"})
        EXPECT_FALSE(files->read(name, 100, bytes)) << name;

    // Only so many entries are looked at, whatever they are.
    auto first = platform::FolderFiles::open(folder, 2);
    ASSERT_TRUE(first);
    // The folder has six entries, and the two looked at may be the link and the pipe, so fewer
    // than two names is also right.
    EXPECT_LE(first->names().size(), 2u);
    EXPECT_FALSE(platform::FolderFiles::open(dir.path() / "missing", 10));
    std::filesystem::create_directory_symlink(folder, dir.path() / "linked");
    // The folder's own path may not be a link either, though what it leads to opened above.
    EXPECT_FALSE(platform::FolderFiles::open(dir.path() / "linked", 10));
}

}  // namespace

namespace {

// A listening socket bound at `path`, closed when the test ends.
platform::UniqueFd socket_at(const std::filesystem::path& path) {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size bound keeps a long path inside the fixed array and ends it with a null byte.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // EXPECT, since ASSERT returns without a value and cannot be used in a function that returns
    // one.
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd.get(), 1), 0);
    return fd;
}

TEST(NamedFile, only_a_regular_file_is_opened_and_every_other_kind_is_refused_at_once_with_a_sentence) {
    qm_test::TempDir dir;
    const auto file = dir.write("a.txt", "12345");
    std::filesystem::create_symlink(file, dir.path() / "link.txt");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    const platform::UniqueFd listening = socket_at(dir.path() / "sock");
    // One path, how links are treated, and the words its refusal must contain.
    struct Row {
        std::filesystem::path path;
        platform::NamedFile::Links links;
        std::string_view refusal;  // empty: opened
    } const rows[] = {
        {file, platform::NamedFile::Links::Refused, ""},
        {dir.path() / "link.txt", platform::NamedFile::Links::Followed, ""},
        {dir.path() / "link.txt", platform::NamedFile::Links::Refused, "is a symbolic link, not a plain file"},
        {dir.path() / "pipe", platform::NamedFile::Links::Followed, "is a named pipe (FIFO), not a plain file"},
        {dir.path() / "sock", platform::NamedFile::Links::Followed, "is a socket, not a plain file"},
        {"/dev/null", platform::NamedFile::Links::Followed, "is a character device, not a plain file"},
        {dir.path(), platform::NamedFile::Links::Followed, "is a folder, not a plain file"},
        {dir.path() / "missing", platform::NamedFile::Links::Followed, "No such file or directory"},
    };
    for (const Row& row : rows) {
        auto opened = platform::NamedFile::open(row.path, row.links);
        if (row.refusal.empty()) {
            ASSERT_TRUE(opened) << row.path << ": " << opened.error().with_causes();
            EXPECT_EQ(opened->size(), 5u);
            EXPECT_EQ(opened->read_all(5), "12345");
            // Made blocking again once it is known to be a file.
            EXPECT_EQ(::fcntl(opened->fd(), F_GETFL) & O_NONBLOCK, 0);
            continue;
        }
        ASSERT_FALSE(opened) << row.path;
        // A missing file is a system failure, not a refusal, so the second check expects its
        // message to leave out the path.
        const std::string message = opened.error().message();
        EXPECT_NE(message.find(row.refusal), std::string::npos) << message;
        // A refusal names the file; the system's words are for the caller to word.
        EXPECT_EQ(message.find(row.path.string()) != std::string::npos,
                  opened.error().is(platform::PlatformErrorKind::Refused))
            << message;
    }
    // The one-call reader must refuse a pipe in the same way.
    auto pipe = platform::read_named_file(dir.path() / "pipe", 100);
    ASSERT_FALSE(pipe);
    EXPECT_TRUE(pipe.error().is(platform::PlatformErrorKind::Refused));
}

TEST(NamedFile, reads_a_part_from_any_offset_and_refuses_a_whole_read_past_the_limit) {
    qm_test::TempDir dir;
    const auto file = dir.write("a.bin", "0123456789");
    auto opened = platform::NamedFile::open(file);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->read_head(4), "0123");
    // Two of the ten bytes are left from offset 8, so a short read is success.
    EXPECT_EQ(opened->read_at(8, 100), "89");
    // An offset past the end gives an empty text, not an error.
    EXPECT_EQ(opened->read_at(20, 4), "");
    auto whole = opened->read_all(9);
    ASSERT_FALSE(whole);
    EXPECT_TRUE(whole.error().is(platform::PlatformErrorKind::Refused));
    EXPECT_NE(whole.error().message().find("holds 10 bytes, more than the 9"), std::string::npos);
    // A file that grew since the open is read on, up to the limit.
    dir.write("a.bin", "0123456789abcdef");
    // Twelve is more than the ten bytes seen at the open, so the read cannot stop at the old size.
    EXPECT_EQ(opened->read_head(12), "0123456789ab");
    // The old size of 10 would fit; the 16 bytes there now do not.
    EXPECT_FALSE(opened->read_all(12));
}

// A name taken fails an exclusive create, a link included (nothing is made
// where it leads), an open of a file there leaves its bytes, and a pipe with
// no reader fails at once rather than hold the thread.
TEST(OpenNamedForWriting, makes_only_what_is_asked_and_never_waits_on_a_pipe) {
    using platform::Creating;
    using Kind = platform::PlatformErrorKind;
    qm_test::TempDir dir;
    const auto file = dir.write("a.txt", "12345");
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    struct Row {
        std::filesystem::path path;
        Creating creating;
        std::optional<Kind> failure;  // none: opened
    } const rows[] = {
        {file, Creating::IfMissing, std::nullopt},
        {dir.path() / "new.txt", Creating::OnlyNew, std::nullopt},
        {file, Creating::OnlyNew, Kind::Busy},
        {dir.path() / "dangling", Creating::OnlyNew, Kind::Busy},
        {dir.path() / "pipe", Creating::IfMissing, Kind::Io},
        {dir.path() / "missing" / "b.txt", Creating::IfMissing, Kind::NotFound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string());
        auto opened = platform::open_named_for_writing(row.path, row.creating, 0600);
        if (!row.failure) {
            ASSERT_TRUE(opened) << opened.error().with_causes();
            continue;
        }
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.error().is(*row.failure)) << opened.error().with_causes();
    }
    // The open with IfMissing succeeded on this file, and writing nothing must leave it whole
    // rather than empty.
    EXPECT_EQ(platform::read_named_file(file, 10), "12345");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "new.txt"));
    // An open that followed the dangling link would have made its target.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
}

// A name in a folder already open: only a plain file is opened, and a pipe
// or a link put there is refused at once.
TEST(OpenFileInFolder, opens_only_a_plain_file_by_its_name_in_the_folder) {
    qm_test::TempDir dir;
    dir.write("a.txt", "12345");
    std::filesystem::create_symlink(dir.path() / "a.txt", dir.path() / "link.txt");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    // The open folder is handed to each lookup in place of a path.
    auto folder = platform::open_named_folder(dir.path());
    ASSERT_TRUE(folder);
    auto file = platform::open_file_in_folder(*folder, "a.txt");
    ASSERT_TRUE(file) << file.error().with_causes();
    EXPECT_EQ(file->read_all(5), "12345");
    // The link's target is the very file opened above, so it is the link itself that is refused.
    for (const char* refused : {"link.txt", "pipe", "missing"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(platform::open_file_in_folder(*folder, refused));
    }
}

}  // namespace
