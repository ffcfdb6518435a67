// The table tools' grid: the header with its sort marks, column marks and
// drag handles, and the body striped to its bottom.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "documents/viewers/table_grid.h"
#include "gui/list_element.h"
#include "kit/scrollbar.h"
#include "kit/theme.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using ToolSort = utils::SortDirection;
using Cx = TableGrid::Cx;

namespace {

// Wide enough to take a press on a column's edge.
constexpr float handle_width = 6.0f;
// Filler rows are built for a body up to this many rows high.
constexpr std::size_t filler_rows = 80;

// `None` leaves the switch by `break` and takes the return at the end, so a column that is not
// sorted still shows a mark to click.
QString sort_icon(ToolSort direction) {
    switch (direction) {
        case ToolSort::Ascending:
            return "icons/arrow-up-narrow-wide.svg";
        case ToolSort::Descending:
            return "icons/arrow-down-wide-narrow.svg";
        case ToolSort::None:
            break;
    }
    return "icons/chevrons-up-down.svg";
}

// Header cells and body cells are both built from this box, so they share one width and padding
// and the columns line up. `flex_none` holds the width when the row is short of room, and text
// that does not fit is clipped.
gui::Element cell_box(float width) {
    return gui::div()
        .flex_none()
        .w(gui::px(width))
        .h_full()
        .flex_row()
        .items_center()
        .px(gui::px(6))
        .py(gui::px(3))
        .overflow_hidden();
}

}  // namespace

// `m_specs`, `m_widths` and `m_directions` run parallel, one entry per column, and the other
// methods check an index against one of them and then read another. They must therefore be
// refilled together here. The new grid goes into a new shared object, so rows drawn from the old
// one keep it alive until they are gone.
void TableGrid::set_grid(utils::Grid grid, Cx& cx) {
    m_grid = std::make_shared<utils::Grid>(std::move(grid));
    m_specs.clear();
    m_widths.clear();
    for (std::size_t c = 0; c < m_grid->column_count(); ++c) {
        m_specs.push_back(m_grid->column_spec(c));
        m_widths.push_back(m_specs.back().width);
    }
    m_directions.assign(m_specs.size(), ToolSort::None);
    m_selected.reset();
    // A drag names its column by index, which would mean another column in the new grid.
    m_drag.reset();
    cx.notify();
}

void TableGrid::cycle_sort(std::size_t column, Cx& cx) {
    if (column >= m_directions.size()) return;
    // The next direction is read before the fill below wipes it. With column 0 sorted, a click on
    // column 2 steps column 2 on from `None` and puts column 0 back to `None`, so at most one
    // column carries a direction.
    const ToolSort next = utils::next_direction(m_directions[column]);
    std::fill(m_directions.begin(), m_directions.end(), ToolSort::None);
    m_directions[column] = next;
    // This reorders the grid in place, and the row builder holds the same object. `None` is passed
    // on too, since that is how the grid is told to go back to source order.
    m_grid->sort(column, next);
    cx.notify();
}

void TableGrid::select_column(std::size_t column, Cx& cx) {
    if (column >= m_specs.size()) return;
    m_selected = column;
    // The column is brought into view sideways.
    float left = 0;
    // Widths change with dragging, so the column's left edge is summed afresh from the columns
    // before it.
    for (std::size_t c = 0; c < column; ++c) left += m_widths[c];
    const QRectF bounds = m_across.bounds();
    const double scrolled = std::abs(m_across.offset().x());
    // Without a measured width there is nothing to scroll within, and the column is only marked.
    if (bounds.width() > 0) {
        double to = scrolled;
        if (left < scrolled) to = left;
        // A column that runs past the right edge is brought in until its end just shows: left 500,
        // width 150, a view of 400 and scrolled 100 give min(500, 250), so 250. For a column wider
        // than the view the minimum is `left`, so its start is what stays in sight.
        if (left + m_widths[column] > scrolled + bounds.width())
            to = std::min<double>(left, left + m_widths[column] - bounds.width());
        // `std::clamp` needs its upper bound to be no less than its lower one, hence the floor of
        // zero.
        const double max = std::max(m_across.max_offset().x(), 0.0);
        m_across.set_offset(QPointF(std::clamp(to, 0.0, max), m_across.offset().y()));
    }
    cx.notify();
}

// A drag hands over whatever width the pointer asks for, and this clamp is what keeps it within
// the column's bounds. It relies on `min_width` being no greater than `max_width`.
void TableGrid::set_column_width(std::size_t column, float width, Cx& cx) {
    if (column >= m_specs.size()) return;
    m_widths[column] = std::clamp(width, m_specs[column].min_width, m_specs[column].max_width);
    cx.notify();
}

