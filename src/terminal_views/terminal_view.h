#pragma once

// `TerminalView`: the view of one terminal. Every frame it reads the
// emulator once under the terminal's lock and draws each visible row as one
// text of merged runs (colours, weight, italics, underline, strike-through,
// cell backgrounds), the cursor, the selection, find matches and the link
// under the pointer as cell colours; it fits the terminal's grid to the
// space it gets and turns keys, mouse and paste into the program's input.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include <QRectF>

#include "gui/element.h"
#include "gui/input.h"
#include "gui/text_input/model.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "terminal/emulator.h"
#include "terminal/links.h"
#include "terminal/terminal.h"
#include "terminal_views/terminal_text_input.h"

namespace terminal {

// What the view asks of the panel that holds it.
struct OpenLink {
    Link link;
};
struct AskAbout {
    std::string text;
};
using TerminalViewEvent = std::variant<OpenLink, AskAbout>;

struct FindState {
    gui::TextInput input;
    std::optional<SearchQuery> search;
    std::optional<SelectionRange> current_match;
};

// Cell size of a font size: the line height rounded, the width of "m".
struct CellMetrics {
    float font_size = 14;
    float cell_width = 8.4f;
    float line_height = 19;
};
CellMetrics cell_metrics(const std::string& family, float font_size);

// Whether the terminal's own font draws a character at one cell's advance.
// Such characters are laid out side by side in one text and land on their
// columns; any other (a fallback font's, a wide one) is drawn at its column
// by itself, so that it moves no cell after it. Answers are kept per font.
class CellFit {
public:
    bool fits(char32_t ch, const std::string& family, const CellMetrics& metrics);

private:
    std::string m_family;
    float m_font_size = 0;
    std::unordered_map<char32_t, bool> m_known;
};
// Columns and rows for a text area: at least 2 columns and 1 row.
std::pair<int, int> grid_size(QSizeF area, float cell_width, float line_height);

// The room around a view's grid, in rem, on each side.
inline constexpr float view_padding_x = 0.75f;
inline constexpr float view_padding_y = 0.5f;

class TerminalView {
public:
    static TerminalView make(runtime::Entity<Terminal> terminal, runtime::Context<TerminalView>& cx);
    gui::Element render(gui::Window& window, runtime::Context<TerminalView>& cx);

    const runtime::Entity<Terminal>& terminal() const { return m_terminal; }
    const gui::FocusHandle& focus_handle() const { return m_focus; }
    const std::optional<FindState>& find() const { return m_find; }
    float cell_width() const { return m_cell_width; }
    float line_height() const { return m_line_height; }
    // The grid's text area at its last layout; none before the first.
    std::optional<QSizeF> text_area_size() const {
        return m_last_bounds ? std::optional(m_last_bounds->size()) : std::nullopt;
    }

    // Resizes the terminal to the grid that fits the text area's bounds;
    // nothing when they did not change since the last time.
    void fit_to_bounds(const QRectF& bounds, runtime::App& app);

    // ----- Input and actions (the handlers the drawing attaches)
    // Whether the key was the terminal's.
    bool send_keystroke(const gui::Keystroke& keystroke, runtime::App& app);
    // Text the window typed or the input method committed or composed while
    // the view has the focus.
    void type_text(const std::string& text, gui::Window& window, runtime::Context<TerminalView>& cx);
    void input_method(const gui::InputMethodInput& input, gui::Window& window, runtime::Context<TerminalView>& cx);
    const TerminalTextInput& text_input() const { return m_text_input; }
    // The cursor's cell in window coordinates, where the input method puts its window.
    QRectF cursor_rect(runtime::App& app) const;
    void copy(runtime::App& app);
    void paste(runtime::Context<TerminalView>& cx);
    void select_all(runtime::App& app);
    void clear(runtime::App& app);
    void ask(runtime::Context<TerminalView>& cx);
    void open_find(gui::Window& window, runtime::Context<TerminalView>& cx);
    void close_find(gui::Window& window, runtime::Context<TerminalView>& cx);
    void find_step(SearchDirection direction, runtime::App& app);
    void paste_paths(const std::vector<std::filesystem::path>& paths, runtime::App& app);

    // ----- Mouse
    std::optional<std::pair<GridPoint, Side>> point_for_position(QPointF position, runtime::App& app) const;
    void mouse_down(const gui::MouseDownEvent& event, gui::Window& window, runtime::Context<TerminalView>& cx);
    void mouse_move(const gui::MouseMoveEvent& event, gui::Window& window, runtime::Context<TerminalView>& cx);
    void mouse_up(const gui::MouseUpEvent& event, runtime::Context<TerminalView>& cx);
    // One step of the autoscroll of a selection dragged past the top or the
    // bottom; whether the loop goes on.
    bool autoscroll_tick(gui::Window& window, runtime::Context<TerminalView>& cx);
    // Whether the wheel was taken.
    bool scroll_wheel(const gui::ScrollWheelEvent& event, runtime::Context<TerminalView>& cx);

private:
    TerminalView() = default;
    void to_bottom_without_selection(runtime::App& app);
    void end_selection_drag(runtime::App& app);
    void on_find_input(gui::TextInputEvent event, const std::string& text, runtime::App& app);
    void write_text(const std::string& bytes, runtime::Context<TerminalView>& cx);
    // The parts of `render` beside the grid's rows.
    gui::Element render_preedit(const Cursor& cursor, const std::string& family, QColor color, QColor background) const;
    gui::Element render_find_bar(runtime::App& app, const runtime::WeakEntity<TerminalView>& weak);
    static void take_input(gui::Element& root, const runtime::WeakEntity<TerminalView>& weak);

    runtime::Entity<Terminal> m_terminal;
    runtime::Subscription m_terminal_subscription;
    gui::FocusHandle m_focus;
    TerminalTextInput m_text_input;
    std::shared_ptr<gui::TextClient> m_text_client;
    std::optional<FindState> m_find;
    std::optional<QRectF> m_last_bounds;
    float m_cell_width = 0;
    float m_line_height = 0;
    CellFit m_fit;
    // Present while a press was reported to the program: the last cell, 1-based.
    std::optional<std::pair<unsigned, unsigned>> m_reported_cell;
    bool m_selecting = false;
    int m_autoscroll_direction = 0;
    runtime::Task<void> m_autoscroll;
    float m_wheel_remainder = 0;
    // The link under the pointer while Ctrl is held.
    struct HoveredLink {
        int line = 0;
        std::size_t first = 0;
        std::size_t last = 0;
    };
    std::optional<HoveredLink> m_hovered_link;
    runtime::Task<void> m_picture_paste;
};

// Installs where the programs' clipboard writes go: the system clipboard.
void install_terminal_clipboard(runtime::App& app);

}  // namespace terminal
