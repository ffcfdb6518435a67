#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace agy {

// Reads a stream of bytes line by line through a buffer. A line ends at a
// line feed, which is removed together with one carriage return before it; a
// last line without a line feed is given as it is. Interrupted reads are
// retried. The descriptor stays owned by the caller.
class LineReader {
public:
    explicit LineReader(int fd, std::size_t buffer_size = 8192) : m_fd(fd), m_buffer(buffer_size) {}

    // The next line, nothing at the end of the stream, or the read error.
    [[nodiscard]] base::Result<std::optional<std::string>> next_line();

private:
    int m_fd;
    std::vector<char> m_buffer;
    std::string m_pending;
    // Where the next line begins in m_pending, and how much after it holds no line feed.
    std::size_t m_start = 0;
    std::size_t m_scanned = 0;
    bool m_ended = false;
};

// Writes every byte to a descriptor the caller owns, retrying interrupted and
// partial writes.
[[nodiscard]] base::Result<void> write_all_to(int fd, std::string_view bytes);

}  // namespace agy
