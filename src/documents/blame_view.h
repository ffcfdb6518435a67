#pragma once

// The blame list that takes the editor's place while blame is on: one row
// per line of the file as it was on disk when git's blame ran, each with a
// bar whose strength shows how recent the line's commit is, the author and
// age on the first line of every run of one commit, the number and the text.
// It never shows the editor's text: unsaved edits are not what git blamed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "git/blame.h"
#include "gui/element.h"
#include "gui/list/uniform_list.h"
#include "runtime/app.h"
#include "runtime/clock.h"

namespace documents {

// One blame run of an open file. `lines` and `entries` come from two reads
// (the disk and git) and may differ in length when the file changed between
// them: rows follow `lines`, entry i belongs to line i.
struct FileBlame {
    // Without their line ends.
    std::vector<std::string> lines;
    std::vector<git::BlameLine> entries;
};

// What the row builder holds, made anew at every render.
struct BlameRows {
    std::shared_ptr<const FileBlame> blame;
    // The smallest positive time, or `newest` when none is positive.
    std::int64_t oldest = 0;
    // The largest time, 0 without entries.
    std::int64_t newest = 0;
    QColor bar_colour;
};

BlameRows blame_rows_of(std::shared_ptr<const FileBlame> blame, QColor bar_colour);
// The bar's alpha for line `index`: transparent without an entry, full for
// an entry without a time, else from 0.15 (oldest) to 0.9 (newest) of the
// colour's alpha.
float blame_bar_alpha(const BlameRows& rows, std::size_t index);
// The label of line `index`, or none when the line continues the previous
// line's commit (a missing entry counts as a commit of its own).
std::optional<std::string> blame_label(const BlameRows& rows, std::size_t index, const runtime::Clock& clock);

// What the status bar says of line `index`: none without an entry for it or
// while the text holds edits the blame did not see; else "Not committed
// yet", or "author, YYYY-MM-DD: summary" with the day in UTC.
std::optional<std::string> blame_status_text(const FileBlame* blame, std::size_t index, bool unsaved);

// The row of line `index`; it takes no input.
gui::Element blame_row(const BlameRows& rows, std::size_t index, const runtime::App& app);
// The scrolling list "blame-lines" that fills its parent, over the owner's
// scroll state.
gui::Element blame_list(std::shared_ptr<const FileBlame> blame, gui::UniformListState scroll, const runtime::App& app);

}  // namespace documents
