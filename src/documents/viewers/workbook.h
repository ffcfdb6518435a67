#pragma once

// One sheet of a workbook file as display texts, for the read-only
// spreadsheet preview: Office Open XML (xlsx, xlsm, xlam, and xlsb through
// preview/xlsb.h), legacy binary (xls, xla, through preview/xls.h) and
// OpenDocument (ods) workbooks, the
// first 20,000 rows by 1,000 columns, columns labelled A, B, ... from the
// sheet's own first column. Files that would cost too
// much to open are refused first.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "documents/viewers/table_grid.h"

namespace documents {

inline constexpr std::uint64_t workbook_file_limit = std::uint64_t(64) << 20;
inline constexpr std::size_t workbook_part_limit = 10'000;
inline constexpr std::uint64_t workbook_unpacked_limit = std::uint64_t(256) << 20;
inline constexpr std::uint32_t workbook_row_limit = 20'000;
inline constexpr std::uint32_t workbook_column_limit = 1'000;
// What the grid holds of one cell's text (the grid's own limit), and what
// all its cells cost together, their slots included: a few kilobytes of file
// can repeat one long text, or one letter far to the right, into every cell.
inline constexpr std::size_t workbook_cell_text_limit = cell_text_limit;
inline constexpr std::uint64_t workbook_text_limit = std::uint64_t(64) << 20;
// The spaces one `text:s` of an .ods may stand for.
inline constexpr std::uint32_t workbook_spaces_limit = 1024;

struct WorkbookPage {
    // Every sheet, in the workbook's order; never empty.
    std::vector<std::string> sheet_names;
    TableData table;
    // "first 20000 of 50000 rows" when the sheet declares more rows.
    std::optional<std::string> note;
};

// Blocks; an index past the last sheet reads the first.
[[nodiscard]] base::Result<WorkbookPage> read_workbook(const std::filesystem::path& path, std::size_t sheet_index);

// The grid one sheet is read into, from its declared top-left corner.
struct SheetGrid {
    std::vector<TableRow> rows;
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint64_t declared_rows = 0;
    std::uint64_t column_count = 0;
    // Whether a row past the limit was refused: the sheet goes on even when
    // it declares no more rows than the grid holds.
    bool cut = false;
    // What the cells cost as held (their texts and every slot of the rows
    // and cells), and whether a cell was refused for it.
    std::uint64_t text_bytes = 0;
    bool text_cut = false;
    // The shared texts already counted: a text its cells share costs once.
    std::set<const void*> counted_texts;

    // False once the cell's row is past the row limit or the texts past
    // their bound, so the reader stops. Cells above or left of the corner
    // land in its row or column; empty texts and columns past the limit are
    // dropped, and a text past the cell's bound is cut with an ellipsis.
    bool place_cell(std::uint32_t row, std::uint32_t column, std::string text);
    // A cell already within the cell's bound, shared with its other copies
    // (a shared text, a repeated run).
    bool place_shared(std::uint32_t row, std::uint32_t column, const TableCell& cell);
    WorkbookPage finish(std::vector<std::string> sheet_names) &&;
};

// The largest number a part declares as `uniqueCount="…"`, in either
// quotes and with space around the equals sign; 0 when it declares none.
std::uint64_t declared_text_count(std::string_view part);

// "A" for 0, "Z" for 25, "AA" for 26, "ALL" for 999.
std::string column_label(std::uint32_t column);
// Whole numbers below 10^15 without a fraction, others as their shortest
// decimal.
std::string workbook_number_text(double value);
// A date-time serial: an elapsed time ("36:00:00") for a duration or a value
// below one day, else a date in the workbook's date system, with its time
// when it has one.
std::string workbook_date_text(double serial, bool duration, bool date1904);

}  // namespace documents
