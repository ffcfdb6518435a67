#include "terminal_views/terminal_view.h"

#include <cmath>
#include <unordered_map>

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/services.h"
#include "gui/short_text.h"
#include "gui/text_input/text_client.h"
#include "gui/text_input/utf16.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "terminal/colors.h"
#include "terminal/input_encoding.h"
#include "terminal/paste.h"
#include "terminal_views/terminal_actions.h"
#include "theme/preferences.h"

namespace terminal {

namespace {

using Context = runtime::Context<TerminalView>;

QColor to_qcolor(const theme::Hsla& color) { return kit::qcolor(color); }

theme::Hsla with_alpha(theme::Hsla color, float factor) {
    color.a *= factor;
    return color;
}

KeyPress key_press(const gui::Keystroke& keystroke) {
    return {.name = keystroke.key,
            .character = keystroke.key_char,
            .modifiers = {.control = keystroke.modifiers.control,
                          .alt = keystroke.modifiers.alt,
                          .shift = keystroke.modifiers.shift,
                          .platform = keystroke.modifiers.platform,
                          .function = keystroke.modifiers.function}};
}

// What one frame reads under the lock.
struct Snapshot {
    int rows = 0;
    int columns = 0;
    int display_offset = 0;
    Cursor cursor;
    std::optional<SelectionRange> selection;
    std::vector<std::optional<Rgb>> program_colors;
    std::vector<std::vector<Cell>> cells;
    // The characters of the cells that hold combining marks, by number.
    std::unordered_map<std::uint32_t, std::u32string> clusters;
    std::vector<int> lines;
};

// A left-to-right mark and a left-to-right override open every text of a
// row, and a pop closes it: it runs left to right whatever its first letter, and
// no run of Hebrew or Arabic is reordered, so each cell stays at its column,
// under the cursor, the selection and the pointer that address it.
constexpr std::string_view kRowStart = "\u200e\u202d";
constexpr std::string_view kRowEnd = "\u202c";

// A run of cells with a curly underline, drawn as a wave over the row.
struct Wave {
    int row = 0;
    int first = 0;
    int count = 0;
    QColor color;
};

void paint_waves(QPainter& painter, const QRectF& bounds, const std::vector<Wave>& waves, float cell_width,
                 float line_height) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    constexpr qreal half_wave = 2.0;
    constexpr qreal amplitude = 1.25;
    for (const Wave& wave : waves) {
        const qreal x0 = bounds.x() + wave.first * cell_width;
        const qreal x1 = x0 + wave.count * cell_width;
        const qreal y = bounds.y() + (wave.row + 1) * line_height - amplitude - 1.5;
        QPainterPath path(QPointF(x0, y));
        int step = 0;
        for (qreal x = x0; x < x1; x += half_wave, ++step) {
            const qreal end = std::min(x + half_wave, x1);
            path.quadTo(QPointF((x + end) / 2, step % 2 == 0 ? y - 2 * amplitude : y + 2 * amplitude), QPointF(end, y));
        }
        painter.setPen(QPen(wave.color, 1.0));
        painter.drawPath(path);
    }
    painter.restore();
}

// The window's road for typed text and the input method into the view.
class TerminalTextClient final : public gui::TextClient {
public:
    TerminalTextClient(runtime::WeakEntity<TerminalView> view, runtime::App* app)
        : m_view(std::move(view)), m_app(app) {}
    void type_text(const std::string& text, gui::Window& window, runtime::App& app) override {
        (void)m_view.update(app, [&](TerminalView& v, Context& cx) { v.type_text(text, window, cx); });
    }
    void input_method_event(const gui::InputMethodInput& input, gui::Window& window, runtime::App& app) override {
        (void)m_view.update(app, [&](TerminalView& v, Context& cx) { v.input_method(input, window, cx); });
    }
    QRectF caret_rect() const override {
        QRectF out;
        (void)m_view.read_with(*m_app, [&](const TerminalView& v) { out = v.cursor_rect(*m_app); });
        return out;
    }
    gui::SurroundingText surrounding_text() const override {
        gui::SurroundingText out;
        (void)m_view.read_with(*m_app, [&](const TerminalView& v) {
            out.text = gui::to_qstring(v.text_input().committed());
            out.cursor = out.anchor = static_cast<int>(out.text.size());
        });
        return out;
    }
    bool multi_line() const override { return false; }

private:
    runtime::WeakEntity<TerminalView> m_view;
    runtime::App* m_app;
};

}  // namespace

CellMetrics cell_metrics(const std::string& family, float font_size) {
    CellMetrics m;
    m.font_size = font_size;
    m.line_height = std::round(font_size * 1.35f);
    QFont font(QString::fromStdString(family));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(font_size))));
    font.setStyleHint(QFont::Monospace);
    const qreal advance = gui::short_text_advance(QFontMetricsF(font), u"m");
    m.cell_width = advance > 0 ? static_cast<float>(advance) : 0.6f * font_size;
    return m;
}

bool CellFit::fits(char32_t ch, const std::string& family, const CellMetrics& metrics) {
    if (ch >= 0x20 && ch < 0x7f) return true;
    if (family != m_family || metrics.font_size != m_font_size) {
        m_family = family;
        m_font_size = metrics.font_size;
        m_known.clear();
    }
    if (auto known = m_known.find(ch); known != m_known.end()) return known->second;
    QFont font(QString::fromStdString(family));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(metrics.font_size))));
    font.setStyleHint(QFont::Monospace);
    const QFontMetricsF measure(font);
    const auto code = static_cast<char32_t>(ch);
    const bool fit =
        measure.inFontUcs4(static_cast<uint>(ch)) &&
        std::abs(gui::short_text_advance(measure, QString::fromUcs4(&code, 1)) - metrics.cell_width) < 0.01;
    m_known.emplace(ch, fit);
    return fit;
}

