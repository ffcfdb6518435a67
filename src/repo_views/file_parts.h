#pragma once

// How a long list of diffs (a pull request's files, the review of the
// changes) cuts its files into list items: a file's header is one item and
// its diff follows in parts of at most `lines_per_part` drawn lines (hunk
// headers, rows and "more lines" notes alike), so a long file that scrolls
// into view lays out one part in a frame instead of all its lines. What
// belongs under a row (threads, notes, unsent comments, the open box) stays
// in that row's part. The rows themselves are made once a file is first
// drawn and kept until the list changes.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "git/diff.h"
#include "gui/element.h"
#include "kit/diff/diff_view.h"
#include "kit/diff/patch_sections.h"

namespace repo_views {

inline constexpr std::size_t lines_per_part = 24;

// One file's diff as drawn, counted from its lines' signs alone, so that
// the whole list is planned without making any row: each hunk's header,
// its rows (at most `kit::max_hunk_rows`) and the line telling of the rest.
struct DiffLength {
    std::size_t unified = 0;
    // Side by side a removed run and the added run after it share lines.
    std::size_t split = 0;
    // Every line of every hunk, also those past the rows' cap.
    std::size_t raw = 0;
};
DiffLength diff_length(const git::DiffFile& diff);

// The parts of a diff of `lines` drawn lines; one at least, where a diff
// without hunks still shows the threads no row took.
std::size_t diff_parts(std::size_t lines);

// The drawn lines of one file in order. A hunk's lines are its header
// (`row` empty), its rows, then its more-lines note (`row` past the rows).
struct FileRows {
    std::vector<kit::HunkView> hunks;
    // Per hunk, its rows side by side; made only for the split view.
    std::vector<std::vector<kit::SplitRow>> split;
    // Where each hunk's header is among the drawn lines.
    std::vector<std::size_t> starts;
    std::size_t length = 0;
};
FileRows file_rows(const git::DiffFile& diff, bool split);

// What of hunk `hunk` the drawn lines [from, to) hold: its header, its
// rows [first, past) (pairs side by side) and its more-lines note; none
// when they hold nothing of it.
struct HunkStretch {
    bool header = false;
    std::size_t first = 0;
    std::size_t past = 0;
    bool more = false;
};
std::optional<HunkStretch> hunk_stretch(const FileRows& rows, std::size_t hunk, bool split, std::size_t from,
                                        std::size_t to);

// The rows made so far, per file of the list and view.
class FileRowsCache {
public:
    std::shared_ptr<const FileRows> rows(std::size_t file, const git::DiffFile& diff, bool split);
    void clear();

private:
    std::vector<std::shared_ptr<const FileRows>> m_unified;
    std::vector<std::shared_ptr<const FileRows>> m_split;
};

// Which file and part each list item is: part 0 is the header.
class FileItems {
public:
    struct Place {
        std::size_t file = 0;
        std::size_t part = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };
    // The items of each file in order.
    void assign(std::vector<std::size_t> counts);
    const std::vector<std::size_t>& counts() const { return m_counts; }
    std::size_t item_count() const { return m_starts.empty() ? 0 : m_starts.back(); }
    // Past the files: the item count.
    std::size_t first_item(std::size_t file) const;
    std::optional<Place> place(std::size_t item) const;

private:
    std::vector<std::size_t> m_counts;
    // Each file's first item, then the item count.
    std::vector<std::size_t> m_starts;
};

// The stretch of a file's card that one list item draws, `inset` in from
// the list's sides: the first has the top edge and corners, the last the
// bottom ones and the room before the next file.
gui::Element card_piece(const runtime::App& app, std::string id, bool first, bool last, gui::Element content,
                        gui::Length inset);

}  // namespace repo_views
