/*
 * Draws a table with a filter box, sortable column headers and rows, and works out which rows
 * appear and in what order. Rows are not moved: table_order gives a list of row indices, and
 * m_order keeps it for the present table, filter and sort. set_table, a click on a header and an
 * edit of the filter each rebuild that list through refresh_order and then ask for a new frame.
 * render turns the state into elements, measured mostly in rem, and gives the row list its own
 * copy of what it needs.
 */
#include "documents/table_grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/list_element.h"
#include "kit/text_field.h"
#include "kit/theme.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using Cx = TableGrid::Cx;

namespace {

// In rem: the row-number gutter, a column's bounds and a character's
// estimated advance in the grid's small text.
constexpr float gutter_width = 3.5f;
constexpr float min_column = 4.0f;
constexpr float max_column = 20.0f;
constexpr float char_width = 0.5f;
// Columns are sized from the first rows only, so a huge table is not walked
// on every new table.
constexpr std::size_t sized_rows = 200;

// A cell is a number only if all of it parses: "1e3" gives 1000, while "12px", " 5", "+5", an
// empty text and a value too large for a double give none.
std::optional<double> as_number(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return value;
}

// Only the cell is lowered here, so the caller must pass a needle already in lower case; the
// length test spares a copy of cells too short to match.
bool holds(std::string_view cell, std::string_view lower_needle) {
    if (lower_needle.empty()) return true;
    if (cell.size() < lower_needle.size()) return false;
    return base::ascii_lower(cell).find(lower_needle) != std::string::npos;
}

// Rows may be shorter than the header. The static empty string gives a missing cell something to
// refer to that outlives the call.
const std::string& cell_of(const std::vector<std::string>& row, std::size_t column) {
    static const std::string empty;
    return column < row.size() ? row[column] : empty;
}

QColor faded(QColor c, double factor) {
    c.setAlphaF(c.alphaF() * factor);
    return c;
}

}  // namespace

// Writes the fewest digits that read back as the same value, without an exponent: 0.1 gives "0.1"
// and 1e21 gives a 1 with 21 zeros. Negative zero loses its sign.
std::string shortest_decimal(double value) {
    if (std::isnan(value)) return "NaN";
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return fmt::format("{}", value);
    std::string out(buffer, end);
    return out == "-0" ? "0" : out;
}

std::vector<std::size_t> table_order(const TableData& table, std::string_view filter, std::optional<TableSort> sort) {
    const std::string needle = base::ascii_lower(filter);
    std::vector<std::size_t> order;
    order.reserve(table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        // The empty needle is tested on its own because any_of is false for a row without cells,
        // which would then vanish from an unfiltered table.
        if (needle.empty() || std::any_of(row.begin(), row.end(), [&](const auto& c) { return holds(c, needle); }))
            order.push_back(r);
    }
    if (!sort) return order;
    const std::size_t column = sort->column;
    // Numbers are read once, not at every comparison.
    std::vector<std::optional<double>> numbers(table.rows.size());
    // Indexed by table row, not by place in order, so that the comparison can look up a and b
    // directly; rows the filter dropped stay unread.
    for (std::size_t r : order) numbers[r] = as_number(cell_of(table.rows[r], column));
    auto less = [&](std::size_t a, std::size_t b) {
        // Two numbers compare by value: 9 comes before 10, which as text would be the other way
        // round.
        if (numbers[a] && numbers[b]) return *numbers[a] < *numbers[b];
        return cell_of(table.rows[a], column) < cell_of(table.rows[b], column);
    };
    // A descending sort swaps the arguments instead of reversing the result, so equal rows keep
    // the table's order both ways: a column of 2, 1, 2 gives rows 1, 0, 2 ascending and 0, 2, 1
    // descending.
    if (sort->direction == SortDirection::Ascending)
        std::stable_sort(order.begin(), order.end(), less);
    else
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
    return order;
}