std::pair<int, int> grid_size(QSizeF area, float cell_width, float line_height) {
    auto count = [](double length, float cell) {
        if (cell <= 0 || length <= 0) return 0;
        return static_cast<int>(std::min(std::floor(length / cell), 65535.0));
    };
    int columns = count(area.width(), cell_width);
    int rows = count(area.height(), line_height);
    return {columns < 3 ? 2 : columns, std::max(rows, 1)};
}

TerminalView TerminalView::make(runtime::Entity<Terminal> terminal, Context& cx) {
    TerminalView view;
    view.m_terminal = std::move(terminal);
    view.m_text_client = std::make_shared<TerminalTextClient>(cx.weak_entity(), &cx.app());
    // Any change of the terminal (output, title, exit) is a redraw; the
    // framework folds the notifications of one turn into one frame.
    view.m_terminal_subscription =
        cx.observe(view.m_terminal, [](TerminalView&, runtime::Context<TerminalView>& vcx) { vcx.notify(); });
    return view;
}

void TerminalView::to_bottom_without_selection(runtime::App& app) {
    m_terminal.read(app).term->with([](Emulator& e) {
        e.clear_selection();
        e.scroll_to_bottom();
    });
}

bool TerminalView::send_keystroke(const gui::Keystroke& keystroke, runtime::App& app) {
    const Terminal& t = m_terminal.read(app);
    KeyPress press = key_press(keystroke);
    std::optional<std::string> bytes;
    if (key_is_typed_text(press)) {
        bytes = *press.character;
    } else {
        bool application_cursor = t.term->with([](Emulator& e) { return e.modes().application_cursor; });
        bytes = encode_key(press, application_cursor);
    }
    if (!bytes) return false;
    to_bottom_without_selection(app);
    t.write(std::move(*bytes));
    return true;
}

void TerminalView::write_text(const std::string& bytes, Context& cx) {
    if (bytes.empty()) return;
    runtime::App& app = cx.app();
    to_bottom_without_selection(app);
    m_terminal.read(app).write(bytes);
    cx.notify();
}

void TerminalView::type_text(const std::string& text, gui::Window& window, Context& cx) {
    if (!m_focus.is_focused(window)) return;
    write_text(m_text_input.commit(text, std::nullopt), cx);
}

void TerminalView::input_method(const gui::InputMethodInput& input, gui::Window& window, Context& cx) {
    if (!m_focus.is_focused(window)) return;
    if (!input.commit.isEmpty() || input.replacement_length > 0) {
        // The replaced range starts relative to the caret, which sits after
        // the committed text.
        std::optional<int> from;
        if (input.replacement_length > 0)
            from = static_cast<int>(gui::utf16_length(m_text_input.committed())) + input.replacement_start;
        write_text(m_text_input.commit(gui::to_utf8(input.commit), from), cx);
    }
    if (input.preedit.isEmpty())
        m_text_input.unmark();
    else
        m_text_input.mark(gui::to_utf8(input.preedit));
    cx.notify();
}

QRectF TerminalView::cursor_rect(runtime::App& app) const {
    if (!m_last_bounds) return {};
    const Cursor cursor = m_terminal.read(app).term->with([](Emulator& e) { return e.cursor(); });
    return {m_last_bounds->x() + cursor.column * m_cell_width,
            m_last_bounds->y() + std::max(cursor.line, 0) * m_line_height, std::max(m_cell_width, 1.0f),
            std::max(m_line_height, 1.0f)};
}

void TerminalView::copy(runtime::App& app) {
    auto text = m_terminal.read(app).selection_text();
    if (!text) return;
    gui::services(app).clipboard->write({.plain = *text, .html = {}});
}

void TerminalView::paste(Context& cx) {
    runtime::App& app = cx.app();
    auto& clipboard = *gui::services(app).clipboard;
    std::vector<QString> paths = clipboard.read_paths();
    if (!paths.empty()) {
        std::vector<std::filesystem::path> files;
        for (const auto& p : paths) files.emplace_back(p.toStdString());
        paste_paths(files, app);
        return;
    }
    if (auto text = clipboard.read_text(); text && !text->empty()) {
        m_terminal.read(app).paste(*text);
        return;
    }
    auto image = clipboard.read_image();
    if (!image || image->isNull()) return;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image->save(&buffer, "PNG");
    }
    const std::filesystem::path temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString();
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(app.system_now().time_since_epoch()).count();
    m_picture_paste = cx.spawn([bytes = png.toStdString(), temp, now_ms](runtime::WeakEntity<TerminalView> self,
                                                                         runtime::App& app) -> runtime::Task<void> {
        auto job =
            app.background().spawn([bytes, temp, now_ms] { return save_pasted_picture(temp, bytes, "png", now_ms); });
        auto saved = co_await std::move(job);
        if (!saved) co_return;
        (void)self.update(app, [&](TerminalView& v) { v.paste_paths({*saved}, app); });
    });
}

void TerminalView::paste_paths(const std::vector<std::filesystem::path>& paths, runtime::App& app) {
    if (paths.empty()) return;
    m_terminal.read(app).paste(shell_words(paths));
}

