#pragma once

// A comma- or tab-separated file in the table grid: its first record the
// header, read in the background each time the document hands over its
// text. A text that does not read keeps the table shown before behind the
// message.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "documents/viewers/table_grid.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

// The records of the text: fields quoted with '"' ("" inside for one) may
// hold separators and line breaks; records end at CR, LF or CRLF; a leading
// byte-order mark is skipped; fields are not trimmed and may differ in
// number, a header shorter than the longest row being named "Column 3" and
// on. A field longer than a cell holds is cut as a workbook's is
// (`cut_cell_text`) and counted. Fails only on bytes that are not UTF-8,
// saying where.
struct DelimitedTable {
    TableData table;
    std::size_t cut_cells = 0;
};
[[nodiscard]] base::Result<DelimitedTable> parse_delimited(std::string_view content, bool tab);
// The grid's note for a table with cut cells; none without.
std::optional<std::string> cut_cells_note(std::size_t cut_cells);

class TablePreview {
public:
    using Cx = runtime::Context<TablePreview>;

    TablePreview(Cx& cx, bool tab);

    void set_text(std::shared_ptr<const std::string> content, Cx& cx);
    // Still reading the text it was given in the background.
    bool loading() const { return m_loading.is_pending(); }

    const std::optional<std::string>& error() const { return m_error; }
    const runtime::Entity<TableGrid>& grid() const { return m_grid; }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    bool m_tab;
    std::optional<std::string> m_error;
    runtime::Entity<TableGrid> m_grid;
    runtime::Task<void> m_loading;
};

}  // namespace documents