namespace {

// What the body's rows are drawn from, shared with the list's row builder.
struct BodyRows {
    // Shared ownership, so the list can still build rows from this grid after `set_grid` has put
    // another in its place.
    std::shared_ptr<const utils::Grid> grid;
    // A copy taken at render time: a width changed by a drag shows once the next render builds a
    // new `BodyRows`.
    std::vector<float> widths;
    // The drawn columns are [first, end), and `spacer` is the summed width of those left of
    // `first`.
    std::size_t first;
    std::size_t end;
    float spacer;
    float total;
    std::optional<std::size_t> selected;
    QColor stripe;
    QColor muted;
    QColor chosen;
};

// A row is a spacer as wide as the skipped columns, then the drawn cells. With widths 100, 50 and
// 80 and `first` at 1, the spacer is 100 wide and the second column starts where it would with the
// first one drawn.
gui::Element body_row(const BodyRows& s, std::size_t index) {
    gui::Element line = gui::div()
                            .id(fmt::format("grid-row-{}", index))
                            .flex_row()
                            .w_full()
                            .min_w(gui::px(s.total))
                            .h(gui::px(tool_row_height))
                            .text_sm()
                            .child(gui::div().flex_none().w(gui::px(s.spacer)));
    if (index % 2 == 1) line = std::move(line).bg(s.stripe);
    for (std::size_t c = s.first; c < s.end; ++c) {
        gui::Element box = cell_box(s.widths[c]);
        // An empty `selected` equals no index, so nothing is shaded until a column is marked.
        if (s.selected == c) box = std::move(box).bg(s.chosen);
        // A null cell pointer leaves the box empty but still in the row, so the cells after it
        // keep their places.
        if (const utils::GridCell* cell = s.grid->cell(index, c)) {
            // A flex item does not by default shrink below its content, and the zero minimum lets
            // a long text be cut with an ellipsis.
            gui::Element text = gui::div().min_w(gui::px(0)).truncate();
            if (cell->is_null) text = std::move(text).italic().text_color(s.muted);
            box = std::move(box).child(std::move(text).child(*cell->text));
        }
        line = std::move(line).child(std::move(box));
    }
    return line;
}

// Below rows that leave room, the stripes go on to the bottom.
gui::Element stripe_filler(std::size_t rows, float total, QColor stripe) {
    // The filler takes the height the rows leave over and clips the rest of its fixed set of rows,
    // so its own height need not be known here.
    gui::Element filler = gui::div().id("grid-filler").flex_col().flex_1().min_h(gui::px(0)).overflow_hidden();
    for (std::size_t i = 0; i < filler_rows; ++i) {
        gui::Element row = gui::div()
                               .id(fmt::format("grid-filler-{}", i))
                               .flex_none()
                               .w_full()
                               .min_w(gui::px(total))
                               .h(gui::px(tool_row_height));
        // The parity carries on from the real rows: after 5 rows the last, index 4, is plain, and
        // the first filler row counts as 5 and is striped.
        if ((rows + i) % 2 == 1) row = std::move(row).bg(stripe);
        filler = std::move(filler).child(std::move(row));
    }
    return filler;
}

}  // namespace