void TerminalView::select_all(runtime::App& app) {
    m_terminal.read(app).term->with([](Emulator& e) { e.select_all(); });
}

void TerminalView::clear(runtime::App& app) {
    if (m_find) m_find->current_match.reset();
    m_terminal.read(app).term->with([](Emulator& e) { e.clear_history(); });
}

void TerminalView::ask(Context& cx) {
    const Terminal& t = m_terminal.read(cx.app());
    std::string text = t.selection_text().value_or(t.screen_text());
    const std::string_view asked = base::trim_unicode_space(text);
    if (asked.empty()) return;
    cx.emit(TerminalViewEvent(AskAbout{std::string(asked)}));
}

void TerminalView::open_find(gui::Window& window, Context& cx) {
    if (!m_find) {
        FindState state{.input = gui::TextInput({.mode = gui::InputMode::SingleLine,
                                                 .placeholder = "Find",
                                                 .rows = {1, 1},
                                                 .enter = gui::EnterKey::Submits,
                                                 .newlines = gui::NewlinePolicy::Fold}),
                        .search = std::nullopt,
                        .current_match = std::nullopt};
        state.input.on_event([weak = cx.weak_entity()](gui::TextInputEvent event, const std::string& text, gui::Window&,
                                                       runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) {
                v.on_find_input(event, text, app);
                vcx.notify();
            });
        });
        m_find = std::move(state);
    }
    m_find->input.focus_handle().focus(window);
    cx.notify();
}

void TerminalView::close_find(gui::Window& window, Context& cx) {
    if (!m_find) return;
    m_find.reset();
    m_terminal.read(cx.app()).term->with([](Emulator& e) { e.clear_selection(); });
    m_focus.focus(window);
    cx.notify();
}

void TerminalView::on_find_input(gui::TextInputEvent event, const std::string& text, runtime::App& app) {
    if (!m_find) return;
    if (event == gui::TextInputEvent::Changed) {
        m_find->search = SearchQuery::make(text);
        m_find->current_match.reset();
        find_step(SearchDirection::Older, app);
    } else if (event == gui::TextInputEvent::Submitted) {
        find_step(SearchDirection::Older, app);
    }
}

void TerminalView::find_step(SearchDirection direction, runtime::App& app) {
    if (!m_find || !m_find->search) return;
    auto& find = *m_find;
    find.current_match = m_terminal.read(app).term->with(
        [&](Emulator& e) { return e.search(*find.search, find.current_match, direction); });
}

// ----- Mouse

std::optional<std::pair<GridPoint, Side>> TerminalView::point_for_position(QPointF position, runtime::App& app) const {
    if (!m_last_bounds || m_cell_width <= 0 || m_line_height <= 0) return std::nullopt;
    const Terminal& t = m_terminal.read(app);
    const double u = std::max((position.x() - m_last_bounds->x()) / m_cell_width, 0.0);
    const double v = std::max((position.y() - m_last_bounds->y()) / m_line_height, 0.0);
    const int column = std::min(static_cast<int>(std::floor(u)), t.columns - 1);
    const int row = std::min(static_cast<int>(std::floor(v)), t.rows - 1);
    const Side side = u - std::trunc(u) >= 0.5 ? Side::Right : Side::Left;
    const int offset = t.term->with([](Emulator& e) { return e.display_offset(); });
    return std::pair{GridPoint{row - offset, column}, side};
}

void TerminalView::mouse_down(const gui::MouseDownEvent& event, gui::Window& window, Context& cx) {
    runtime::App& app = cx.app();
    m_focus.focus(window);
    if (event.button != gui::MouseButton::Left) return;
    auto point = point_for_position(event.position, app);
    if (!point) return;
    const Terminal& t = m_terminal.read(app);
    const bool control = event.modifiers.testFlag(Qt::ControlModifier);
    const bool shift = event.modifiers.testFlag(Qt::ShiftModifier);
    if (control) {
        std::string columns = t.term->with([&](Emulator& e) { return e.row_columns(point->first.line); });
        if (auto link = find_link(columns, static_cast<std::size_t>(point->first.column))) {
            cx.emit(TerminalViewEvent(OpenLink{std::move(*link)}));
            return;
        }
    }
    auto [modes, offset] = t.term->with([](Emulator& e) { return std::pair{e.modes(), e.display_offset()}; });
    if (modes.mouse_reporting() && !shift) {
        const auto column = static_cast<unsigned>(point->first.column + 1);
        const auto row = static_cast<unsigned>(std::max(point->first.line + offset, 0) + 1);
        t.write(mouse_report(MouseButton::Left, true, column, row, modes.mouse_sgr));
        m_reported_cell = std::pair{column, row};
        cx.notify();
        return;
    }
    const SelectionType type = event.click_count == 2   ? SelectionType::Semantic
                               : event.click_count >= 3 ? SelectionType::Lines
                                                        : SelectionType::Simple;
    t.term->with([&](Emulator& e) { e.start_selection(type, point->first, point->second); });
    m_selecting = true;
    cx.notify();
}

void TerminalView::end_selection_drag(runtime::App& app) {
    if (!m_selecting) return;
    m_selecting = false;
    m_autoscroll_direction = 0;
    m_autoscroll = {};
    m_terminal.read(app).term->with([](Emulator& e) {
        // A click without a drag leaves no selection.
        if (e.selection_is_empty()) e.clear_selection();
    });
}

