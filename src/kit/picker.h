#pragma once

// The searchable list in a dialog: a query field over a list of rows whose
// content, search and choice belong to a delegate. The kit draws the field,
// keeps the scroll and its own selected row, moves it with the arrow keys,
// and turns Enter, a click and Escape into calls of the delegate. Each change
// of the trimmed query starts the delegate's search; the kit keeps only the
// newest search task, so an older one is dropped before it can apply.
//
// Rows may stand in sections under titles: the selection moves over the
// rows alone, round from the last to the first, and a section without rows
// shows no title. The keys are bound in the key context "Command".
//
//   auto picker = kit::Picker::create(app, std::make_unique<MyDelegate>(...), "Go to file…");
//   kit::open_picker_dialog(window, picker);
//
// A delegate's search task applies its result with `Picker::apply`:
//   (void)picker.update(app, [&](kit::Picker& p, auto& cx) {
//       p.delegate_as<MyDelegate>().rows = std::move(rows);
//       p.results_changed(cx, first_row_selected);
//   });

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/input.h"
#include "gui/keys/keys.h"
#include "gui/list/uniform_list.h"
#include "gui/overlay.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace picker {

QM_ACTION(picker, SelectPrevious, "Select the row above; from the first row, the last.");
QM_ACTION(picker, SelectNext, "Select the row below; from the last row, the first.");
QM_ACTION(picker, Confirm, "Choose the selected row.");
QM_ACTION(picker, Cancel, "Close the list without choosing.");

}  // namespace picker

namespace kit {

// The key context of every picker's list and its keys.
inline constexpr std::string_view picker_key_context = "Command";

struct IndexPath {
    std::size_t section = 0;
    std::size_t row = 0;
    std::size_t column = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

class Picker;

// What a delegate's confirm and cancel are given: where the picker is shown,
// and the closing of its dialog.
struct PickerPlace {
    gui::Window& window;
    runtime::App& app;
    std::uint64_t dialog = 0;
    void close_dialog() const {
        if (dialog) window.close_dialog(dialog);
    }
};

class PickerDelegate {
public:
    virtual ~PickerDelegate() = default;
    // The rows of every section together.
    virtual std::size_t row_count() const = 0;
    // Rows grouped under titles: the number of sections and each one's rows
    // and title, which the kit draws above the section's first row (not
    // when empty). One untitled section by default.
    virtual std::size_t section_count() const { return 1; }
    virtual std::size_t section_row_count(std::size_t section) const { return section == 0 ? row_count() : 0; }
    virtual std::string section_title(std::size_t) const { return {}; }
    // A task (not yet started) that searches for the trimmed query and applies
    // its result through the picker.
    virtual runtime::Task<void> search(std::string query, runtime::WeakEntity<Picker> picker, runtime::App& app) = 0;
    // None for a row out of range.
    virtual std::optional<gui::Element> render_row(const IndexPath& index, gui::Window& window,
                                                   runtime::App& app) const = 0;
    virtual void select(std::optional<IndexPath> index) = 0;
    virtual void confirm(bool secondary, const PickerPlace& place) = 0;
    virtual void cancel(const PickerPlace& place) = 0;
    // What the list says while it shows no row.
    virtual std::string empty_text() const { return "No results found."; }
    // A line under the rows (why part of what was searched is missing),
    // drawn below them so that no row moves when it comes or goes; none
    // when empty.
    virtual std::string footnote() const { return {}; }
};

struct PickerOptions {
    std::string placeholder{};
    // The greatest height of the list in pixels, asked at every draw;
    // absent: ten rows.
    std::function<float(gui::Window&)> max_list_height{};
    // Escape first empties a query field that holds text (the list shows
    // every row again); only on an empty field does it cancel.
    bool escape_clears_query = false;
    // The picker meets the edges of its dialog's card: its field without a
    // box of its own over a dividing line, its rows inset from the sides.
    bool flush = false;
};

class Picker {
public:
    static runtime::Entity<Picker> create(runtime::App& app, std::unique_ptr<PickerDelegate> delegate,
                                          std::string placeholder);
    static runtime::Entity<Picker> create(runtime::App& app, std::unique_ptr<PickerDelegate> delegate,
                                          PickerOptions options);

    PickerDelegate& delegate() const { return *m_delegate; }
    template <class D>
    D& delegate_as() const {
        return static_cast<D&>(*m_delegate);
    }
    const gui::TextInput& query_input() const { return m_query; }
    // Counted over the rows of every section, titles aside.
    std::optional<std::size_t> selected_row() const { return m_selected; }
    std::uint64_t dialog() const { return m_dialog; }
    const PickerOptions& options() const { return m_options; }

    // The query field's text changed: a search of the trimmed text unless it
    // is the one searched last.
    void query_changed(runtime::Context<Picker>& cx, const std::string& text);
    // The delegate's rows changed: the first row selected (when asked and
    // there is one) or none, and the list drawn again.
    void results_changed(runtime::Context<Picker>& cx, bool select_first);
    void move_selection(runtime::Context<Picker>& cx, int delta);
    void select_row(runtime::Context<Picker>& cx, std::optional<std::size_t> row);
    void confirm(runtime::Context<Picker>& cx, gui::Window& window, bool secondary);
    void cancel(runtime::Context<Picker>& cx, gui::Window& window);
    // Escape: empties the query field first when the options ask it, else cancels.
    void escape(runtime::Context<Picker>& cx, gui::Window& window);
    void set_dialog(std::uint64_t dialog) { m_dialog = dialog; }

    gui::Element render(gui::Window& window, runtime::Context<Picker>& cx);

private:
    // The section and row of a row counted over every section.
    IndexPath path_of(std::size_t row) const;

    // Shared with the rows of the frame drawn last.
    std::shared_ptr<PickerDelegate> m_delegate;
    PickerOptions m_options;
    gui::TextInput m_query;
    std::optional<std::string> m_last_query;
    std::optional<std::size_t> m_selected;
    runtime::Task<void> m_search;
    gui::UniformListState m_scroll;
    std::uint64_t m_dialog = 0;
    // A row's height at the last draw, to keep a section's title in view
    // above its first row.
    float m_row_height = 32;
};

// The dialog card around a picker, drawn afresh at every draw of its dialog.
struct PickerFrame {
    gui::Length width = gui::rem(36);
};
gui::Element picker_frame(gui::Window& window, const runtime::Entity<Picker>& picker, const PickerFrame& frame);

struct PickerDialog {
    std::string id = "picker-dialog";
    // The card with the picker in it; absent: picker_frame with its defaults.
    gui::OverlayBuilder content{};
    // The content sizes itself by the window (gui::DialogOptions::own_size).
    bool own_size = false;
    // The dialog stands near the top, so that its field stays put while
    // the list narrows (gui::DialogOptions::near_top).
    bool near_top = false;
};

// Shows the picker in a dialog of the window with the query field focused,
// and runs the first search (of the empty query). Escape and a click beside
// the dialog cancel through the picker.
std::uint64_t open_picker_dialog(gui::Window& window, const runtime::Entity<Picker>& picker, PickerDialog dialog);
std::uint64_t open_picker_dialog(gui::Window& window, const runtime::Entity<Picker>& picker,
                                 std::string id = "picker-dialog");

// The frame of one row as the kit draws list items: the selected row takes
// the list's active background, the others the hover one under the pointer.
gui::Element picker_row(const gui::Window& window, bool selected);
// A section's title as the list draws it, in a row's height.
gui::Element picker_section_title(const gui::Window& window, std::string title);

}  // namespace kit
