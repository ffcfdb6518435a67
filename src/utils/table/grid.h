#pragma once

// The data behind the table tools' sortable grid (the CSV tool, the SQLite
// browser): column titles, the rows of cell texts in the order they were
// read, and the order in which the rows are shown. A grid is never edited:
// new data is a new grid; sorting changes only the display order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/table/sqlite_reader.h"

namespace utils {

// Cheap to copy: the grid's texts are shared with the cells drawn from them.
using SharedText = std::shared_ptr<const std::string>;
SharedText shared_text(std::string text);

struct GridColumn {
    SharedText name;
    // The declared type of a query's column; none for CSV.
    std::optional<SharedText> type_label;
};

struct GridCell {
    SharedText text;
    // A SQL NULL, whose text is "NULL".
    bool is_null = false;
};

enum class SortDirection : std::uint8_t { None, Ascending, Descending };

// The sort mark's cycle: none, descending, ascending, none.
SortDirection next_direction(SortDirection current);

// What the table keeps of a column: its key ("c0", "c1", …), its title and
// its measured width with the bounds a drag keeps it in.
struct GridColumnSpec {
    std::string key;
    SharedText title;
    float width = 0;
    float min_width = 48;
    float max_width = 900;
};

// Less, equal or greater than zero: numbers (trimmed, in the standard
// decimal syntax, inf and nan too) by the IEEE total order when both read
// as one, else the untrimmed texts lower-cased, by their bytes.
int compare_cells(std::string_view a, std::string_view b);

// A cell text as a number, or none (what `compare_cells` reads).
std::optional<double> cell_number(std::string_view text);
// Full Unicode lower-casing, the final sigma included.
std::string full_lower(std::string_view text);

// The rows measured for a column's width.
inline constexpr std::size_t measured_rows = 500;

class Grid {
public:
    static Grid empty() { return {}; }
    static Grid from_csv(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& records);
    static Grid from_query(sqlite::QueryResult result);

    std::size_t column_count() const { return m_columns.size(); }
    std::size_t row_count() const { return m_rows.size(); }
    GridColumnSpec column_spec(std::size_t column) const;
    void sort(std::size_t column, SortDirection direction);

    // The cell at a display row, or none past the rows or the row's cells.
    const GridCell* cell(std::size_t display_row, std::size_t column) const;
    std::optional<SharedText> cell_text(std::size_t display_row, std::size_t column) const;

    const std::vector<GridColumn>& columns() const { return m_columns; }
    const std::vector<std::vector<GridCell>>& rows() const { return m_rows; }
    const std::vector<std::size_t>& order() const { return m_order; }

private:
    void reset_order();

    std::vector<GridColumn> m_columns;
    std::vector<std::vector<GridCell>> m_rows;
    std::vector<std::size_t> m_order;
};

}  // namespace utils