// Three clicks on one column go ascending, descending and back to the table's own order; a click
// on another column starts again at ascending.
std::optional<TableSort> next_sort(std::optional<TableSort> sort, std::size_t column) {
    if (!sort || sort->column != column) return TableSort{column, SortDirection::Ascending};
    if (sort->direction == SortDirection::Ascending) return TableSort{column, SortDirection::Descending};
    return std::nullopt;
}

// lefts holds each column's left edge and then the right edge of the last, one entry more than
// there are columns. With lefts {0, 4, 10, 30}, scrolled 12, visible 5 and margin 1, lo is 11 and
// hi 18: only column 2, from 10 to 30, reaches into that span, so the result is {2, 3}, the end
// not included.
std::pair<std::size_t, std::size_t> drawn_columns(const std::vector<float>& lefts, float scrolled, float visible,
                                                  float margin) {
    if (lefts.size() < 2) return {0, 0};
    const float lo = scrolled - margin;
    const float hi = scrolled + visible + margin;
    // Columns whose right edge is at or before lo are skipped; those whose
    // left edge is before hi are drawn.
    const auto first =
        static_cast<std::size_t>(std::upper_bound(lefts.begin() + 1, lefts.end(), lo) - (lefts.begin() + 1));
    const auto end = static_cast<std::size_t>(std::lower_bound(lefts.begin(), lefts.end() - 1, hi) - lefts.begin());
    // first can equal the number of columns but not pass it, so a caller may still read
    // lefts[first].
    return {first, std::max(first, end)};
}

std::string row_count_label(std::size_t shown, std::size_t total) {
    if (shown == total) return fmt::format("{} rows", total);
    return fmt::format("{} of {} rows", shown, total);
}

TableGrid::TableGrid(Cx& cx) : m_filter({.mode = gui::InputMode::SingleLine, .placeholder = "Filter rows"}) {
    // The callback holds the grid weakly: it is stored in the grid's own m_filter, and a strong
    // handle there would keep the grid alive for good.
    m_filter.on_event([self = cx.weak_entity()](gui::TextInputEvent, const std::string&, gui::Window&, App& app) {
        self.update_if_live(app, [](TableGrid& grid, Cx& cx) {
            grid.refresh_order();
            cx.notify();
        });
    });
}

void TableGrid::set_table(TableData table, std::optional<std::string> note, Cx& cx) {
    m_widths.assign(table.header.size(), min_column);
    const std::size_t sized = std::min(table.rows.size(), sized_rows);
    for (std::size_t c = 0; c < table.header.size(); ++c) {
        // The 2 leaves room for the sort mark, a space and an arrow. A header of 10 characters
        // over cells of up to 7 counts 12, which gives 12 * 0.5 + 1 = 7 rem.
        std::size_t longest = base::utf8_char_count(table.header[c]) + 2;
        for (std::size_t r = 0; r < sized; ++r)
            longest = std::max(longest, base::utf8_char_count(cell_of(table.rows[r], c)));
        m_widths[c] = std::clamp(static_cast<float>(longest) * char_width + 1.0f, min_column, max_column);
    }
    // The sort carries over to a new table by column index, and falls away when the new header has
    // no such column.
    if (m_sort && m_sort->column >= table.header.size()) m_sort.reset();
    // The table is read above, so the move comes after. It goes into a new shared object instead
    // of over the old one, because row builders of an earlier frame may still hold that one.
    m_table = std::make_shared<const TableData>(std::move(table));
    m_note = std::move(note);
    m_filtered_by.clear();
    // The filter box keeps its text, so this applies it to the new table at once.
    refresh_order();
    cx.notify();
}

void TableGrid::sort_by_column(std::size_t column, Cx& cx) {
    m_sort = next_sort(m_sort, column);
    refresh_order();
    cx.notify();
}

// m_order fits only the table, filter text and sort it was made from, so a change to any of them
// must be followed by this call. The text is remembered for render, which compares it with the
// box.
void TableGrid::refresh_order() {
    m_filtered_by = m_filter.text();
    m_order = table_order(*m_table, m_filtered_by, m_sort);
}

