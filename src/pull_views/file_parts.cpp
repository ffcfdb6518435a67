/*
 * Counts how many lines a file's diff takes when drawn, builds the rows themselves on demand, and
 * maps a flat list of items onto files. diff_length and file_rows make the same sum for a hunk:
 * its header, its shown rows and one more line when some are hidden. A change to one therefore
 * needs the same change in the other. FileItems works on counts alone and has to be assigned
 * before its lookups find anything.
 */
#include "pull_views/file_parts.h"

#include <algorithm>
#include <span>
#include <string>

namespace pull_views {

namespace {

char sign_of(const std::string& line) { return line.empty() ? ' ' : line[0]; }

// The side-by-side lines of a hunk's rows, as `kit::split_rows` pairs them.
std::size_t split_count(std::span<const std::string> lines) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < lines.size()) {
        // Context lines take a line each, and so do added lines with no removed run right before
        // them.
        if (sign_of(lines[at]) != '-') {
            ++count;
            ++at;
            continue;
        }
        std::size_t removed = 0;
        while (at + removed < lines.size() && sign_of(lines[at + removed]) == '-') ++removed;
        std::size_t added = 0;
        while (at + removed + added < lines.size() && sign_of(lines[at + removed + added]) == '+') ++added;
        // Removed and added lines sit beside each other, so the longer run decides: 3 removed and
        // 1 added take 3 lines.
        count += std::max(removed, added);
        at += removed + added;
    }
    return count;
}

}  // namespace

DiffLength diff_length(const git::DiffFile& diff) {
    DiffLength out;
    for (const git::DiffHunk& hunk : diff.hunks) {
        // Only the rows that will be drawn are paired, while raw still counts the whole hunk.
        const std::size_t rows = std::min(hunk.lines.size(), kit::max_hunk_rows);
        const std::size_t more = hunk.lines.size() > rows ? 1 : 0;
        out.raw += hunk.lines.size();
        out.unified += 1 + rows + more;
        out.split += 1 + split_count(std::span(hunk.lines).first(rows)) + more;
    }
    return out;
}

std::size_t diff_parts(std::size_t lines) {
    // Rounds up, so one line over a full part starts another; a diff of 0 lines still gets 1 part.
    return std::max<std::size_t>(1, (lines + lines_per_part - 1) / lines_per_part);
}

FileRows file_rows(const git::DiffFile& diff, bool split) {
    FileRows out;
    out.hunks.reserve(diff.hunks.size());
    for (const git::DiffHunk& hunk : diff.hunks) {
        // Taken before the hunk is added, so it is the line of the hunk's header.
        out.starts.push_back(out.length);
        // Kept for the list's life, so the compared pairs skip the drawing cache.
        kit::HunkView view = kit::hunk_view(hunk.header, hunk.lines, kit::WordCache::Skipped);
        std::size_t shown = view.rows.size();
        if (split) {
            out.split.push_back(kit::split_rows(view.rows));
            shown = out.split.back().size();
        }
        out.length += 1 + shown + (view.hidden_lines != 0 ? 1 : 0);
        out.hunks.push_back(std::move(view));
    }
    return out;
}

std::shared_ptr<const FileRows> FileRowsCache::rows(std::size_t file, const git::DiffFile& diff, bool split) {
    auto& made = split ? m_split : m_unified;
    if (made.size() <= file) made.resize(file + 1);
    // Built at the first request for that file and mode; later calls return it without looking at
    // diff, so a changed diff needs clear() first.
    if (!made[file]) made[file] = std::make_shared<const FileRows>(file_rows(diff, split));
    return made[file];
}

void FileRowsCache::clear() {
    m_unified.clear();
    m_split.clear();
}

void FileItems::assign(std::vector<std::size_t> counts) {
    m_counts = std::move(counts);
    // Counts {2, 0, 3} become starts {0, 2, 2, 5}; the last entry is the total.
    m_starts.assign(1, 0);
    m_starts.reserve(m_counts.size() + 1);
    for (std::size_t count : m_counts) m_starts.push_back(m_starts.back() + count);
}

std::size_t FileItems::first_item(std::size_t file) const {
    if (m_starts.empty()) return 0;
    // A file past the end gives the total.
    return m_starts[std::min(file, m_starts.size() - 1)];
}

std::optional<FileItems::Place> FileItems::place(std::size_t item) const {
    if (item >= item_count()) return std::nullopt;
    // The last start at or before the item; a file of no items never holds one.
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), item);
    // With starts {0, 2, 2, 5}, item 2 finds the 5 at index 3, which gives file 2, part 0.
    const auto file = static_cast<std::size_t>(after - m_starts.begin()) - 1;
    return Place{.file = file, .part = item - m_starts[file]};
}

}  // namespace pull_views
