#pragma once

// The scroll model of a chat's transcript, as far as the thread drives it:
// one row per entry, and the rows that must be measured again after a
// change. The view that draws the rows keeps its measurements here.

#include <cstddef>
#include <utility>
#include <vector>

namespace agent {

class TranscriptScroll {
public:
    std::size_t row_count() const { return m_rows; }
    void append_row() { ++m_rows; }
    // Rows [start, end) are measured again; rows past the count are not there.
    // Answers whether any row was.
    bool rows_changed(std::size_t start, std::size_t end) {
        if (end > m_rows) end = m_rows;
        if (start >= end) return false;
        m_measured.emplace_back(start, end);
        return true;
    }
    // The ranges asked for since the last take, oldest first.
    std::vector<std::pair<std::size_t, std::size_t>> take_measured() { return std::exchange(m_measured, {}); }

private:
    std::size_t m_rows = 0;
    std::vector<std::pair<std::size_t, std::size_t>> m_measured;
};

}  // namespace agent