// `c` must be a valid column, as it indexes the grid's columns, directions and widths unchecked.
// `first` only decides which cell goes without a dividing line.
gui::Element TableGrid::tools_header_cell(std::size_t c, std::size_t first, Cx& cx) {
    const App& app = cx.app();
    // The handlers hold the grid weakly, so an element that outlives it does not keep it alive and
    // its events then do nothing.
    const WeakEntity<TableGrid> self = cx.weak_entity();
    const utils::GridColumn& column = m_grid->columns()[c];
    gui::Element title = gui::div()
                             .flex_row()
                             .items_center()
                             .gap(gui::rem(0.25))
                             .grow(1)
                             .shrink(1)
                             .min_w(gui::px(0))
                             .overflow_hidden()
                             .child(gui::div().flex_none().max_w(gui::full()).truncate().child(*column.name));
    // The name does not shrink and the type label does, so in a narrow column the label gives way
    // first.
    if (column.type_label)
        title = std::move(title).child(gui::div()
                                           .shrink(1)
                                           .min_w(gui::px(0))
                                           .truncate()
                                           .text_xs()
                                           .text_color(kit::color(app, "muted.foreground"))
                                           .child(**column.type_label));
    const ToolSort direction = m_directions[c];
    gui::Element sort_mark =
        gui::div()
            .id(fmt::format("grid-sort-{}", c))
            .flex_none()
            .p(gui::px(2))
            .rounded(gui::px(kit::active_theme(app).radius / 2))
            .cursor_pointer()
            .text_color(kit::color(app, "secondary.foreground"))
            .opacity(direction == ToolSort::None ? 0.5f : 1.0f)
            .on_mouse_down([](const gui::MouseDownEvent&, gui::Window& w, App&) { w.stop_propagation(); })
            .on_click([self, c](const gui::ClickEvent&, gui::Window& w, App& app) {
                // The mark sits inside the header cell, whose own click selects the column;
                // without this, a click to sort would select it as well.
                w.stop_propagation();
                self.update_if_live(app, [c](TableGrid& grid, Cx& cx) { grid.cycle_sort(c, cx); });
            })
            .child(gui::svg(sort_icon(direction)).size(gui::rem(0.75)));
    gui::Element cell = cell_box(m_widths[c])
                            .id(fmt::format("grid-column-{}", c))
                            .relative()
                            .gap(gui::rem(0.25))
                            .on_click([self, c](const gui::ClickEvent&, gui::Window&, App& app) {
                                self.update_if_live(app, [c](TableGrid& grid, Cx& cx) { grid.select_column(c, cx); });
                            })
                            .child(std::move(title))
                            .child(std::move(sort_mark));
    // The handle on the right edge drags this column, and the one on
    // the left edge the column before.
    const auto handle = [&](std::size_t dragged, bool right) {
        // Two strips meet at each inner edge, one on either side, so it can be gripped from both.
        // Both drag the same column, and the "-next" suffix keeps their ids apart.
        gui::Element strip =
            gui::div()
                .id(fmt::format("grid-resize-{}{}", dragged, right ? "" : "-next"))
                .absolute()
                .top(gui::px(0))
                .bottom(gui::px(0))
                .w(gui::px(handle_width))
                .cursor(Qt::SplitHCursor)
                .on_mouse_down([self, dragged](const gui::MouseDownEvent& event, gui::Window& w, App& app) {
                    if (event.button != gui::MouseButton::Left) return;
                    w.stop_propagation();
                    self.update_if_live(app, [&](TableGrid& grid, Cx&) {
                        // The pointer's place and the width at the press stay fixed for the whole
                        // drag, and each move works out the new width from them.
                        grid.m_drag =
                            ColumnDrag{dragged, static_cast<float>(event.position.x()), grid.m_widths[dragged]};
                    });
                });
        return right ? std::move(strip).right(gui::px(0)) : std::move(strip).left(gui::px(0));
    };
    cell = std::move(cell).child(handle(c, true));
    // The first column has nothing before it to drag. For the first drawn column the strip may
    // belong to one that is not drawn itself.
    if (c > 0) cell = std::move(cell).child(handle(c - 1, false));
    if (c > first) cell = std::move(cell).border_l(1).border_color(kit::color(app, "border"));
    return cell;
}

gui::Element TableGrid::tools_body(std::size_t first, std::size_t end, float spacer, float total, Cx& cx) {
    const App& app = cx.app();
    const QColor muted = kit::color(app, "muted.foreground");
    // The previews' stripe, so that every grid of the program reads alike.
    QColor stripe = kit::color(app, "secondary.background");
    // The theme's own transparency is scaled, not replaced: an alpha of 0.6 becomes 0.21.
    stripe.setAlphaF(stripe.alphaF() * 0.35);
    // The values are matched to the fields by position. Several neighbours share a type, such as
    // the three colours, so a changed field order would still compile and mix them up.
    auto shared = std::make_shared<const BodyRows>(BodyRows{m_grid, m_widths, first, end, spacer, total, m_selected,
                                                            stripe, muted, kit::color(app, "list.active.background")});
    const std::size_t n = m_grid->row_count();
    gui::Element body = gui::div().id("grid-body").flex_col().flex_1().min_h(gui::px(0)).w_full().min_w(gui::px(total));
    // Columns without rows show the empty mark, while a grid with no columns at all gets a bare
    // body.
    if (n == 0 && !m_specs.empty())
        return std::move(body).items_center().justify_center().child(
            gui::div().id("grid-empty").text_color(muted).child(gui::svg("icons/inbox.svg").size(gui::rem(2))));
    if (n == 0) return body;
    // The list asks for the height of all its rows and shrinks to the room there is. Ten rows take
    // 300 pixels and leave the rest to the filler; a thousand ask for 30000, are cut to the body's
    // height and scroll.
    gui::Element rows =
        gui::uniform_list(m_rows, n,
                          [shared](std::size_t index, gui::Window&, App&) { return body_row(*shared, index); })
            .id("grid-rows")
            .flex_none()
            .basis(gui::px(static_cast<float>(n) * tool_row_height))
            .shrink(1)
            .min_h(gui::px(0))
            .w_full()
            .min_w(gui::px(total));
    return std::move(body).child(std::move(rows)).child(stripe_filler(n, total, stripe));
}

