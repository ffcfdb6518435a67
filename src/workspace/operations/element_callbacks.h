#pragma once

// The callbacks that views drawn around the root view (the title bar, the
// sidebar, the schedules editor, the companion windows' form, the GitHub
// view, the window without workspaces) attach to their elements. Each holds
// a weak handle of the state it changes and does nothing once that is gone;
// the views that draw these elements keep the state under the element's id
// (`gui::Window::use_state`).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gui/element.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "runtime/app.h"

namespace workspace {

// ----- The title bar's workspace colour

struct ColourElementState {
    // Whether its colour picker shows.
    bool open = false;
};
// A click shows the picker; its other events open or close it.
void set_colour_element_open(const runtime::WeakEntity<ColourElementState>& element, bool open, runtime::App& app);
// Saves the palette index for the workspace through the window's root view,
// even when the workspace has that colour already, and closes the picker.
void pick_colour_element(const runtime::WeakEntity<ColourElementState>& element, std::int64_t workspace_id,
                         std::uint8_t palette_index, gui::Window& window, runtime::App& app);

// ----- The schedules editor

// A choice byte, a number or a flag.
using ScheduleEditorValue = std::variant<std::uint8_t, std::int64_t, bool>;
struct ScheduleEditorState {
    // The picks of its controls, by control.
    std::map<std::string, ScheduleEditorValue> picks;
};
// Keeps the pick and redraws the editor; `hand_on`, when given, takes the
// change too (the control whose change the root view follows).
void pick_in_schedule_editor(const runtime::WeakEntity<ScheduleEditorState>& editor, std::string control,
                             ScheduleEditorValue value, runtime::App& app,
                             const std::function<void(const ScheduleEditorValue&, runtime::App&)>& hand_on = {});

// ----- The companion windows' form

struct CompanionFormState {
    // Whether the field holds nothing but white space.
    bool blank = true;
};
void companion_field_changed(const runtime::WeakEntity<CompanionFormState>& form, std::string_view text,
                             runtime::App& app);

// ----- The sidebar's workspace rows

struct SidebarRowState {
    std::optional<runtime::Entity<kit::PopupMenu>> menu;
};
// The row's menu was dismissed: the row lets go of it.
void dismiss_row_menu(const runtime::WeakEntity<SidebarRowState>& row, runtime::App& app);

// ----- Buttons that run a window command

// The GitHub view's storage button.
void click_github_storage(const gui::ClickEvent&, gui::Window& window, runtime::App&);
// The window without workspaces: "no-workspaces-open" and "no-workspaces-new".
void click_no_workspaces_open(const gui::ClickEvent&, gui::Window& window, runtime::App&);
void click_no_workspaces_new(const gui::ClickEvent&, gui::Window& window, runtime::App&);
inline constexpr std::string_view no_workspaces_open_label = "Open a folder…";
inline constexpr std::string_view no_workspaces_new_label = "New workspace without folders";

}  // namespace workspace
