#include "documents/viewers/table_grid.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QString>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/list_element.h"
#include "kit/scrollbar.h"
#include "kit/text_field.h"
#include "kit/theme.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using Cx = TableGrid::Cx;

namespace {

// In pixels at the standard rem (the grid draws them in rem, so they scale
// with it): the row-number gutter, a column's bounds, a character's
// estimated advance in the grid's text and a cell's padding.
constexpr float gutter_width = 56.0f;
constexpr float min_column = 64.0f;
constexpr float max_column = 360.0f;
constexpr float char_width = 7.4f;
constexpr float cell_padding = 28.0f;
constexpr std::size_t counted_chars = 60;
constexpr float standard_rem = 16.0f;
// A long table is sized from a sample, so that it is not walked whole on
// every new table: its first rows, then rows spread evenly to its last.
constexpr std::size_t sized_first_rows = 200;

gui::Length at_rem(float pixels) { return gui::rem(pixels / standard_rem); }

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The IEEE 754 total order as unsigned integers: -NaN < -inf < ... < -0 < +0
// < ... < +inf < NaN.
std::uint64_t total_order_key(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

std::string_view cell_of(const TableRow& row, std::size_t column) {
    return column < row.size() ? row[column].view() : std::string_view();
}

QColor faded(QColor c, double factor) {
    c.setAlphaF(c.alphaF() * factor);
    return c;
}

}  // namespace

bool cut_cell_text(std::string& text) {
    if (text.size() <= cell_text_limit) return false;
    std::size_t end = cell_text_limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += "\u2026";
    return true;
}

std::string shortest_decimal(double value) {
    if (std::isnan(value)) return "NaN";
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return fmt::format("{}", value);
    std::string out(buffer, end);
    return out == "-0" ? "0" : out;
}

std::string unicode_lower(std::string_view text) {
    if (is_ascii(text)) return base::ascii_lower(text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

std::string table_query(std::string_view filter) { return unicode_lower(base::trim_unicode_space(filter)); }

bool row_matches(const TableRow& row, std::string_view query) {
    if (query.empty()) return true;
    return std::any_of(row.begin(), row.end(),
                       [&](const TableCell& cell) { return unicode_lower(cell).find(query) != std::string::npos; });
}

static_assert(sizeof(TableCell) == sizeof(std::string), "a cell takes the room of a string");

TableCell::TableCell(std::string_view text) {
    if (text.size() <= in_place) {
        std::copy(text.begin(), text.end(), m_small.begin());
        m_size = static_cast<std::uint8_t>(text.size());
    } else {
        m_shared = std::make_shared<const std::string>(text);
    }
}

TableCell::TableCell(std::string&& text) {
    if (text.size() <= in_place) {
        std::copy(text.begin(), text.end(), m_small.begin());
        m_size = static_cast<std::uint8_t>(text.size());
    } else {
        m_shared = std::make_shared<const std::string>(std::move(text));
    }
}

std::vector<TableRow> table_rows(std::vector<std::vector<std::string>> rows) {
    std::vector<TableRow> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.emplace_back(std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    return out;
}

bool operator==(const TableRow& row, const std::vector<std::string>& texts) {
    return std::equal(row.begin(), row.end(), texts.begin(), texts.end(),
                      [](const TableCell& cell, const std::string& text) { return cell.view() == text; });
}

bool operator==(const std::vector<TableRow>& rows, const std::vector<std::vector<std::string>>& texts) {
    return std::equal(rows.begin(), rows.end(), texts.begin(), texts.end(),
                      [](const TableRow& row, const std::vector<std::string>& text) { return row == text; });
}

NumericKey numeric_key(std::string_view cell) {
    const std::string_view trimmed = base::trim_unicode_space(cell);
    if (trimmed.empty()) return {};
    std::string text;
    text.reserve(trimmed.size());
    for (const char c : trimmed)
        if (c != ',') text.push_back(c);
    const NumericKey not_a_number{NumericKey::Kind::NotNumber, 0};
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return not_a_number;
    const double sign = negative ? -1.0 : 1.0;
    const std::string word = base::ascii_lower(rest);
    if (word == "inf" || word == "infinity") return {NumericKey::Kind::Number, sign * HUGE_VAL};
    if (word == "nan") return {NumericKey::Kind::Number, std::copysign(std::numeric_limits<double>::quiet_NaN(), sign)};
    // Only digits, one point and an exponent: from_chars alone would take
    // "nan(1)" and a sign of its own.
    if (!(std::isdigit(static_cast<unsigned char>(rest.front())) || rest.front() == '.')) return not_a_number;
    double value = 0;
    const char* end = rest.data() + rest.size();
    const auto [at, error] = std::from_chars(rest.data(), end, value, std::chars_format::general);
    if (at != end) return not_a_number;
    if (error == std::errc::result_out_of_range) {
        value = std::strtod(std::string(rest).c_str(), nullptr);
    } else if (error != std::errc()) {
        return not_a_number;
    }
    return {NumericKey::Kind::Number, sign * value};
}

std::vector<std::size_t> visible_rows(const TableData& table, std::string_view query, std::optional<TableSort> sort) {
    std::vector<std::size_t> order;
    order.reserve(table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        if (row_matches(table.rows[r], query)) order.push_back(r);
    if (!sort) return order;
    const std::size_t column = sort->column;
    // Keys are made once a row, not at every comparison; the numbers first,
    // and the lower-cased texts only when some cell is not one.
    // A blank is below every number.
    struct Number {
        bool blank = true;
        std::uint64_t key = 0;
        bool operator<(const Number& o) const { return blank != o.blank ? blank : key < o.key; }
    };
    std::vector<Number> numbers(table.rows.size());
    bool numeric = true;
    for (std::size_t r = 0; r < table.rows.size() && numeric; ++r) {
        const NumericKey key = numeric_key(cell_of(table.rows[r], column));
        if (key.kind == NumericKey::Kind::NotNumber) numeric = false;
        if (key.kind == NumericKey::Kind::Number) numbers[r] = Number{false, total_order_key(key.value)};
    }
    if (numeric) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return numbers[a] < numbers[b]; });
    } else {
        std::vector<std::string> texts(table.rows.size());
        for (const std::size_t r : order) texts[r] = unicode_lower(cell_of(table.rows[r], column));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
    }
    if (sort->direction == SortDirection::Descending) std::reverse(order.begin(), order.end());
    return order;
}

std::vector<float> column_widths(const TableData& table) {
    std::vector<std::size_t> longest(table.header.size());
    for (std::size_t c = 0; c < table.header.size(); ++c)
        longest[c] = std::min(base::utf8_char_count(table.header[c]), counted_chars);
    const auto measure = [&](const TableRow& row) {
        for (std::size_t c = 0; c < row.size() && c < longest.size(); ++c)
            longest[c] = std::max(longest[c], std::min(base::utf8_char_count(row[c]), counted_chars));
    };
    const std::size_t n = table.rows.size();
    if (n <= rows_sized_whole) {
        for (const auto& row : table.rows) measure(row);
    } else {
        for (std::size_t r = 0; r < sized_first_rows; ++r) measure(table.rows[r]);
        const std::size_t spread = rows_sized_whole - sized_first_rows;
        for (std::size_t i = 1; i <= spread; ++i)
            measure(table.rows[sized_first_rows + (n - 1 - sized_first_rows) * i / spread]);
    }
    std::vector<float> widths;
    widths.reserve(longest.size());
    for (const std::size_t chars : longest)
        widths.push_back(std::clamp(static_cast<float>(chars) * char_width + cell_padding, min_column, max_column));
    return widths;
}

std::optional<TableSort> next_sort(std::optional<TableSort> sort, std::size_t column) {
    if (!sort || sort->column != column) return TableSort{column, SortDirection::Ascending};
    if (sort->direction == SortDirection::Ascending) return TableSort{column, SortDirection::Descending};
    return std::nullopt;
}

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
    return {first, std::max(first, end)};
}

std::string row_count_label(std::size_t shown, std::size_t total) {
    const std::string_view noun = total == 1 ? "row" : "rows";
    if (shown == total) return fmt::format("{} {}", total, noun);
    return fmt::format("{} of {} {}", shown, total, noun);
}

TableGrid::TableGrid(Cx& cx, TableGridKind kind)
    : m_kind(kind), m_filter({.mode = gui::InputMode::SingleLine, .placeholder = "Filter rows"}) {
    m_filter.on_event([self = cx.weak_entity()](gui::TextInputEvent, const std::string&, gui::Window&, App& app) {
        self.update_if_live(app, [](TableGrid& grid, Cx& cx) {
            if (grid.m_filter.text() != grid.m_filtered_by) grid.refresh_order(cx);
        });
    });
}

void TableGrid::set_table(TableData table, std::optional<std::string> note, Cx& cx) {
    // Another header is another table: its columns are not the sorted ones.
    if (table.header != m_table->header) m_sort.reset();
    m_widths = column_widths(table);
    std::vector<std::size_t> identity(table.rows.size());
    for (std::size_t r = 0; r < identity.size(); ++r) identity[r] = r;
    m_order = std::make_shared<const std::vector<std::size_t>>(std::move(identity));
    m_table = std::make_shared<const TableData>(std::move(table));
    m_note = std::move(note);
    refresh_order(cx);
    cx.notify();
}

void TableGrid::sort_by_column(std::size_t column, Cx& cx) {
    m_sort = next_sort(m_sort, column);
    refresh_order(cx);
}

bool TableGrid::scroll_by_key(const gui::Keystroke& key, Cx& cx) {
    const gui::Modifiers& held = key.modifiers;
    const bool plain = held.none();
    const bool ctrl = held == gui::Modifiers{.control = true};
    // Far enough past either end for any table: the moves clamp to it.
    constexpr float far = std::numeric_limits<float>::max() / 4;
    const std::optional<gui::UniformList> laid_out = m_rows.last_layout();
    const float page =
        laid_out ? std::max(laid_out->viewport_height - laid_out->item_height, laid_out->item_height) : 0.0f;
    const float row = laid_out ? laid_out->item_height : 0.0f;
    const double column = 120.0;
    const auto across_to = [&](double x) {
        const double max = std::max(m_across.max_offset().x(), 0.0);
        m_across.set_offset(QPointF(std::clamp(x, 0.0, max), m_across.offset().y()));
    };
    if (key.key == "pagedown" && plain)
        m_rows.scroll_by(page);
    else if (key.key == "pageup" && plain)
        m_rows.scroll_by(-page);
    else if (key.key == "down" && plain)
        m_rows.scroll_by(row);
    else if (key.key == "up" && plain)
        m_rows.scroll_by(-row);
    else if (key.key == "right" && plain)
        across_to(m_across.offset().x() + column);
    else if (key.key == "left" && plain)
        across_to(m_across.offset().x() - column);
    else if (key.key == "home" && plain)
        across_to(0);
    else if (key.key == "end" && plain)
        across_to(far);
    else if (key.key == "home" && ctrl) {
        m_rows.scroll_by(-far);
        across_to(0);
    } else if (key.key == "end" && ctrl) {
        m_rows.scroll_by(far);
        across_to(far);
    } else {
        return false;
    }
    cx.notify();
    return true;
}

void TableGrid::refresh_order(Cx& cx) {
    m_filtered_by = m_filter.text();
    std::string query = table_query(m_filtered_by);
    if (m_table->rows.size() <= rows_ordered_at_once) {
        m_reorder = {};
        m_order = std::make_shared<const std::vector<std::size_t>>(visible_rows(*m_table, query, m_sort));
        cx.notify();
        return;
    }
    // The rows shown stay until the new order is in; an order made for a
    // table since replaced is dropped.
    m_reorder = cx.spawn([table = m_table, query = std::move(query), sort = m_sort](WeakEntity<TableGrid> weak,
                                                                                    App& app) -> runtime::Task<void> {
        auto job = app.background().spawn([table, query, sort] { return visible_rows(*table, query, sort); });
        std::vector<std::size_t> order = co_await std::move(job);
        weak.update_if_live(app, [&](TableGrid& grid, Cx& cx) {
            if (grid.m_table != table) return;
            grid.m_order = std::make_shared<const std::vector<std::size_t>>(std::move(order));
            cx.notify();
        });
    });
}

gui::Element TableGrid::across_area(std::string id, gui::Element content, Cx& cx) {
    return gui::div()
        .id(std::move(id))
        .flex_1()
        .min_h(gui::px(0))
        .overflow_x_scroll()
        .overflow_y_hidden()
        .track_scroll(m_across)
        // Columns scrolled into view are drawn at the next frame.
        .on_scroll_wheel([self = cx.weak_entity()](const gui::ScrollWheelEvent& event, gui::Window&, App& app) {
            if (event.delta.x() == 0) return;
            self.update_if_live(app, [](TableGrid&, Cx& cx) { cx.notify(); });
        })
        .child(std::move(content));
}

gui::Element TableGrid::across_bar(gui::Window& window, std::string id, const std::string& group, Cx& cx) {
    return kit::horizontal_scroll_bar(window, std::move(id), m_across, group,
                                      [self = cx.weak_entity()](gui::Window&, App& app) {
                                          self.update_if_live(app, [](TableGrid&, Cx& cx) { cx.notify(); });
                                      });
}

namespace {

// The drawn columns between the gutter and the rows' right end, in
// pixels at the standard rem.
struct DrawnColumns {
    std::size_t first = 0;
    std::size_t end = 0;
    float spacer = 0;
    float total = 0;
};

// What the rows are drawn from, shared with the list's row builder.
struct PreviewRows {
    std::shared_ptr<const TableData> table;
    std::shared_ptr<const std::vector<std::size_t>> order;
    std::vector<float> widths;
    DrawnColumns columns;
    QColor line;
    QColor stripe;
    QColor muted;
};

gui::Element preview_row(const PreviewRows& s, std::size_t index) {
    const std::size_t r = (*s.order)[index];
    const auto& row = s.table->rows[r];
    gui::Element line = gui::div()
                            .id(fmt::format("table-row-{}", index))
                            .flex_row()
                            .items_center()
                            .w(at_rem(s.columns.total))
                            .h(at_rem(26))
                            .border_b(1)
                            .border_color(s.line)
                            .text_sm()
                            .child(gui::div()
                                       .flex_none()
                                       .w(at_rem(gutter_width))
                                       .px(gui::rem(0.5))
                                       .text_xs()
                                       .text_color(s.muted)
                                       .child(fmt::format("{}", r + 1)));
    if (index % 2 == 1) line = std::move(line).bg(s.stripe);
    line = std::move(line).child(gui::div().flex_none().w(at_rem(s.columns.spacer)));
    for (std::size_t c = s.columns.first; c < s.columns.end; ++c)
        line = std::move(line).child(gui::div()
                                         .flex_none()
                                         .w(at_rem(s.widths[c]))
                                         .h_full()
                                         .flex_row()
                                         .items_center()
                                         .px(gui::rem(0.5))
                                         .border_l(1)
                                         .border_color(s.line)
                                         .child(gui::div().truncate().child(std::string(cell_of(row, c)))));
    return line;
}

}  // namespace

// A narrow pane takes its room from the filter before the count; a note
// goes on a line of its own below them, wrapped, so that it takes neither's.
gui::Element TableGrid::preview_toolbar(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    gui::Element row = gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5))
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
                                      .child(row_count_label(m_order->size(), m_table->rows.size())));
    gui::Element toolbar = gui::div()
                               .id("table-toolbar")
                               .flex_col()
                               .flex_none()
                               .gap(gui::rem(0.25))
                               .px(gui::rem(0.5))
                               .py(gui::rem(0.375))
                               .border_b(1)
                               .border_color(kit::color(app, "border"))
                               .text_xs()
                               .text_color(kit::color(app, "muted.foreground"))
                               .child(std::move(row));
    if (m_note) toolbar = std::move(toolbar).child(gui::div().id("table-note").w_full().child(*m_note));
    return toolbar;
}

