#pragma once

// The kit's diff viewer: the elements every diff of the program is drawn
// with. One element a row (the two line-number cells, the sign, the text
// with its changed words tinted), a strip per hunk header, the line that
// tells how many lines of a long hunk are not shown, the hunks of one file
// in order, the change counts, and the same rows side by side. Callers put
// what belongs to a line (notes, findings) right after its row through
// `RowBlocks`. Nothing here keeps state between calls.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "gui/element.h"
#include "kit/diff/diff_rows.h"
#include "kit/diff/patch_sections.h"
#include "runtime/app.h"

namespace kit {

// The gutter of `digits` digits, in rem.
float number_cell_width(std::size_t digits);

gui::Element diff_row_element(const DiffRow& row, std::size_t digits, const runtime::App& app);
// `tint` is the row's colour when it has one.
gui::Element line_number_cell(float width, std::optional<QColor> tint, std::optional<std::uint32_t> number,
                              const runtime::App& app);
gui::Element hunk_header_element(std::string_view header, const runtime::App& app);
// "… N more lines".
gui::Element more_lines_element(std::size_t hidden, const runtime::App& app);
// The rows of a hunk's first 300 lines, numbered from its header, and the
// more-lines line past them.
std::vector<gui::Element> hunk_row_elements(std::string_view header, std::span<const std::string> lines,
                                            const runtime::App& app);

// What a caller draws after row `row` of hunk `hunk` (counted within the
// hunks given to `hunk_elements`): appended to `out` right after the row.
using RowBlocks =
    std::function<void(std::size_t hunk, std::size_t row, const DiffRow& shown, std::vector<gui::Element>& out)>;
// What a caller draws after a hunk's header strip (its controls).
using HunkHeaderParts = std::function<std::optional<gui::Element>(std::size_t hunk, const HunkView& shown)>;

// What a caller makes of a row's element (an id, a control that shows on
// hover); given the row as drawn, it returns the element to place.
using RowWrap = std::function<gui::Element(std::size_t hunk, std::size_t row, const DiffRow& shown, gui::Element)>;

// The element id of a hunk's header strip, for a caller that scrolls to it.
using HunkHeaderId = std::function<std::string(std::size_t hunk)>;

struct HunkOptions {
    RowBlocks blocks;
    HunkHeaderParts header_parts;
    RowWrap row_wrap;
    HunkHeaderId header_id;
};

// Each hunk's header, then its rows. A header has a top border unless it
// is its file's first hunk (`first_hunk` is the first given hunk's place in
// its file).
std::vector<gui::Element> hunk_elements(std::span<const HunkView> hunks, std::size_t first_hunk,
                                        const runtime::App& app, const HunkOptions& options = {});

// "+added" and "−removed", each only when not zero.
gui::Element change_counts_label(std::size_t added, std::size_t removed, const runtime::App& app);

// ----- Side by side

// A line of the split view: the old side on the left, the new on the right;
// a removed run and the added run right after it share lines.
struct SplitRow {
    std::optional<DiffRow> left;
    std::optional<DiffRow> right;
};
std::vector<SplitRow> split_rows(std::span<const DiffRow> rows);
// What a caller makes of one side's line (a control that shows on hover).
using SplitSideWrap = std::function<gui::Element(const DiffRow& side, bool old_side, gui::Element line)>;
gui::Element split_row_element(const SplitRow& row, std::size_t digits, const runtime::App& app,
                               const SplitSideWrap& wrap = {});

}  // namespace kit