gui::Element TableGrid::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    if (m_filter.text() != m_filtered_by) refresh_order();
    const WeakEntity<TableGrid> self = cx.weak_entity();
    const QColor border = kit::color(app, "border");
    const QColor muted = kit::color(app, "muted.foreground");

    // A narrow pane takes its room from the filter before the count.
    gui::Element toolbar = gui::div()
                               .id("table-toolbar")
                               .flex_row()
                               .flex_none()
                               .items_center()
                               .gap(gui::rem(0.5))
                               .px(gui::rem(0.5))
                               .py(gui::rem(0.375))
                               .border_b(1)
                               .border_color(border)
                               .text_xs()
                               .text_color(muted)
                               .child(gui::div()
                                          .flex_none()
                                          .shrink(4)
                                          .w(gui::rem(15))
                                          .min_w(gui::rem(4))
                                          .child(kit::text_field(window, "table-filter", m_filter).small()))
                               .child(gui::div()
                                          .id("table-count")
                                          .grow(1)
                                          .shrink(1)
                                          .min_w(gui::px(0))
                                          .truncate()
                                          .child(row_count_label(m_order.size(), m_table->rows.size())));
    if (m_note) toolbar = std::move(toolbar).child(gui::div().id("table-note").flex_none().child(*m_note));

    float total = gutter_width;
    for (float w : m_widths) total += w;
    // In rem, from the first column's left edge.
    std::vector<float> lefts{0};
    for (float w : m_widths) lefts.push_back(lefts.back() + w);
    // At least 1, so that the divisions below never meet a zero.
    const float rem = std::max(window.rem_size(), 1.0f);
    const QRectF across = m_across.bounds();
    const float visible =
        static_cast<float>(across.width() > 0 ? across.width() : window.viewport_size().width()) / rem;
    // The offset is turned into rem and the gutter taken off, since lefts starts at the first
    // column: 160 px at 16 px per rem is 10, and less 3.5 leaves 6.5.
    const float scrolled = std::max(0.0f, static_cast<float>(m_across.offset().x()) / rem - gutter_width);
    // The margin of 25 rem is wider than the widest column, so the header cells next to the
    // visible span exist before a scroll reaches them.
    const auto [first, end] = drawn_columns(lefts, scrolled, visible, 25.0f);
    // Stands in the header for the columns before first, so that the drawn cells keep their
    // places.
    const float spacer = lefts[first];

    gui::Element header = gui::div()
                              .id("table-header")
                              .flex_row()
                              .flex_none()
                              .items_center()
                              .w(gui::rem(total))
                              .h(gui::rem(1.875))
                              .bg(kit::color(app, "secondary.background"))
                              .border_b(1)
                              .border_color(border)
                              .text_xs()
                              .font_semibold()
                              .child(gui::div().flex_none().w(gui::rem(gutter_width)))
                              .child(gui::div().flex_none().w(gui::rem(spacer)));
    const QColor header_line = faded(border, 0.6);
    const QColor hover = kit::color(app, "list.hover.background");
    for (std::size_t c = first; c < end; ++c) {
        std::string name = m_table->header[c];
        if (m_sort && m_sort->column == c) name += m_sort->direction == SortDirection::Ascending ? " ▲" : " ▼";
        header = std::move(header).child(gui::div()
                                             .id(fmt::format("table-column-{}", c))
                                             .flex_none()
                                             .w(gui::rem(m_widths[c]))
                                             .h_full()
                                             .flex_row()
                                             .items_center()
                                             .px(gui::rem(0.5))
                                             .border_l(1)
                                             .border_color(header_line)
                                             .cursor_pointer()
                                             .hover(gui::PaintStyle().bg(hover))
                                             .on_click([self, c](const gui::ClickEvent&, gui::Window&, App& app) {
                                                 self.update_if_live(
                                                     app, [c](TableGrid& grid, Cx& cx) { grid.sort_by_column(c, cx); });
                                             })
                                             .child(gui::div().truncate().child(std::move(name))));
    }

    // The row builder reads this snapshot and not the grid, so its order and table still belong
    // together if the grid changes or goes before a row is built. The shared pointer keeps the
    // table alive for it.
    struct Shared {
        std::shared_ptr<const TableData> table;
        std::vector<std::size_t> order;
        std::vector<float> widths;
        std::size_t first;
        std::size_t end;
        float spacer;
        float total;
        QColor line;
        QColor stripe;
        QColor muted;
    };
    auto shared = std::make_shared<const Shared>(Shared{m_table, m_order, m_widths, first, end, spacer, total,
                                                        faded(border, 0.35),
                                                        faded(kit::color(app, "secondary.background"), 0.35), muted});
    gui::Element rows = gui::uniform_list(m_rows, m_order.size(),
                                          [shared](std::size_t index, gui::Window&, App&) {
                                              // index is the place in the list, r the row in the
                                              // table: with an order of {4, 0} the first line
                                              // shows the number 5. The number thus stays with its
                                              // row under a filter or sort.
                                              const std::size_t r = shared->order[index];
                                              const auto& row = shared->table->rows[r];
                                              gui::Element line = gui::div()
                                                                      .id(fmt::format("table-row-{}", index))
                                                                      .flex_row()
                                                                      .items_center()
                                                                      .w(gui::rem(shared->total))
                                                                      .h(gui::rem(1.625))
                                                                      .border_b(1)
                                                                      .border_color(shared->line)
                                                                      .text_sm()
                                                                      .child(gui::div()
                                                                                 .flex_none()
                                                                                 .w(gui::rem(gutter_width))
                                                                                 .px(gui::rem(0.5))
                                                                                 .text_xs()
                                                                                 .text_color(shared->muted)
                                                                                 .child(fmt::format("{}", r + 1)));
                                              // The stripe goes by place in the list, so it
                                              // alternates evenly whatever the order.
                                              if (index % 2 == 1) line = std::move(line).bg(shared->stripe);
                                              for (std::size_t c = 0; c < shared->widths.size(); ++c)
                                                  line = std::move(line).child(
                                                      gui::div()
                                                          .flex_none()
                                                          .w(gui::rem(shared->widths[c]))
                                                          .h_full()
                                                          .flex_row()
                                                          .items_center()
                                                          .px(gui::rem(0.5))
                                                          .border_l(1)
                                                          .border_color(shared->line)
                                                          .child(gui::div().truncate().child(cell_of(row, c))));
                                              return line;
                                          })
                            .id("table-rows")
                            .flex_1()
                            .w(gui::rem(total));

    // Header and rows share one sideways scroller, so they move together, with the toolbar outside
    // it; scrolling up and down is left to the row list.
    return gui::div()
        .id("table-grid")
        .flex_col()
        .size_full()
        .min_h(gui::px(0))
        .bg(kit::color(app, "background"))
        .text_color(kit::color(app, "foreground"))
        .child(std::move(toolbar))
        .child(gui::div()
                   .id("table-across")
                   .flex_1()
                   .min_h(gui::px(0))
                   .overflow_x_scroll()
                   .overflow_y_hidden()
                   .track_scroll(m_across)
                   // Columns scrolled into view are drawn at the next frame.
                   .on_scroll_wheel([self](const gui::ScrollWheelEvent& event, gui::Window&, App& app) {
                       // A wheel turn without a sideways part moves no columns, so it needs no new
                       // frame here.
                       if (event.delta.x() == 0) return;
                       self.update_if_live(app, [](TableGrid&, Cx& cx) { cx.notify(); });
                   })
                   .child(gui::div()
                              .flex_col()
                              .h_full()
                              .min_w(gui::rem(total))
                              .child(std::move(header))
                              .child(std::move(rows))));
}

}  // namespace documents
