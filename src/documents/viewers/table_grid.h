#pragma once

// The read-only grid that the table, database, workbook and archive
// previews show their tables in: a filter box, the row count and the reader's note, a header
// whose cells sort the rows, row numbers, and rows that scroll both ways
// (drawn as a virtual list, so a table of many thousand rows costs only the
// rows in view).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/element.h"
#include "gui/input.h"
#include "gui/keys/keystroke.h"
#include "gui/list/uniform_list.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "utils/table/grid.h"

namespace documents {

// One cell's text, in as much room as a string: a short one in place, a
// longer one in a text that copies of the cell share, so that one text a
// reader repeats into many cells (a workbook's shared text, an ods run) is
// held once.
class TableCell {
public:
    static constexpr std::size_t in_place = 15;
    // What a text of its own costs past the cell's own room.
    static constexpr std::size_t shared_overhead = 48;

    TableCell() = default;
    TableCell(std::string_view text);
    TableCell(std::string&& text);
    TableCell(const std::string& text) : TableCell(std::string_view(text)) {}
    TableCell(const char* text) : TableCell(std::string_view(text)) {}

    std::string_view view() const {
        return m_shared ? std::string_view(*m_shared) : std::string_view(m_small.data(), m_size);
    }
    operator std::string_view() const { return view(); }
    bool empty() const { return view().empty(); }
    std::size_t size() const { return view().size(); }
    // The text this cell shares with its copies, or null for a short one.
    const void* shared_text() const { return m_shared.get(); }

    friend bool operator==(const TableCell& a, const TableCell& b) { return a.view() == b.view(); }
    friend bool operator==(const TableCell& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const TableCell& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const TableCell& a, const char* b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const TableCell& cell) { return out << cell.view(); }

private:
    std::shared_ptr<const std::string> m_shared;
    std::array<char, in_place> m_small{};
    std::uint8_t m_size = 0;
};

using TableRow = std::vector<TableCell>;

// Rows read as texts, as cells.
std::vector<TableRow> table_rows(std::vector<std::vector<std::string>> rows);
bool operator==(const TableRow& row, const std::vector<std::string>& texts);
bool operator==(const std::vector<TableRow>& rows, const std::vector<std::vector<std::string>>& texts);

// A table as its reader gives it: rows may be shorter than the header.
struct TableData {
    std::vector<std::string> header;
    std::vector<TableRow> rows;
};

// What the grid holds of one cell's text: a cell is shaped whole when it is
// drawn, and a few kilobytes of file can repeat one long text into every cell.
inline constexpr std::size_t cell_text_limit = 32 * 1024;
// Cuts a text longer than the limit to its first `cell_text_limit` bytes,
// never inside a character, with "…" after; whether it was cut.
bool cut_cell_text(std::string& text);

// A number as a cell shows it: the shortest decimal that reads back the
// same, never with an exponent ("0.00000015", "1", "inf", "NaN").
std::string shortest_decimal(double value);

enum class SortDirection : std::uint8_t { Ascending, Descending };

struct TableSort {
    std::size_t column = 0;
    SortDirection direction = SortDirection::Ascending;
    friend bool operator==(const TableSort&, const TableSort&) = default;
};

// The filter's query: trimmed and lower-cased (full Unicode case mapping).
std::string table_query(std::string_view filter);
// Lower-cased with full Unicode case mapping; ASCII text takes a short road.
std::string unicode_lower(std::string_view text);

// Whether a cell of the row, lower-cased, holds the query; an empty query
// matches every row. Header names are not searched.
bool row_matches(const TableRow& row, std::string_view query);

// A cell's key when its column sorts as numbers: blank, a number (commas
// dropped, so "1,234" is 1234), or not a number ("12%", "$5", "n/a").
struct NumericKey {
    enum class Kind : std::uint8_t { Blank, Number, NotNumber };
    Kind kind = Kind::Blank;
    double value = 0;
};
NumericKey numeric_key(std::string_view cell);

// The rows shown, in order: those matching the query (see `table_query`),
// sorted by a column as numbers when every cell of it (hidden rows too) is
// blank or a number, else by the lower-cased texts' bytes; ties keep the
// table's order ascending, and descending is that order reversed.
std::vector<std::size_t> visible_rows(const TableData& table, std::string_view query, std::optional<TableSort> sort);

// A column's width in pixels at the standard rem, from the characters of
// its header name and of its cells, each counted up to 60: every row of a
// table of up to `rows_sized_whole` rows, and of a longer one its first
// rows, its last and rows spread evenly between them.
std::vector<float> column_widths(const TableData& table);
inline constexpr std::size_t rows_sized_whole = 5000;

// Up to this many rows are ordered at once; a larger table in the background.
inline constexpr std::size_t rows_ordered_at_once = 5000;

// The sort a click on a column's header gives: none, then ascending, then
// descending, then none again; another column starts ascending.
std::optional<TableSort> next_sort(std::optional<TableSort> sort, std::size_t column);

// The columns worth drawing, [first, end), for columns with these left
// edges (one more than there are columns, the last the total width) when
// the view shows `visible` units from `scrolled` on: those in view and a
// margin beyond, so that a sheet a thousand columns wide draws only a few.
std::pair<std::size_t, std::size_t> drawn_columns(const std::vector<float>& lefts, float scrolled, float visible,
                                                  float margin);

// "12 rows", or "3 of 12 rows" while a filter hides some.
std::string row_count_label(std::size_t shown, std::size_t total);

// A preview's grid, or the table tools' (the CSV tool, the SQLite
// browser): their own `utils::Grid` without the filter and row numbers,
// each column with a sort mark that steps it through descending,
// ascending and source order, a header click that marks the column, edges
// that drag its width, and stripes that run to the bottom.
enum class TableGridKind : std::uint8_t { Preview, Tools };

// The tools' row height and the size of the sort mark, in pixels.
inline constexpr float tool_row_height = 30.0f;

class TableGrid {
public:
    using Cx = runtime::Context<TableGrid>;