bool TerminalView::autoscroll_tick(gui::Window& window, Context& cx) {
    if (!m_selecting || m_autoscroll_direction == 0) return false;
    if (!m_focus.is_focused(window)) {
        end_selection_drag(cx.app());
        cx.notify();
        return false;
    }
    const int direction = m_autoscroll_direction;
    m_terminal.read(cx.app()).term->with([&](Emulator& e) {
        e.scroll_display(-direction);
        const int offset = e.display_offset();
        if (direction < 0)
            e.update_selection({-offset, 0}, Side::Left);
        else
            e.update_selection({e.rows() - 1 - offset, e.columns() - 1}, Side::Right);
    });
    cx.notify();
    return true;
}

void TerminalView::mouse_move(const gui::MouseMoveEvent& event, gui::Window& window, Context& cx) {
    runtime::App& app = cx.app();
    const Terminal& t = m_terminal.read(app);
    const bool left_held = event.pressed == gui::MouseButton::Left;
    auto point = point_for_position(event.position, app);
    // The link under the pointer, while Ctrl is held.
    std::optional<HoveredLink> hovered;
    if (point && event.modifiers.testFlag(Qt::ControlModifier)) {
        std::string columns = t.term->with([&](Emulator& e) { return e.row_columns(point->first.line); });
        if (auto span = find_link_span(columns, static_cast<std::size_t>(point->first.column)))
            hovered = HoveredLink{point->first.line, span->first, span->last};
    }
    const bool hover_changed =
        hovered.has_value() != m_hovered_link.has_value() ||
        (hovered && (hovered->line != m_hovered_link->line || hovered->first != m_hovered_link->first));
    m_hovered_link = hovered;
    if (hover_changed) cx.notify();

    if (m_reported_cell) {
        if (!left_held) {
            mouse_up({.position = event.position,
                      .button = gui::MouseButton::Left,
                      .modifiers = event.modifiers,
                      .click_count = 1},
                     cx);
            return;
        }
        if (!point) return;
        auto [modes, offset] = t.term->with([](Emulator& e) { return std::pair{e.modes(), e.display_offset()}; });
        const auto column = static_cast<unsigned>(point->first.column + 1);
        const auto row = static_cast<unsigned>(std::max(point->first.line + offset, 0) + 1);
        if (std::pair{column, row} != *m_reported_cell && modes.motion_reporting()) {
            t.write(mouse_report(MouseButton::LeftDrag, true, column, row, modes.mouse_sgr));
            m_reported_cell = std::pair{column, row};
        }
        return;
    }
    if (m_selecting) {
        if (!left_held) {
            mouse_up({.position = event.position,
                      .button = gui::MouseButton::Left,
                      .modifiers = event.modifiers,
                      .click_count = 1},
                     cx);
            return;
        }
        // Past the top or the bottom the history scrolls a line every 60 ms
        // while the selection follows.
        m_autoscroll_direction = !m_last_bounds                                 ? 0
                                 : event.position.y() < m_last_bounds->top()    ? -1
                                 : event.position.y() > m_last_bounds->bottom() ? 1
                                                                                : 0;
        if (m_autoscroll_direction != 0 && !m_autoscroll.is_pending())
            m_autoscroll = cx.spawn([alive = window.weak_handle()](runtime::WeakEntity<TerminalView> self,
                                                                   runtime::App& app) -> runtime::Task<void> {
                for (;;) {
                    co_await app.timer(std::chrono::milliseconds(60));
                    auto window = alive.lock();
                    if (!window) co_return;
                    auto more = self.update(
                        app, [&](TerminalView& v, Context& vcx) { return v.autoscroll_tick(**window, vcx); });
                    if (!more || !*more) co_return;
                }
            });
        // Outside the rows the pointer is pulled to the nearest cell; while
        // scrolling, the tick keeps the end at the screen's edge.
        if (point && m_autoscroll_direction == 0)
            t.term->with([&](Emulator& e) { e.update_selection(point->first, point->second); });
        cx.notify();
    }
}

void TerminalView::mouse_up(const gui::MouseUpEvent& event, Context& cx) {
    if (event.button != gui::MouseButton::Left) return;
    runtime::App& app = cx.app();
    const Terminal& t = m_terminal.read(app);
    if (auto reported = std::exchange(m_reported_cell, std::nullopt)) {
        auto [modes, offset] = t.term->with([](Emulator& e) { return std::pair{e.modes(), e.display_offset()}; });
        auto point = point_for_position(event.position, app);
        auto cell = point ? std::pair{static_cast<unsigned>(point->first.column + 1),
                                      static_cast<unsigned>(std::max(point->first.line + offset, 0) + 1)}
                          : *reported;
        if (modes.mouse_reporting())
            t.write(mouse_report(MouseButton::Left, false, cell.first, cell.second, modes.mouse_sgr));
        cx.notify();
        return;
    }
    if (!m_selecting) return;
    end_selection_drag(app);
    cx.notify();
}

