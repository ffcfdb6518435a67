/*
 * Checks where a line becomes too long for LineReader, over a connected socket pair. A second
 * thread writes while the test reads, since a long line may not fit into the socket's buffer and a
 * single thread could then block in its own write.
 */
#include <sys/socket.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "control/pipe.h"
#include "platform/unique_fd.h"

namespace {

struct LimitCase {
    const char* name;
    std::size_t line_bytes;
    bool refused;
};

// One connected pair: the reader's half and the raw writing end.
struct Pair {
    control::PipeConnection ours;
    platform::UniqueFd theirs;
};

Pair make_pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto wrapped = control::wrap_pipe_handle(platform::LocalStream(platform::UniqueFd(fds[0])));
    return {std::move(*wrapped), platform::UniqueFd(fds[1])};
}

TEST(LineReaderLimit, refuses_only_lines_a_whole_buffer_past_the_limit) {
    constexpr std::size_t limit = 64 * 1024;
    // The limit is not exact to the byte: with 65536 set, a line of 65636 still reads, while two
    // buffers past the limit is refused.
    const LimitCase cases[] = {
        {"at the limit", limit, false},
        {"past it by less than a buffer", limit + 100, false},
        {"past it by more than a buffer", limit + 2 * control::LineReader::default_capacity, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair = make_pair();
        std::string sent(c.line_bytes, 'x');
        sent += "\nnext\n";
        std::jthread writer([&] {
            std::string_view rest = sent;
            while (!rest.empty()) {
                ssize_t n = ::write(pair.theirs.get(), rest.data(), rest.size());
                if (n <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            pair.theirs.reset();
        });
        control::LineReader reader(pair.ours.reader);
        reader.set_line_limit(limit);
        std::string line;
        auto first = reader.read_line(line);
        if (c.refused) {
            ASSERT_FALSE(first);
            EXPECT_EQ(first.error().message(), "message too large");
            // Nobody reads the rest of a refused line, so the writer may be blocked. Shutting down
            // lets its write end, and the thread can be joined as this round's locals go.
            pair.ours.reader.shutdown();
            continue;
        }
        ASSERT_TRUE(first) << first.error().with_causes();
        // The line feed is kept in the line, hence the one byte more.
        EXPECT_EQ(line.size(), c.line_bytes + 1);
        line.clear();
        ASSERT_TRUE(reader.read_line(line));
        EXPECT_EQ(line, "next\n");
    }
}

}  // namespace
