/*
 * Runs the descriptor helpers against real pipes, sockets and temporary files, and checks both the
 * bytes that arrive and the errors that come back. Two conventions meet here: retry_on_eintr keeps
 * the system call style, -1 with errno set, while write_all and send_all return 0 or the errno
 * itself. The file tests share read_back, which folds a failed read into a string, so one
 * comparison covers contents and errors alike.
 */
#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "test_support/file_size_limit.h"
#include "test_support/temp_dir.h"

namespace {

TEST(RetryOnEintr, a_call_cut_short_by_a_signal_is_made_again_and_any_other_answer_stands) {
    const struct {
        const char* name;
        std::vector<int> errnos;  // one a call; the call fails while there is one
        int answer;
        int calls;
        int left_errno;
    } cases[] = {
        {"answers at once", {}, 7, 1, 0},
        {"cut short twice", {EINTR, EINTR}, 7, 3, 0},
        {"another failure", {EAGAIN}, -1, 1, EAGAIN},
        {"cut short, then fails", {EINTR, EBADF}, -1, 2, EBADF},
    };
    for (const auto& c : cases) {
        int calls = 0;
        // calls++ gives the index of this call, so {EINTR, EBADF} fails with EINTR at 0 and EBADF
        // at 1, and the helper must return -1 after two calls. Past the end of the list the call
        // succeeds with 7.
        const int answer = platform::retry_on_eintr([&] {
            const std::size_t at = static_cast<std::size_t>(calls++);
            if (at < c.errnos.size()) {
                errno = c.errnos[at];
                return -1;
            }
            // A success does not clear errno by itself: without this, the row cut short twice
            // would still show EINTR where it expects 0.
            errno = 0;
            return 7;
        });
        // Saved before the checks, since the assertion machinery may change errno.
        const int left_errno = errno;
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(left_errno, c.left_errno) << c.name;
    }
}

// A deadline already past still looks once, so that a ready descriptor is
// never taken for a time-out; nothing ready answers 0 when the time is up.
TEST(PollUntil, looks_at_least_once_and_answers_zero_when_the_time_is_up) {
    using clock = std::chrono::steady_clock;
    const struct {
        const char* name;
        bool written;
        std::optional<clock::time_point> deadline;
        int answer;
    } cases[] = {
        {"ready, no limit", true, std::nullopt, 1},
        {"ready, the deadline past", true, clock::now() - std::chrono::seconds(1), 1},
        {"nothing, the deadline past", false, clock::now() - std::chrono::seconds(1), 0},
        {"nothing, a deadline ahead", false, clock::now() + std::chrono::milliseconds(20), 0},
    };
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const platform::UniqueFd read_end(ends[0]);
        // Stays open during the poll. With no writer left, the pipe would report a hang-up, which
        // poll counts as ready, and the rows that expect 0 would fail.
        const platform::UniqueFd write_end(ends[1]);
        if (c.written) {
            ASSERT_EQ(platform::write_all(write_end.get(), "x"), 0);
        }
        pollfd watched{read_end.get(), POLLIN, 0};
        EXPECT_EQ(platform::poll_until({&watched, 1}, c.deadline), c.answer) << c.name;
    }
}

// Gives the contents, or "errno " and the number when the read fails, so a missing file reads as
// "errno 2" on Linux.
std::string read_back(const std::filesystem::path& path) {
    auto bytes = platform::read_whole_file(path);
    return bytes ? *bytes : "errno " + std::to_string(bytes.error());
}

TEST(WriteAll, every_byte_is_written_and_a_short_write_goes_on_to_its_failure) {
    qm_test::TempDir dir;
    const std::string big(200'000, 'x');  // more than one read's buffer
    for (const std::string& text : {std::string(), std::string("one line\n"), big}) {
        const auto path = dir.path() / "out";
        // Each round reuses the same path, so O_TRUNC clears what the round before left there.
        platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        EXPECT_EQ(platform::write_all(fd.get(), text), 0);
        EXPECT_EQ(read_back(path), text);
    }

    // The cap lets the first write take ten bytes; the next fails.
    const auto capped = dir.path() / "capped";
    platform::UniqueFd fd(::open(capped.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    int written = 0;
    {
        qm_test::FileSizeLimit limit(10);
        ASSERT_TRUE(limit.set());
        // Of 100 bytes ten reach the file. The result is the errno of the write that failed, not
        // the count, so the caller learns of the failure but not how much was written.
        written = platform::write_all(fd.get(), std::string(100, 'y'));
    }
    EXPECT_EQ(written, EFBIG);
    EXPECT_EQ(read_back(capped), std::string(10, 'y'));

    EXPECT_EQ(platform::write_all(-1, "x"), EBADF);
}

TEST(WriteAll, a_socket_whose_peer_is_gone_answers_epipe_without_a_signal) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    platform::UniqueFd ours(pair[0]);
    {
        // Closed at the end of this block, which is what makes the peer gone for the second send.
        platform::UniqueFd theirs(pair[1]);
        EXPECT_EQ(platform::send_all(ours.get(), "hello"), 0);
        char got[5];
        ASSERT_EQ(::read(theirs.get(), got, sizeof got), 5);
        EXPECT_EQ(std::string_view(got, 5), "hello");
    }
    // Unless SIGPIPE is ignored or handled, it would end the test process, so getting EPIPE back
    // here also shows that no such signal was raised.
    EXPECT_EQ(platform::send_all(ours.get(), "again"), EPIPE);
}

TEST(ReadWholeFile, reads_to_the_end_or_gives_the_errno) {
    qm_test::TempDir dir;
    dir.write("empty");
    dir.write("text", "a\nb\n");
    // On Linux a plain read-only open of a folder succeeds and it is the read that fails with
    // EISDIR, so this row asks for an error that checking the open alone would miss.
    std::filesystem::create_directory(dir.path() / "folder");
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"empty", ""},
        {"text", "a\nb\n"},
        {"missing", "errno " + std::to_string(ENOENT)},
        {"folder", "errno " + std::to_string(EISDIR)},
    };
    for (const auto& c : cases) EXPECT_EQ(read_back(dir.path() / c.name), c.expected) << c.name;
}

}  // namespace