    explicit TableGrid(Cx& cx, TableGridKind kind = TableGridKind::Preview);
    gui::Element render(gui::Window& window, Cx& cx);

    // The tools' grid, replaced whole: every sort mark back to none, the
    // widths measured again, no column marked.
    void set_grid(utils::Grid grid, Cx& cx);
    // A click on a column's sort mark: that column to its next direction,
    // every other one to none.
    void cycle_sort(std::size_t column, Cx& cx);
    void select_column(std::size_t column, Cx& cx);
    // Within the column's bounds.
    void set_column_width(std::size_t column, float width, Cx& cx);
    const utils::Grid& grid() const { return *m_grid; }
    const std::vector<utils::GridColumnSpec>& columns() const { return m_specs; }
    const std::vector<utils::SortDirection>& directions() const { return m_directions; }
    std::optional<std::size_t> selected_column() const { return m_selected; }

    // Replaces the table and its note; the filter stays, and the sort too
    // while the header is unchanged.
    void set_table(TableData table, std::optional<std::string> note, Cx& cx);
    void sort_by_column(std::size_t column, Cx& cx);
    // Page Up and Down move the rows by the height shown, the arrows by a
    // row or a column, Home and End to the first and last column, and with
    // Ctrl to the first and last row; false for a key that moves nothing.
    bool scroll_by_key(const gui::Keystroke& key, Cx& cx);
    const gui::UniformListState& rows() const { return m_rows; }
    const gui::ScrollHandle& across() const { return m_across; }
    const gui::FocusHandle& focus_handle() const { return m_focus; }

    const TableData& table() const { return *m_table; }
    const std::optional<std::string>& note() const { return m_note; }
    const std::vector<std::size_t>& order() const { return *m_order; }
    const std::vector<float>& widths() const { return m_widths; }
    std::optional<TableSort> sort() const { return m_sort; }
    const gui::TextInput& filter() const { return m_filter; }

private:
    void refresh_order(Cx& cx);
    // The parts of `render` for a preview: the filter's bar, the header of
    // the drawn columns and their rows.
    gui::Element preview_toolbar(gui::Window& window, Cx& cx);
    gui::Element preview_header(std::size_t first, std::size_t end, float spacer, float total, Cx& cx);
    gui::Element preview_rows(std::size_t first, std::size_t end, float spacer, float total, Cx& cx);
    gui::Element render_tools(gui::Window& window, Cx& cx);
    // The parts of `render_tools`: a column's head, with its sort mark and
    // drag handles, and the rows between the drawn columns.
    gui::Element tools_header_cell(std::size_t column, std::size_t first, Cx& cx);
    gui::Element tools_body(std::size_t first, std::size_t end, float spacer, float total, Cx& cx);
    // The header and rows scrolled sideways, and the bar that scrolls them.
    gui::Element across_area(std::string id, gui::Element content, Cx& cx);
    gui::Element across_bar(gui::Window& window, std::string id, const std::string& group, Cx& cx);

    struct ColumnDrag {
        std::size_t column = 0;
        float start = 0;
        float width = 0;
    };
    TableGridKind m_kind = TableGridKind::Preview;
    std::shared_ptr<utils::Grid> m_grid = std::make_shared<utils::Grid>();
    std::vector<utils::GridColumnSpec> m_specs;
    std::vector<utils::SortDirection> m_directions;
    std::optional<std::size_t> m_selected;
    std::optional<ColumnDrag> m_drag;

    std::shared_ptr<const TableData> m_table = std::make_shared<const TableData>();
    std::optional<std::string> m_note;
    std::vector<float> m_widths;
    std::shared_ptr<const std::vector<std::size_t>> m_order = std::make_shared<const std::vector<std::size_t>>();
    runtime::Task<void> m_reorder;
    std::string m_filtered_by;
    std::optional<TableSort> m_sort;
    gui::TextInput m_filter;
    gui::UniformListState m_rows;
    gui::ScrollHandle m_across;
    gui::FocusHandle m_focus;
};

}  // namespace documents