gui::Element TableGrid::preview_header(std::size_t first, std::size_t end, float spacer, float total, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<TableGrid> self = cx.weak_entity();
    const QColor border = kit::color(app, "border");
    gui::Element header = gui::div()
                              .id("table-header")
                              .flex_row()
                              .flex_none()
                              .items_center()
                              .w(at_rem(total))
                              .h(at_rem(30))
                              .bg(kit::color(app, "secondary.background"))
                              .border_b(1)
                              .border_color(border)
                              .text_xs()
                              .font_semibold()
                              .child(gui::div().flex_none().w(at_rem(gutter_width)))
                              .child(gui::div().flex_none().w(at_rem(spacer)));
    const QColor header_line = faded(border, 0.6);
    const QColor hover = kit::color(app, "list.hover.background");
    for (std::size_t c = first; c < end; ++c) {
        std::string name = m_table->header[c];
        if (m_sort && m_sort->column == c) name += m_sort->direction == SortDirection::Ascending ? " ▲" : " ▼";
        header = std::move(header).child(gui::div()
                                             .id(fmt::format("table-column-{}", c))
                                             .flex_none()
                                             .w(at_rem(m_widths[c]))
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
    return header;
}

gui::Element TableGrid::preview_rows(std::size_t first, std::size_t end, float spacer, float total, Cx& cx) {
    const App& app = cx.app();
    const QColor border = kit::color(app, "border");
    auto shared = std::make_shared<const PreviewRows>(
        PreviewRows{m_table, m_order, m_widths, DrawnColumns{first, end, spacer, total}, faded(border, 0.35),
                    faded(kit::color(app, "secondary.background"), 0.35), kit::color(app, "muted.foreground")});
    return gui::uniform_list(m_rows, m_order->size(),
                             [shared](std::size_t index, gui::Window&, App&) { return preview_row(*shared, index); })
        .id("table-rows")
        .flex_1()
        .w(at_rem(total));
}

gui::Element TableGrid::render(gui::Window& window, Cx& cx) {
    if (m_kind == TableGridKind::Tools) return render_tools(window, cx);
    const App& app = cx.app();
    if (m_filter.text() != m_filtered_by) refresh_order(cx);
    const WeakEntity<TableGrid> self = cx.weak_entity();

    // In pixels at the standard rem, from the first column's left edge;
    // what the layout measures is brought to that scale.
    std::vector<float> lefts{0};
    for (float w : m_widths) lefts.push_back(lefts.back() + w);
    const float total = lefts.back() + gutter_width;
    const float scale = std::max(window.rem_size(), 1.0f) / standard_rem;
    const QRectF across = m_across.bounds();
    const float visible =
        static_cast<float>(across.width() > 0 ? across.width() : window.viewport_size().width()) / scale;
    const float scrolled = std::max(0.0f, static_cast<float>(std::abs(m_across.offset().x())) / scale - gutter_width);
    const auto [first, end] = drawn_columns(lefts, scrolled, visible, 400.0f);
    const float spacer = lefts[first];

    return gui::div()
        .id("table-grid")
        .key_context("TableGrid")
        .track_focus(m_focus)
        .on_mouse_down([self](const gui::MouseDownEvent&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](TableGrid& grid, Cx&) {
                if (!grid.m_filter.focus_handle().is_focused(w)) grid.m_focus.focus(w);
            });
        })
        .on_key_down([self](gui::KeyDownEvent& event, gui::Window& w, App& app) {
            self.update_if_live(app, [&](TableGrid& grid, Cx& cx) {
                // The filter's own keys move its caret.
                if (grid.m_filter.focus_handle().is_focused(w)) return;
                if (grid.scroll_by_key(event.keystroke(), cx)) event.stop_propagation();
            });
        })
        .flex_col()
        .size_full()
        .min_h(gui::px(0))
        .bg(kit::color(app, "background"))
        .text_color(kit::color(app, "foreground"))
        .child(preview_toolbar(window, cx))
        .child(gui::div()
                   .id("table-body")
                   .group("table-body")
                   .relative()
                   .flex_col()
                   .flex_1()
                   .min_h(gui::px(0))
                   .child(across_area("table-across",
                                      gui::div()
                                          .flex_col()
                                          .h_full()
                                          .min_w(at_rem(total))
                                          .child(preview_header(first, end, spacer, total, cx))
                                          .child(preview_rows(first, end, spacer, total, cx)),
                                      cx))
                   .child(across_bar(window, "table-across-scrollbar", "table-body", cx))
                   // Beside the rows only: the header stays put as they scroll.
                   .child(kit::list_scroll_bar(window, "table-rows-scrollbar", m_rows, m_across, "table-body")
                              .top(at_rem(30))));
}

}  // namespace documents