bool TerminalView::scroll_wheel(const gui::ScrollWheelEvent& event, Context& cx) {
    runtime::App& app = cx.app();
    if (m_line_height <= 0) return false;
    // A new touch gesture starts counting afresh.
    if (event.phase == gui::ScrollPhase::Started) m_wheel_remainder = 0;
    const double lines = event.delta.y() / m_line_height + m_wheel_remainder;
    const int n = static_cast<int>(std::clamp(std::trunc(lines), -2147483647.0, 2147483647.0));
    if (n == 0) {
        m_wheel_remainder = static_cast<float>(lines);
        return false;
    }
    m_wheel_remainder = static_cast<float>(lines - n);
    const Terminal& t = m_terminal.read(app);
    auto point = point_for_position(event.position, app);
    auto modes = t.term->with([](Emulator& e) { return e.modes(); });
    const int count = std::min(std::abs(n), 50);
    if (modes.mouse_reporting()) {
        unsigned column = 1, row = 1;
        if (point) {
            int offset = t.term->with([](Emulator& e) { return e.display_offset(); });
            column = static_cast<unsigned>(point->first.column + 1);
            row = static_cast<unsigned>(std::max(point->first.line + offset, 0) + 1);
        }
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes +=
                mouse_report(n > 0 ? MouseButton::WheelUp : MouseButton::WheelDown, true, column, row, modes.mouse_sgr);
        t.write(std::move(bytes));
        return true;
    }
    if (modes.alternate_screen && modes.alternate_scroll) {
        std::string key = modes.application_cursor ? (n > 0 ? "\x1bOA" : "\x1bOB") : (n > 0 ? "\x1b[A" : "\x1b[B");
        std::string bytes;
        for (int i = 0; i < count; ++i) bytes += key;
        t.write(std::move(bytes));
        return true;
    }
    t.term->with([&](Emulator& e) { e.scroll_display(n); });
    cx.notify();
    return true;
}

// ----- Drawing

void TerminalView::fit_to_bounds(const QRectF& bounds, runtime::App& app) {
    if (m_last_bounds == bounds) return;
    m_last_bounds = bounds;
    auto [columns, rows] = grid_size(bounds.size(), m_cell_width, m_line_height);
    auto clamp16 = [](float v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0f, 65535.0f)); };
    m_terminal.update(app,
                      [&](Terminal& t) { t.resize(columns, rows, clamp16(m_cell_width), clamp16(m_line_height)); });
}

