/*
 * Draws one body cell of a Grid, finding its data row through the sort order.
 */
#include "utils_views/grid.h"

#include "kit/theme.h"

namespace utils {

gui::Element Grid::render_cell(std::size_t display_row, std::size_t column, gui::Window&, runtime::App& app) const {
    // With order {2, 0}, display row 1 reads data row 0; display row 2 lies past the order and
    // reads row 2.
    const std::size_t data_row = display_row < order.size() ? order[display_row] : display_row;
    const GridCell* cell = nullptr;
    if (data_row < rows.size() && column < rows[data_row].size()) cell = &rows[data_row][column];
    gui::Element box = gui::div().min_w(gui::px(0)).truncate();
    // Short rows still yield a box, only empty.
    if (!cell || cell->kind == GridCell::Nothing || !cell->text) return box;
    if (cell->kind != GridCell::Value) box.text_color(kit::color(app, "muted.foreground")).italic();
    return box.child(*cell->text);
}

}  // namespace utils
