#pragma once

// A workbook file as one sheet at a time in the table grid, with a tab per
// sheet under it. Each sheet is read in the background; the sheet shown
// stays until the next one is read, and only the read asked for last is
// applied.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "documents/viewers/table_grid.h"
#include "documents/viewers/workbook.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

class SpreadsheetView {
public:
    using Cx = runtime::Context<SpreadsheetView>;

    struct Loading {};
    struct Failed {
        std::string message;
    };
    // The sheet names of the last read that worked.
    using State = std::variant<Loading, std::vector<std::string>, Failed>;

    SpreadsheetView(Cx& cx, std::filesystem::path path);
    gui::Element render(gui::Window& window, Cx& cx);

    // Reads the sheet shown again.
    void load(Cx& cx);
    void select_sheet(std::size_t index, Cx& cx);

    const State& state() const { return m_state; }
    std::size_t sheet() const { return m_sheet; }
    const std::optional<std::string>& sheet_message() const { return m_sheet_message; }
    const runtime::Entity<TableGrid>& grid() const { return m_grid; }

private:
    std::filesystem::path m_path;
    State m_state;
    std::size_t m_sheet = 0;
    std::optional<std::string> m_sheet_message;
    runtime::Entity<TableGrid> m_grid;
    runtime::Task<void> m_reading;
};

}  // namespace documents