namespace {

Snapshot read_snapshot(Emulator& e) {
    Snapshot s;
    s.rows = e.rows();
    s.columns = e.columns();
    s.display_offset = e.display_offset();
    s.cursor = e.cursor();
    s.selection = e.selection_range();
    s.program_colors.reserve(color_slot_count);
    for (int slot = 0; slot < color_slot_count; ++slot) s.program_colors.push_back(e.program_color(slot));
    s.cells.resize(static_cast<std::size_t>(s.rows));
    s.lines.resize(static_cast<std::size_t>(s.rows));
    for (int row = 0; row < s.rows; ++row) {
        const int line = e.line_of_row(row);
        s.lines[static_cast<std::size_t>(row)] = line;
        auto& cells = s.cells[static_cast<std::size_t>(row)];
        cells.reserve(static_cast<std::size_t>(s.columns));
        for (int c = 0; c < s.columns; ++c) {
            const Cell cell = e.cell({line, c});
            if (cell.cluster() && !s.clusters.contains(cell.ch)) s.clusters.emplace(cell.ch, e.chars(cell));
            cells.push_back(cell);
        }
    }
    return s;
}

// What the cells of one frame are drawn with.
struct CellLook {
    const TerminalColors& colors;
    const std::string& family;
    const CellMetrics& metrics;
    CellFit& fit;
    bool focused = false;
    // The line and the first and last columns of the link under the pointer.
    std::optional<std::tuple<int, std::size_t, std::size_t>> link;
    float cell_width = 0;
    float line_height = 0;
};

// A row is drawn as texts each placed at its first column: one for every
// stretch of cells the terminal's font draws a cell wide, and one for
// each other cell, so a glyph of another width moves no later cell.
struct Segment {
    int column = 0;
    int cells = 0;
    bool alone = false;
    std::vector<gui::TextRun> runs;
};

// The background a cell shows, or none for the terminal's own; the cursor
// on a focused view takes the text's colour too.
std::optional<QColor> cell_background(const Snapshot& s, const CellLook& look, int line, int c, theme::Hsla& fg,
                                      const theme::Hsla& bg, const QColor& bg_color) {
    const bool at_cursor = s.cursor.visible && s.display_offset == 0 && line == s.cursor.line && c == s.cursor.column;
    if (s.selection && s.selection->contains({line, c})) return to_qcolor(look.colors.selection());
    if (at_cursor && look.focused) {
        fg = look.colors.background();
        return to_qcolor(look.colors.cursor());
    }
    if (at_cursor) return to_qcolor(with_alpha(look.colors.cursor(), 0.35f));
    if (!(bg == look.colors.background())) return bg_color;
    return std::nullopt;
}

void append_cell_text(std::string& text, const Snapshot& s, const Cell& cell) {
    if (cell.cluster()) {
        if (auto found = s.clusters.find(cell.ch); found != s.clusters.end())
            for (char32_t c : found->second) base::append_utf8(text, c);
    } else if (cell.ch >= 0x20 && cell.ch < 0x7f) {
        text.push_back(char(cell.ch));
    } else {
        char32_t ch = cell.ch == 0 || cell.ch == U'\t' ? U' ' : cell.ch;
        base::append_utf8(text, ch);
    }
}

// The segments of one row; its curly underlines go to `waves`.
std::vector<Segment> row_segments(const Snapshot& s, int row, const CellLook& look, std::vector<Wave>& waves) {
    const int line = s.lines[static_cast<std::size_t>(row)];
    const std::vector<Cell>& cells = s.cells[static_cast<std::size_t>(row)];
    std::vector<Segment> segments;
    // A row holds many cells and few colours: each is worked out once for
    // the cells in a row that share it.
    struct Ink {
        CellColor fg, bg;
        bool inverse = false;
        bool dim = false;
        theme::Hsla fg_hsla, bg_hsla;
        QColor fg_color, bg_color;
    };
    std::optional<Ink> ink;
    for (int c = 0; c < s.columns; ++c) {
        const Cell& cell = cells[static_cast<std::size_t>(c)];
        if (cell.spacer()) continue;
        const bool wide = c + 1 < s.columns && cells[static_cast<std::size_t>(c + 1)].spacer();
        char32_t base_char = cell.ch;
        if (cell.cluster())
            if (auto found = s.clusters.find(cell.ch); found != s.clusters.end() && !found->second.empty())
                base_char = found->second.front();
        const bool alone =
            wide || !(base_char == 0 || base_char == U'\t' || look.fit.fits(base_char, look.family, look.metrics));
        if (alone || segments.empty() || segments.back().alone)
            segments.push_back({.column = c, .cells = 0, .alone = alone, .runs = {}});
        Segment& segment = segments.back();
        segment.cells += wide ? 2 : 1;
        std::vector<gui::TextRun>& runs = segment.runs;
        if (!ink || !(ink->fg == cell.fg) || !(ink->bg == cell.bg) || ink->inverse != cell.inverse() ||
            ink->dim != cell.dim()) {
            theme::Hsla fg_hsla = cell_color(look.colors, cell.fg, true, s.program_colors);
            theme::Hsla bg_hsla = cell_color(look.colors, cell.bg, false, s.program_colors);
            if (cell.inverse()) std::swap(fg_hsla, bg_hsla);
            if (cell.dim()) fg_hsla = with_alpha(fg_hsla, 0.66f);
            const Ink next{.fg = cell.fg,
                           .bg = cell.bg,
                           .inverse = cell.inverse(),
                           .dim = cell.dim(),
                           .fg_hsla = fg_hsla,
                           .bg_hsla = bg_hsla,
                           .fg_color = to_qcolor(fg_hsla),
                           .bg_color = to_qcolor(bg_hsla)};
            ink = next;
        }
        theme::Hsla fg = ink->fg_hsla;
        const theme::Hsla& bg = ink->bg_hsla;
        const std::optional<QColor> background = cell_background(s, look, line, c, fg, bg, ink->bg_color);
        // The cursor's cell takes another colour for its text.
        const QColor color = fg == ink->fg_hsla ? ink->fg_color : to_qcolor(fg);
        const bool in_link = look.link && std::get<0>(*look.link) == line &&
                             static_cast<std::size_t>(c) >= std::get<1>(*look.link) &&
                             static_cast<std::size_t>(c) <= std::get<2>(*look.link);
        // A curly underline is a wave painted over the row; the text's
        // own underline is straight (double draws as one line).
        const bool curly = cell.underline() == Underline::Curly && !in_link;
        if (curly) {
            if (!waves.empty() && waves.back().row == row && waves.back().first + waves.back().count == c &&
                waves.back().color == color)
                waves.back().count += wide ? 2 : 1;
            else
                waves.push_back({.row = row, .first = c, .count = wide ? 2 : 1, .color = color});
        }
        // A frame holds thousands of cells and few runs: a cell that looks
        // as the one before it joins its run without a style of its own.
        const int weight = cell.bold() ? 700 : 400;
        const bool underline = (cell.underline() != Underline::None && !curly) || in_link;
        if (!runs.empty()) {
            const gui::TextStyle& last = runs.back().style;
            if (last.weight == weight && last.italic == cell.italic() && last.color == color &&
                last.underline == underline && last.strikethrough == cell.strike() &&
                runs.back().background == background) {
                append_cell_text(runs.back().text, s, cell);
                continue;
            }
        }
        gui::TextStyle style;
        style.family = look.family;
        style.weight = weight;
        style.italic = cell.italic();
        style.color = color;
        style.underline = underline;
        style.strikethrough = cell.strike();
        std::string text;
        if (runs.empty()) text = kRowStart;
        append_cell_text(text, s, cell);
        runs.push_back({.text = std::move(text), .style = std::move(style), .background = background});
    }
    return segments;
}

gui::Element row_element(std::vector<Segment> segments, const CellLook& look) {
    auto row = gui::div().relative().h(gui::px(look.line_height)).flex_none().whitespace_nowrap();
    for (Segment& segment : segments) {
        segment.runs.back().text += kRowEnd;
        // A cell drawn alone keeps its background to its own cells,
        // however wide its glyph is.
        std::optional<QColor> box;
        if (segment.alone) box = std::exchange(segment.runs.front().background, std::nullopt);
        auto text = gui::styled_text(std::move(segment.runs));
        text.absolute().top(gui::px(0)).left(gui::px(static_cast<float>(segment.column) * look.cell_width));
        if (segment.alone)
            text.w(gui::px(static_cast<float>(segment.cells) * look.cell_width)).h(gui::px(look.line_height));
        if (box) text.bg(*box);
        row.child(std::move(text));
    }
    return row;
}

gui::Element waves_canvas(std::vector<Wave> waves, float cell_width, float line_height) {
    return gui::canvas([waves = std::move(waves), cell_width, line_height](QPainter& painter, const QRectF& bounds,
                                                                           const gui::Window&) {
               paint_waves(painter, bounds, waves, cell_width, line_height);
           })
        .id("terminal-waves")
        .absolute()
        .top(gui::px(0))
        .left(gui::px(0))
        .size_full();
}

kit::PopupMenu terminal_menu(const runtime::WeakEntity<TerminalView>& weak, kit::PopupMenu menu,
                             runtime::Context<kit::PopupMenu>& mcx) {
    auto view = weak.upgrade();
    if (!view) return menu;
    const bool selected = view.read(mcx.app()).terminal().read(mcx.app()).selection_text().has_value();
    return std::move(menu)
        .item({.label = "Copy", .disabled = !selected, .action = gui::AnyAction(TerminalCopy{})})
        .item({.label = "Paste", .action = gui::AnyAction(TerminalPaste{})})
        .item({.label = "Select All", .action = gui::AnyAction(TerminalSelectAll{})})
        .separator()
        .item({.label = "Find", .action = gui::AnyAction(TerminalFind{})})
        .item({.label = selected ? "Ask in Chat About the Selection" : "Ask in Chat About the Screen",
               .action = gui::AnyAction(TerminalAsk{})})
        .separator()
        .item({.label = "Split Terminal", .action = gui::AnyAction(TerminalSplit{})})
        .item({.label = "Clear", .action = gui::AnyAction(TerminalClear{})});
}

}  // namespace

