/*
 * Turns a hunk into numbered rows and gathers one file's hunks into sections. `add` writes out the
 * current section when the next hunk would not fit, and `finish` must be called once at the end,
 * as it alone writes the last section, even one without hunks.
 */
#include "kit/diff/patch_sections.h"

#include <algorithm>

namespace kit {

HunkView hunk_view(const std::string& header, std::span<const std::string> lines, WordCache cache) {
    HunkView view;
    view.header = header;
    const std::size_t shown = std::min(lines.size(), max_hunk_rows);
    view.rows = diff_rows(lines.first(shown), LineStarts{hunk_start(header, '-'), hunk_start(header, '+')}, cache);
    view.number_width = number_width(view.rows);
    view.hidden_lines = lines.size() - shown;
    return view;
}

SectionCutter::SectionCutter(std::vector<PatchSection>& out, std::size_t file_index, PatchFileSummary summary)
    : m_out(out), m_file_index(file_index), m_pending(std::move(summary)) {}

void SectionCutter::add(HunkView hunk, std::size_t hunk_index) {
    const std::size_t height = display_height(hunk);
    // Hunks are never split. One from `hunk_view` is at most 302 lines high, so it fits an empty
    // section.
    if (m_height != 0 && m_height + height > max_section_lines) {
        close(false);
        m_section = PatchSection{};
        m_section.first_hunk = hunk_index;
        m_height = 0;
    }
    m_height += height;
    m_section.hunks.push_back(std::move(hunk));
}

void SectionCutter::finish() { close(true); }

void SectionCutter::close(bool last) {
    m_section.file = std::exchange(m_pending, std::nullopt);
    m_section.file_index = m_file_index;
    m_section.last = last;
    m_out.push_back(std::move(m_section));
}

}  // namespace kit
