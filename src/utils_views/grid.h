#pragma once

// The body cells of the table tools' grids (CSV as a table, a SQLite
// query's rows): one line each, cut with an ellipsis; a marked value (an
// SQL NULL) muted and in italics.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace utils {

struct GridCell {
    enum Kind : std::uint8_t { Value = 0, Marked = 1, Nothing = 2 };
    std::shared_ptr<const std::string> text;
    std::uint8_t kind = Value;
};

struct Grid {
    std::vector<std::vector<GridCell>> rows;
    // Data rows in display order after a sort; empty or short before one.
    std::vector<std::size_t> order;

    gui::Element render_cell(std::size_t display_row, std::size_t column, gui::Window& window, runtime::App& app) const;
};

}  // namespace utils
