#pragma once

// The read-only grid that the database and workbook previews show their
// tables in: a filter box, the row count and the reader's note, a header
// whose cells sort the rows, row numbers, and rows that scroll both ways
// (drawn as a virtual list, so a table of many thousand rows costs only the
// rows in view).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/element.h"
#include "gui/input.h"
#include "gui/list/uniform_list.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace documents {

// A table as its reader gives it: rows may be shorter than the header.
struct TableData {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// A number as a cell shows it: the shortest decimal that reads back the
// same, never with an exponent ("0.00000015", "1", "inf", "NaN").
std::string shortest_decimal(double value);

enum class SortDirection : std::uint8_t { Ascending, Descending };

struct TableSort {
    std::size_t column = 0;
    SortDirection direction = SortDirection::Ascending;
    friend bool operator==(const TableSort&, const TableSort&) = default;
};

// The rows shown, in order: those holding the filter text (ASCII case
// ignored) in any cell, sorted by a column (numbers by value when both cells
// read as numbers, other texts by their bytes; ties keep the table's order).
std::vector<std::size_t> table_order(const TableData& table, std::string_view filter, std::optional<TableSort> sort);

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

class TableGrid {
public:
    using Cx = runtime::Context<TableGrid>;

    explicit TableGrid(Cx& cx);
    gui::Element render(gui::Window& window, Cx& cx);

    // Replaces the table and its note; the filter and sort stay and apply
    // to the new rows.
    void set_table(TableData table, std::optional<std::string> note, Cx& cx);
    void sort_by_column(std::size_t column, Cx& cx);

    const TableData& table() const { return *m_table; }
    const std::optional<std::string>& note() const { return m_note; }
    const std::vector<std::size_t>& order() const { return m_order; }
    const gui::TextInput& filter() const { return m_filter; }

private:
    void refresh_order();

    std::shared_ptr<const TableData> m_table = std::make_shared<const TableData>();
    std::optional<std::string> m_note;
    std::vector<float> m_widths;
    std::vector<std::size_t> m_order;
    std::string m_filtered_by;
    std::optional<TableSort> m_sort;
    gui::TextInput m_filter;
    gui::UniformListState m_rows;
    gui::ScrollHandle m_across;
};

}  // namespace documents
