#pragma once

// One device's log on screen: the filter field and the list of the lines
// that match it, read from a `Logcat` on every draw (the reader keeps the
// cache that makes that cheap). The view keeps no lines of its own, only
// the filter text, the selection and the follow and wrap switches.
//
//   auto view = LogcatView::create(app);
//   view.update(app, [&](LogcatView& v, auto& cx) { v.set_logcat(logcat, "Pixel 7", cx); });
//   div().child(gui::view(view))

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device_log_views/app_picker.h"
#include "devices/logcat_reader.h"
#include "devices/logcat_selection.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace kit {
class PopupMenu;
}

namespace device_log_views {

using devices::logcat::FilteredLines;
using devices::logcat::Logcat;
using devices::logcat::LogFilter;
using devices::logcat::LogLine;
using devices::logcat::LogPosition;
using devices::logcat::LogSelection;
using devices::logcat::SharedLine;

namespace view_event {
// A source reference in a row was clicked.
struct OpenSource {
    std::string file;
    std::optional<std::string> qualifier;
    std::uint32_t line = 0;
    bool operator==(const OpenSource&) const = default;
};
// The user turned wrapping on or off; the new value.
struct WrapChanged {
    bool wrap = true;
};
}  // namespace view_event
using LogcatViewEvent = std::variant<view_event::OpenSource, view_event::WrapChanged>;

// Lines for the chat's composer, as an attachment under `label`.
struct SendToChat {
    std::string label;
    std::string text;
};

class LogcatView {
public:
    using Cx = runtime::Context<LogcatView>;
    static runtime::Entity<LogcatView> create(runtime::App& app);

    // ----- Fed by the panel
    void set_logcat(std::optional<runtime::Entity<Logcat>> logcat, std::string device_name, Cx& cx);
    // The project's application ids, what "package:mine" means. The first
    // non-empty list turns an empty filter into "package:mine".
    void set_own_packages(std::vector<std::string> packages, Cx& cx);
    void set_installed_packages(std::vector<std::string> packages, Cx& cx);
    void set_wrap(bool wrap, Cx& cx);

    // ----- Read
    LogFilter current_filter() const;
    FilteredLines visible_lines(runtime::App& app) const;
    const std::string& filter_text() const { return m_filter_input.text(); }
    const std::optional<LogSelection>& selection() const { return m_selection; }
    const std::vector<std::string>& own_packages() const { return m_own_packages; }
    const std::optional<runtime::Entity<Logcat>>& logcat() const { return m_logcat; }
    const std::string& device_name() const { return m_device_name; }
    bool follow() const { return m_follow; }
    bool wrap() const { return m_wrap; }
    bool app_picker_open() const { return m_app_picker_open; }
    const runtime::Entity<AppPicker>& app_picker() const { return m_app_picker; }
    const gui::ListState& list_state() const { return m_list; }
    const gui::ScrollHandle& sideways_scroll() const { return m_sideways; }
    std::uint64_t widest_message() const { return m_widest_message; }

    // ----- The toolbar and the menus
    void set_filter_text(std::string_view text, Cx& cx);
    void toggle_follow(Cx& cx);
    // Following holds while the list is at most 4 px above its end.
    void follow_scroll(Cx& cx);
    void toggle_wrap(Cx& cx);
    void clear(Cx& cx);
    void set_app_picker_open(bool open, std::optional<std::string> mark, gui::Window& window, Cx& cx);
    void choose_app(std::optional<std::string> app, Cx& cx);
    // 0 Verbose to 4 Error; Verbose drops the level term.
    void choose_level(std::size_t level, Cx& cx);
    void replace_filter_terms(const std::vector<std::string_view>& prefixes, std::optional<std::string> term, Cx& cx);
    void exclude_term(std::string_view term, Cx& cx);

    // ----- The rows' pointer and the list's keys
    void press_row(LogPosition position, std::string_view row_text, int click_count, bool shift, gui::Window& window,
                   Cx& cx);
    void secondary_press_row(SharedLine line, std::uint64_t row, std::size_t text_length, gui::Window& window, Cx& cx);
    void drag_row(LogPosition position, Cx& cx);
    void release_row(LogPosition position, std::optional<view_event::OpenSource> link, Cx& cx);
    void end_selecting(Cx& cx);
    // Whether the key was taken.
    bool key_down(const gui::Keystroke& key, gui::Window& window, Cx& cx);
    void copy_selection(gui::Window& window, Cx& cx);
    void send_to_chat(Cx& cx);
    std::optional<std::string> error_context(runtime::App& app) const;
    const SharedLine& menu_line() const { return m_menu_line; }

    // The right-click menu of the rows, as it reads for the pressed line;
    // empty once the view is gone or no line was pressed.
    static kit::PopupMenu row_menu(kit::PopupMenu menu, const runtime::WeakEntity<LogcatView>& view, runtime::App& app);
    // "Verbose and above" to "Error and above", the level in force checked.
    static kit::PopupMenu level_menu(kit::PopupMenu menu, std::optional<std::size_t> current,
                                     const runtime::WeakEntity<LogcatView>& view);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    LogcatView() = default;
    void set_picked_filter(std::string text, Cx& cx);
    void sync_list(const FilteredLines& shown);
    gui::Element render_toolbar(gui::Window& window, const LogFilter& filter, Cx& cx);
    gui::Element render_lines(gui::Window& window, const FilteredLines& shown, const LogFilter& filter, Cx& cx);

    std::optional<LogSelection> m_selection;
    bool m_click_pending = false;
    LogPosition m_press_position;
    runtime::Subscription m_logcat_subscription;
    std::string m_device_name;
    std::vector<std::string> m_own_packages;
    std::vector<runtime::Subscription> m_subscriptions;
    gui::FocusHandle m_focus;
    runtime::Entity<AppPicker> m_app_picker;
    gui::TextInput m_filter_input{
        {.placeholder = "Filter: words, -word, tag:Name, package:mine, level:warn, is:crash, pid:123"}};
    gui::ScrollHandle m_sideways;
    gui::ListState m_list{0, {.overdraw = 400, .estimated_item_height = 20}};
    std::optional<runtime::Entity<Logcat>> m_logcat;
    std::uint64_t m_widest_message = 0;
    std::uint64_t m_seen_generation = 0;
    std::uint64_t m_seen_evicted = 0;
    std::uint64_t m_seen_count = 0;
    SharedLine m_menu_line;
    bool m_app_picker_open = false;
    bool m_default_filter_applied = false;
    bool m_wrap = true;
    bool m_follow = true;
    bool m_selecting = false;
};

}  // namespace device_log_views