gui::Element TableGrid::render_tools(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<TableGrid> self = cx.weak_entity();
    const QColor border = kit::color(app, "border");

    // The edges start at 0 and run one past the columns: widths 100, 50 and 80 give 0, 100, 150
    // and 230. The list is never empty, so the total is 0 for a grid without columns.
    std::vector<float> lefts{0};
    for (float w : m_widths) lefts.push_back(lefts.back() + w);
    const float total = lefts.back();
    const QRectF across = m_across.bounds();
    // Until the scrolled area has been measured, the window's width stands in for it.
    const float visible = static_cast<float>(across.width() > 0 ? across.width() : window.viewport_size().width());
    const auto [first, end] =
        drawn_columns(lefts, static_cast<float>(std::abs(m_across.offset().x())), visible, 400.0f);
    const float spacer = lefts[first];

    gui::Element header = gui::div()
                              .id("grid-header")
                              .flex_row()
                              .flex_none()
                              .w_full()
                              .min_w(gui::px(total))
                              .h(gui::px(tool_row_height))
                              .bg(kit::color(app, "table.head.background"))
                              .border_b(1)
                              .border_color(border)
                              .text_sm()
                              .font_medium()
                              .child(gui::div().flex_none().w(gui::px(spacer)));
    // Header and body get the same range and spacer, which keeps each head above its cells.
    for (std::size_t c = first; c < end; ++c) header = std::move(header).child(tools_header_cell(c, first, cx));
    gui::Element body = tools_body(first, end, spacer, total, cx);

    const bool focused = m_focus.is_focused(window);
    gui::Element table =
        gui::div()
            .id("grid-table")
            .key_context("TableGrid")
            .track_focus(m_focus)
            .on_mouse_down([self](const gui::MouseDownEvent&, gui::Window& w, App& app) {
                self.update_if_live(app, [&](TableGrid& grid, Cx&) { grid.m_focus.focus(w); });
            })
            .on_key_down([self](gui::KeyDownEvent& event, gui::Window&, App& app) {
                self.update_if_live(app, [&](TableGrid& grid, Cx& cx) {
                    // Only a key that moved something is consumed; others go on to the handlers
                    // outside.
                    if (grid.scroll_by_key(event.keystroke(), cx)) event.stop_propagation();
                });
            })
            // A drag follows the pointer anywhere over the table and ends
            // with the button.
            .on_mouse_move([self](const gui::MouseMoveEvent& event, gui::Window&, App& app) {
                self.update_if_live(app, [&](TableGrid& grid, Cx& cx) {
                    if (!grid.m_drag) return;
                    // The button may have been let go where this table did not hear of it, so a
                    // move without it pressed ends the drag.
                    if (event.pressed != gui::MouseButton::Left) {
                        grid.m_drag.reset();
                        return;
                    }
                    const ColumnDrag& drag = *grid.m_drag;
                    // A press at 200 on a column 120 wide makes it 170 with the pointer at 250. As
                    // the sum starts from the press and not from the last width, a drag beyond the
                    // bounds picks up again where the pointer comes back within them.
                    grid.set_column_width(drag.column, drag.width + static_cast<float>(event.position.x()) - drag.start,
                                          cx);
                });
            })
            .on_mouse_up([self](const gui::MouseUpEvent&, gui::Window&, App& app) {
                self.update_if_live(app, [](TableGrid& grid, Cx&) { grid.m_drag.reset(); });
            })
            .group("grid-table")
            .relative()
            .flex_col()
            .size_full()
            .min_h(gui::px(0))
            .overflow_hidden()
            .border(1)
            .border_color(focused ? kit::color(app, "ring") : border)
            .rounded(gui::px(kit::active_theme(app).radius))
            .bg(kit::color(app, "background"))
            .text_color(kit::color(app, "foreground"))
            .child(across_area("grid-across",
                               gui::div()
                                   .flex_col()
                                   .h_full()
                                   .w_full()
                                   .min_w(gui::px(total))
                                   .child(std::move(header))
                                   .child(std::move(body)),
                               cx))
            .child(across_bar(window, "grid-across-scrollbar", "grid-table", cx));
    // The bar is a child of the table and not of the sideways area, so it stays put when the
    // columns scroll, and it starts below the header.
    if (m_grid->row_count() > 0)
        table =
            std::move(table).child(kit::list_scroll_bar(window, "grid-rows-scrollbar", m_rows, m_across, "grid-table")
                                       .top(gui::px(tool_row_height)));
    return table;
}

}  // namespace documents