gui::Element TerminalView::render(gui::Window& window, Context& cx) {
    runtime::App& app = cx.app();
    const TerminalColors colors = color_set(app);
    const theme::AppliedTheme& applied = kit::active_theme(app);
    const std::string family = applied.mono_font_family;
    const CellMetrics metrics = cell_metrics(family, theme::preferences(app).terminal_font_size);
    m_cell_width = metrics.cell_width;
    m_line_height = metrics.line_height;

    Snapshot s;
    m_terminal.read(app).term->with([&](Emulator& e) { s = read_snapshot(e); });

    CellLook look{.colors = colors,
                  .family = family,
                  .metrics = metrics,
                  .fit = m_fit,
                  .focused = m_focus.is_focused(window),
                  .link = std::nullopt,
                  .cell_width = m_cell_width,
                  .line_height = m_line_height};
    if (m_hovered_link) look.link.emplace(m_hovered_link->line, m_hovered_link->first, m_hovered_link->last);
    std::vector<gui::Element> rows;
    rows.reserve(static_cast<std::size_t>(s.rows));
    std::vector<Wave> waves;
    for (int row = 0; row < s.rows; ++row) rows.push_back(row_element(row_segments(s, row, look, waves), look));

    auto weak = cx.weak_entity();
    auto text_area = gui::div()
                         .id("terminal-grid")
                         .relative()
                         .size_full()
                         .flex_col()
                         // Rows of plain cells are drawn from the font's glyphs, unshaped.
                         .text_cells(m_cell_width)
                         .on_layout([weak](const QRectF& bounds, gui::Window&, runtime::App& app) {
                             app.defer([weak, bounds](runtime::App& app) {
                                 (void)weak.update(app, [&](TerminalView& v) { v.fit_to_bounds(bounds, app); });
                             });
                         })
                         .children(std::move(rows));
    if (!waves.empty()) text_area.child(waves_canvas(std::move(waves), m_cell_width, m_line_height));
    const QColor background = to_qcolor(colors.background());
    if (m_text_input.composing() && s.display_offset == 0)
        text_area.child(render_preedit(s.cursor, family, to_qcolor(colors.foreground()), background));

    auto root = gui::div()
                    .id("terminal")
                    .key_context("Terminal")
                    .track_focus(m_focus)
                    .text_client(m_text_client)
                    .relative()
                    .size_full()
                    .flex_col()
                    .pt(gui::rem(view_padding_y))
                    .pb(gui::rem(view_padding_y))
                    .pl(gui::rem(view_padding_x))
                    .pr(gui::rem(view_padding_x))
                    .bg(background)
                    .overflow_hidden()
                    .font_family(family)
                    .text_size(gui::px(metrics.font_size))
                    .line_height(gui::px(metrics.line_height));
    take_input(root, weak);
    root.child(std::move(text_area));
    if (m_find) root.child(render_find_bar(app, weak));

    // The menu opens in the program's own font; only the grid is monospaced.
    auto menu = [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>& mcx) {
        return terminal_menu(weak, std::move(menu), mcx);
    };
    return gui::div().size_full().child(
        kit::context_menu("terminal-menu", std::move(root), std::move(menu), window, app).size_full());
}

// The input method's composition shows at the cursor, over the cells it
// will be written to; the program sees it only once committed.
gui::Element TerminalView::render_preedit(const Cursor& cursor, const std::string& family, QColor color,
                                          QColor background) const {
    gui::TextStyle style;
    style.family = family;
    style.color = color;
    style.underline = true;
    return gui::div()
        .id("terminal-preedit")
        .absolute()
        .left(gui::px(static_cast<float>(cursor.column) * m_cell_width))
        .top(gui::px(static_cast<float>(std::max(cursor.line, 0)) * m_line_height))
        .h(gui::px(m_line_height))
        .whitespace_nowrap()
        .bg(background)
        .child(gui::styled_text({{.text = m_text_input.marked(), .style = style, .background = std::nullopt}}));
}

