#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace platform {

// The reading end of a pipe. It owns its descriptor and may be moved to the
// thread that reads; one thread reads at a time.
class PipeReader {
public:
    PipeReader() = default;
    explicit PipeReader(UniqueFd fd) : m_fd(std::move(fd)) {}

    // Blocks until some bytes arrive and answers how many were read; 0 means
    // the writing end is closed and nothing more will come.
    [[nodiscard]] base::Result<std::size_t> read_some(std::span<char> buffer);
    // Waits at most `timeout` until a read would not block (data or end of
    // stream); false when the time ran out.
    [[nodiscard]] base::Result<bool> wait_readable(std::chrono::milliseconds timeout);
    // Reads until the writing end is closed.
    [[nodiscard]] base::Result<std::string> read_to_end();

    bool is_open() const { return m_fd.valid(); }
    void close() { m_fd.reset(); }
    int native_handle() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};

// The writing end of a pipe. Writing to a pipe whose reader is gone fails with
// PlatformErrorKind::Closed instead of raising SIGPIPE.
class PipeWriter {
public:
    PipeWriter() = default;
    explicit PipeWriter(UniqueFd fd) : m_fd(std::move(fd)) {}

    // Writes every byte, blocking while the pipe is full.
    [[nodiscard]] base::Result<void> write_all(std::string_view data);

    bool is_open() const { return m_fd.valid(); }
    // Closing is how the reader learns that nothing more will come.
    void close() { m_fd.reset(); }
    int native_handle() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};

struct Pipe {
    PipeReader reader;
    PipeWriter writer;
};

// Reads two pipes until both writing ends are closed, taking whatever either
// offers as it comes, so that a writer blocked on a full pipe never stalls the
// other. Answers the bytes of `first` and of `second`.
[[nodiscard]] base::Result<std::pair<std::string, std::string>> read_both_to_end(PipeReader& first, PipeReader& second);
// The same, giving up at `deadline` with a Timeout error (what was read is
// then lost; the pipes stay open).
[[nodiscard]] base::Result<std::pair<std::string, std::string>> read_both_to_end(
    PipeReader& first, PipeReader& second, std::chrono::steady_clock::time_point deadline);

// A pipe whose two ends are closed on exec, so that no child inherits them.
[[nodiscard]] base::Result<Pipe> make_pipe();

}  // namespace platform
