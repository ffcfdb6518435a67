#include "pulls/patch_lines.h"

#include "kit/diff/patch_sections.h"

namespace pulls {

namespace {

// A line without its marker, the marker being one character however many
// bytes it takes, as the drawn rows read it.
std::string_view after_marker(std::string_view line) {
    if (line.empty()) return line;
    std::size_t at = 1;
    while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
    return line.substr(at);
}

}  // namespace

std::optional<NewSideRow> NewSideRows::next() {
    while (m_hunk < m_hunks.size()) {
        const git::DiffHunk& hunk = m_hunks[m_hunk];
        if (m_row == 0 && m_numbers.empty()) {
            // The rows as the files tab draws them, so numbers agree with what is shown.
            const kit::HunkView drawn = kit::hunk_view(hunk.header, hunk.lines, kit::WordCache::Skipped);
            m_numbers.reserve(drawn.rows.size());
            for (const kit::DiffRow& row : drawn.rows) m_numbers.push_back(row.new_line);
        }
        while (m_row < m_numbers.size()) {
            const std::size_t row = m_row++;
            if (m_numbers[row]) return NewSideRow{*m_numbers[row], after_marker(hunk.lines[row])};
        }
        ++m_hunk;
        m_row = 0;
        m_numbers.clear();
    }
    return std::nullopt;
}

std::optional<std::uint32_t> NewSideLineNumbers::next() {
    if (auto row = m_rows.next()) return row->line;
    return std::nullopt;
}

std::optional<std::string_view> NewSideLines::next() {
    if (m_first > m_last) return std::nullopt;
    while (auto row = m_rows.next())
        if (m_first <= row->line && row->line <= m_last) return row->text;
    return std::nullopt;
}

}  // namespace pulls
