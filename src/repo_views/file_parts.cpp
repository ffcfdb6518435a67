/*
 * Measures, makes and locates the drawn lines of file diffs, so that a long list can be laid out
 * piece by piece. `diff_length` and `diff_parts` plan sizes from the raw hunk lines, `file_rows`
 * makes the rows, and `hunk_stretch` tells which lines of a hunk fall into a given range. The
 * planned and the made lengths have to agree, so a change to how one counts headers, rows or notes
 * belongs in the other too. `FileItems` maps between files and list items by running sums.
 */
#include "repo_views/file_parts.h"

#include <algorithm>
#include <span>
#include <string>

#include "kit/theme.h"

namespace repo_views {

namespace {

// An empty line has no first character to read and counts as context.
char sign_of(const std::string& line) { return line.empty() ? ' ' : line[0]; }

// The side-by-side lines of a hunk's rows, as `kit::split_rows` pairs them.
std::size_t split_count(std::span<const std::string> lines) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < lines.size()) {
        if (sign_of(lines[at]) != '-') {
            ++count;
            ++at;
            continue;
        }
        // Only a removed run opens a pair; an added line without one before it takes the branch
        // above and a line of its own. For "-a", "-b", "+c", " d" the run gives max(2, 1) = 2
        // lines, the context line one more, 3 in all.
        std::size_t removed = 0;
        while (at + removed < lines.size() && sign_of(lines[at + removed]) == '-') ++removed;
        std::size_t added = 0;
        while (at + removed + added < lines.size() && sign_of(lines[at + removed + added]) == '+') ++added;
        count += std::max(removed, added);
        at += removed + added;
    }
    return count;
}

}  // namespace

DiffLength diff_length(const git::DiffFile& diff) {
    DiffLength out;
    for (const git::DiffHunk& hunk : diff.hunks) {
        // The cap is applied before the pairs are counted, so a run that crosses it is paired by
        // its shown lines alone.
        const std::size_t rows = std::min(hunk.lines.size(), kit::max_hunk_rows);
        const std::size_t more = hunk.lines.size() > rows ? 1 : 0;
        out.raw += hunk.lines.size();
        out.unified += 1 + rows + more;
        out.split += 1 + split_count(std::span(hunk.lines).first(rows)) + more;
    }
    return out;
}

std::size_t diff_parts(std::size_t lines) {
    // Rounds up: with 24 lines to a part, 24 lines give (24 + 23) / 24 = 1 part and 25 give 2,
    // while 0 is raised to 1.
    return std::max<std::size_t>(1, (lines + lines_per_part - 1) / lines_per_part);
}

FileRows file_rows(const git::DiffFile& diff, bool split) {
    FileRows out;
    out.hunks.reserve(diff.hunks.size());
    for (const git::DiffHunk& hunk : diff.hunks) {
        // Taken before the length grows, so it is the header's own line. Two unified hunks of 3
        // and 5 rows with nothing hidden start at 0 and 4, and the length ends at 10.
        out.starts.push_back(out.length);
        // Kept for the list's life, so the compared pairs skip the drawing cache.
        kit::HunkView view = kit::hunk_view(hunk.header, hunk.lines, kit::WordCache::Skipped);
        std::size_t shown = view.rows.size();
        if (split) {
            // Filled for the split view alone, so `hunk_stretch` must be asked with the same
            // `split` these rows were made with.
            out.split.push_back(kit::split_rows(view.rows));
            shown = out.split.back().size();
        }
        out.length += 1 + shown + (view.hidden_lines != 0 ? 1 : 0);
        out.hunks.push_back(std::move(view));
    }
    return out;
}

std::optional<HunkStretch> hunk_stretch(const FileRows& rows, std::size_t hunk, bool split, std::size_t from,
                                        std::size_t to) {
    const kit::HunkView& view = rows.hunks[hunk];
    const std::size_t start = rows.starts[hunk];
    const std::size_t shown = split ? rows.split[hunk].size() : view.rows.size();
    const std::size_t end = start + 1 + shown + (view.hidden_lines != 0 ? 1 : 0);
    if (end <= from || start >= to) return std::nullopt;
    return HunkStretch{.header = start >= from,
                       .first = std::max(from, start + 1) - (start + 1),
                       .past = to > start + 1 ? std::min(to, start + 1 + shown) - (start + 1) : 0,
                       .more = view.hidden_lines != 0 && end - 1 >= from && end - 1 < to};
}

// The key is the file's index and the view, not the diff's content: once made, rows are returned
// whatever `diff` is passed. The cache must therefore be cleared when the list changes.
std::shared_ptr<const FileRows> FileRowsCache::rows(std::size_t file, const git::DiffFile& diff, bool split) {
    auto& made = split ? m_split : m_unified;
    if (made.size() <= file) made.resize(file + 1);
    if (!made[file]) made[file] = std::make_shared<const FileRows>(file_rows(diff, split));
    return made[file];
}

void FileRowsCache::clear() {
    m_unified.clear();
    m_split.clear();
}

void FileItems::assign(std::vector<std::size_t> counts) {
    m_counts = std::move(counts);
    // There is one start more than there are files, the last being the total. Counts of 3, 0 and 2
    // give the starts 0, 3, 3, 5.
    m_starts.assign(1, 0);
    m_starts.reserve(m_counts.size() + 1);
    for (std::size_t count : m_counts) m_starts.push_back(m_starts.back() + count);
}

std::size_t FileItems::first_item(std::size_t file) const {
    // Before the first `assign` there are no starts, and `size() - 1` would wrap around.
    if (m_starts.empty()) return 0;
    return m_starts[std::min(file, m_starts.size() - 1)];
}

std::optional<FileItems::Place> FileItems::place(std::size_t item) const {
    if (item >= item_count()) return std::nullopt;
    // The last start at or before the item; a file of no items never holds one.
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), item);
    // The first start is 0, so `after` is past the beginning. With the starts 0, 3, 3, 5, item 3
    // finds the 5 at index 3 and so file 2, part 0; the empty file 1 is stepped over.
    const auto file = static_cast<std::size_t>(after - m_starts.begin()) - 1;
    return Place{.file = file, .part = item - m_starts[file]};
}

// Each piece draws the side borders, so pieces stacked without a gap read as one card. A file of a
// single item is both first and last and gets all edges and corners.
gui::Element card_piece(const runtime::App& app, std::string id, bool first, bool last, gui::Element content,
                        gui::Length inset) {
    const gui::Length radius = gui::px(kit::active_theme(app).radius);
    const gui::Length square = gui::px(0);
    gui::Element card = gui::div()
                            .id(std::move(id))
                            .flex_col()
                            .w_full()
                            .overflow_hidden()
                            .border_l(1)
                            .border_r(1)
                            .border_color(kit::color(app, "border"))
                            .rounded_corners({.top_left = first ? radius : square,
                                              .top_right = first ? radius : square,
                                              .bottom_right = last ? radius : square,
                                              .bottom_left = last ? radius : square})
                            .when(first, [](gui::Element& e) { e.border_t(1); })
                            .when(last, [](gui::Element& e) { e.border_b(1); })
                            .child(std::move(content));
    // The room below the last piece is on the outer element, which keeps it outside the card's
    // border.
    return gui::div().w_full().px(inset).pb(gui::rem(last ? 0.5f : 0.0f)).child(std::move(card));
}

}  // namespace repo_views
