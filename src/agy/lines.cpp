/*
 * Cuts the bytes of a descriptor into lines, keeping what it has read ahead between calls, and
 * writes whole strings to a descriptor.
 */
#include "agy/lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "platform/fd_io.h"

namespace agy {

// For "a\r\nbc" the first call gives "a" and leaves m_start at 3; the next finds no line feed,
// reads to the end and gives "bc".
base::Result<std::optional<std::string>> LineReader::next_line() {
    for (;;) {
        std::size_t end = m_pending.find('\n', m_start + m_scanned);
        if (end != std::string::npos) {
            std::size_t cut = end;
            // The bound keeps an empty line from reaching back into the one before it.
            if (cut > m_start && m_pending[cut - 1] == '\r') --cut;
            std::string line = m_pending.substr(m_start, cut - m_start);
            m_start = end + 1;
            m_scanned = 0;
            return line;
        }
        // Marks the rest as searched, so a long line is not scanned again after each read.
        m_scanned = m_pending.size() - m_start;
        if (m_ended) {
            if (m_scanned == 0) return std::nullopt;
            std::string line = m_pending.substr(m_start);
            m_pending.clear();
            m_start = m_scanned = 0;
            return line;
        }
        // What was handed out already is dropped before the buffer grows.
        m_pending.erase(0, m_start);
        m_start = 0;
        ssize_t n = platform::retry_on_eintr([&] { return ::read(m_fd, m_buffer.data(), m_buffer.size()); });
        if (n < 0) return base::fail(fmt::format("reading failed: {}", base::errno_text(errno)));
        if (n == 0)
            m_ended = true;
        else
            m_pending.append(m_buffer.data(), static_cast<std::size_t>(n));
    }
}

base::Result<void> write_all_to(int fd, std::string_view bytes) {
    if (const int code = platform::write_all(fd, bytes); code != 0)
        return base::fail(fmt::format("writing failed: {}", base::errno_text(code)));
    return {};
}

}  // namespace agy
