#include "agent/reply/long_text.h"

#include <algorithm>
#include <cstring>

namespace agent {

void LongTextRows::read(std::string_view text) {
    std::size_t at = m_read;
    while (at < text.size()) {
        const std::size_t start = m_starts.back();
        const std::size_t limit = std::min(text.size(), start + row_bytes);
        const void* found = at < limit ? std::memchr(text.data() + at, '\n', limit - at) : nullptr;
        if (found) {
            at = std::size_t(static_cast<const char*>(found) - text.data()) + 1;
            m_starts.push_back(at);
            continue;
        }
        // The row may go on in the next piece.
        if (limit == text.size()) break;
        // A line longer than a row goes on in the next row, cut between
        // two characters.
        std::size_t cut = limit;
        while (cut > start + 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        m_starts.push_back(cut);
        at = cut;
    }
    m_read = text.size();
}

std::size_t LongTextRows::count() const {
    return m_starts.size() > 1 && m_starts.back() == m_read ? m_starts.size() - 1 : m_starts.size();
}

std::string_view LongTextRows::row(std::string_view text, std::size_t index) const {
    if (index >= m_starts.size()) return {};
    const std::size_t start = std::min(m_starts[index], text.size());
    const std::size_t end = index + 1 < m_starts.size() ? m_starts[index + 1] : text.size();
    std::string_view row = text.substr(start, std::max(end, start) - start);
    if (row.ends_with('\n')) row.remove_suffix(1);
    if (row.ends_with('\r')) row.remove_suffix(1);
    return row;
}

}  // namespace agent
