#pragma once

// A patch prepared for drawing: each file's hunks turned into rows (at most
// 300 a hunk) and cut into sections of at most 400 display lines, which a
// long list draws one after another. The files come from any reader whose
// records carry a path, a binary mark and hunks with a header and lines
// (the git runner's `DiffFile` does), so the kit does not depend on git.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/diff/diff_rows.h"

namespace kit {

struct PatchFileSummary {
    std::shared_ptr<const std::string> path;
    // Over every line of every hunk, also those past the rows' cap.
    std::size_t added = 0;
    std::size_t removed = 0;
    bool binary = false;
};

struct HunkView {
    // The "@@" line.
    std::string header;
    std::vector<DiffRow> rows;
    std::size_t number_width = 0;
    // The hunk's lines that have no row.
    std::size_t hidden_lines = 0;
};

struct PatchSection {
    std::vector<HunkView> hunks;
    // On a file's first section only.
    std::optional<PatchFileSummary> file;
    std::size_t file_index = 0;
    std::size_t first_hunk = 0;
    bool last = false;
};

inline constexpr std::size_t max_section_lines = 400;

// The rows of a hunk's first lines with their numbers read from its header.
HunkView hunk_view(const std::string& header, std::span<const std::string> lines, WordCache cache = WordCache::Kept);
// Its rows, its header line and the line that tells of hidden lines.
constexpr std::size_t display_height(const HunkView& hunk) {
    return hunk.rows.size() + 1 + (hunk.hidden_lines != 0 ? 1 : 0);
}

// Collects the sections of one file into `out`.
class SectionCutter {
public:
    SectionCutter(std::vector<PatchSection>& out, std::size_t file_index, PatchFileSummary summary);
    void add(HunkView hunk, std::size_t hunk_index);
    void finish();

private:
    void close(bool last);

    std::vector<PatchSection>& m_out;
    std::size_t m_file_index;
    std::optional<PatchFileSummary> m_pending;
    PatchSection m_section;
    std::size_t m_height = 0;
};

template <class Files>
std::vector<PatchSection> patch_sections(const Files& files) {
    std::vector<PatchSection> sections;
    std::size_t file_index = 0;
    for (const auto& file : files) {
        PatchFileSummary summary;
        summary.path = std::make_shared<const std::string>(file.path);
        summary.binary = file.binary;
        for (const auto& hunk : file.hunks) {
            for (const std::string& line : hunk.lines) {
                if (line.starts_with('+')) ++summary.added;
                if (line.starts_with('-')) ++summary.removed;
            }
        }
        SectionCutter cutter(sections, file_index++, std::move(summary));
        std::size_t hunk_index = 0;
        // Sections are made once and kept, so their rows skip the word cache.
        for (const auto& hunk : file.hunks)
            cutter.add(hunk_view(hunk.header, hunk.lines, WordCache::Skipped), hunk_index++);
        cutter.finish();
    }
    return sections;
}

}  // namespace kit