void TerminalView::take_input(gui::Element& root, const runtime::WeakEntity<TerminalView>& weak) {
    root.on_key_down([weak](gui::KeyDownEvent& event, gui::Window& w, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) {
                if (!v.m_focus.is_focused(w)) return;
                const gui::Keystroke& keystroke = event.keystroke();
                if (key_is_typed_text(key_press(keystroke))) {
                    // Plain text comes through the text client; the
                    // window types nothing held with Control, so
                    // AltGr's text (Control and Alt) is typed here.
                    if (keystroke.modifiers.control) {
                        v.type_text(*keystroke.key_char, w, vcx);
                        event.stop_propagation();
                    }
                    return;
                }
                if (v.m_text_input.composing()) return;
                v.m_text_input.key_encoded();
                if (v.send_keystroke(keystroke, app)) event.stop_propagation();
            });
        })
        .on_action<TerminalKey>([weak](const TerminalKey& key, gui::Window& w, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v) {
                if (v.m_text_input.composing() || !v.m_focus.is_focused(w)) return;
                v.m_text_input.key_encoded();
                if (auto keystroke = gui::Keystroke::parse(key.key)) v.send_keystroke(*keystroke, app);
            });
        })
        .on_action<TerminalPaste>([weak](const TerminalPaste&, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) { v.paste(vcx); });
        })
        .on_action<TerminalCopy>([weak](const TerminalCopy&, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v) { v.copy(app); });
        })
        .on_action<TerminalAsk>([weak](const TerminalAsk&, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) { v.ask(vcx); });
        })
        .on_action<TerminalFind>([weak](const TerminalFind&, gui::Window& w, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) { v.open_find(w, vcx); });
        })
        .on_action<TerminalSelectAll>([weak](const TerminalSelectAll&, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) {
                v.select_all(app);
                vcx.notify();
            });
        })
        .on_action<TerminalClear>([weak](const TerminalClear&, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) {
                v.clear(app);
                vcx.notify();
            });
        })
        .on_scroll_wheel([weak](const gui::ScrollWheelEvent& event, gui::Window& w, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) {
                if (v.scroll_wheel(event, vcx)) w.stop_propagation();
            });
        })
        .on_mouse_down([weak](const gui::MouseDownEvent& event, gui::Window& w, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) { v.mouse_down(event, w, vcx); });
        })
        .on_mouse_up([weak](const gui::MouseUpEvent& event, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) { v.mouse_up(event, vcx); });
        })
        .on_mouse_move([weak](const gui::MouseMoveEvent& event, gui::Window& w, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) { v.mouse_move(event, w, vcx); });
        })
        .on_drop_paths([weak](const std::vector<QString>& dropped, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v) {
                std::vector<std::filesystem::path> paths;
                for (const auto& p : dropped) paths.emplace_back(p.toStdString());
                v.paste_paths(paths, app);
            });
        });
}

gui::Element TerminalView::render_find_bar(runtime::App& app, const runtime::WeakEntity<TerminalView>& weak) {
    const theme::AppliedTheme& applied = kit::active_theme(app);
    const bool no_matches = m_find->search && !m_find->current_match;
    return gui::div()
        .id("terminal-find")
        .absolute()
        .top(gui::rem(0.25f))
        .right(gui::rem(0.75f))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.25f))
        .p(gui::rem(0.25f))
        .rounded(gui::px(applied.radius))
        .border(1)
        .border_color(kit::color(app, "border"))
        .bg(kit::color(app, "popover.background"))
        .shadow({QColor(0, 0, 0, 26), QPointF(0, 4), 6, -1})
        .shadow({QColor(0, 0, 0, 26), QPointF(0, 2), 4, -2})
        .text_size(gui::rem(0.75f))
        .font_family(applied.font_family)
        .text_color(kit::color(app, "foreground"))
        .capture_action<gui::Escape>([weak](const gui::Escape&, gui::Window& w, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) { v.close_find(w, vcx); });
            w.stop_propagation();
        })
        // Shift+Enter steps towards newer lines; the input would
        // take it for a new line.
        .capture_action<gui::Newline>([weak](const gui::Newline&, gui::Window& w, runtime::App& app) {
            (void)weak.update(app, [&](TerminalView& v, Context& vcx) {
                v.find_step(SearchDirection::Newer, app);
                vcx.notify();
            });
            w.stop_propagation();
        })
        .child(gui::div().w(gui::rem(12.5f)).child(gui::text_input(m_find->input).id("terminal-find-input").w_full()))
        .when(no_matches,
              [&](gui::Element& e) {
                  e.child(gui::div()
                              .id("terminal-find-none")
                              .px(gui::rem(0.25f))
                              .text_color(kit::color(app, "muted.foreground"))
                              .child("No matches"));
              })
        .child(gui::div()
                   .id("terminal-find-close")
                   .role(gui::AccessRole::Button)
                   .label("Close find")
                   .tooltip("Close (Esc)")
                   .cursor_pointer()
                   .p(gui::rem(0.125f))
                   .child(gui::svg("icons/close.svg").size(gui::rem(0.875f)))
                   .on_click([weak](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                       (void)weak.update(app, [&](TerminalView& v, Context& vcx) { v.close_find(w, vcx); });
                   }));
}

void install_terminal_clipboard(runtime::App& app) {
    app.set_global(TerminalClipboard{
        [&app](const std::string& text) { gui::services(app).clipboard->write({.plain = text, .html = {}}); }});
}

}  // namespace terminal
