#pragma once

// The keyboard shortcuts sheet: a fixed, grouped list of what the keyboard
// does, shown in its own dialog and on the settings page "Shortcuts". Most
// rows ask the key map for the keys of their action each time they are
// drawn, so the sheet always shows the bindings in force; the others show
// keys or a text that no key map holds (the editor's, the chat composer's, a
// mouse gesture).

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QColor>

#include "gui/element.h"
#include "gui/keys/action.h"
#include "gui/keys/keymap.h"
#include "gui/window.h"
#include "kit/dialog.h"
#include "runtime/app.h"

namespace workspace {

// Keystroke texts as key bindings write them ("secondary-shift-o"), one or
// two, shown as written and never looked up.
struct FixedKeys {
    std::vector<std::string_view> keystrokes;
};

// Where a row's keys come from: the key map's binding of an action, fixed
// keystrokes, or a text shown unchanged.
using ShortcutKeys = std::variant<gui::AnyAction, FixedKeys, std::string>;

struct ShortcutRow {
    std::string_view label;
    ShortcutKeys keys;
};

struct ShortcutGroup {
    std::string_view title;
    std::vector<ShortcutRow> rows;
};

// The sheet's five groups, made afresh for each drawing so that nothing of
// it outlives the frame.
struct ShortcutsSheet {
    std::vector<ShortcutGroup> groups;

    static ShortcutsSheet table();
};

// The binding that runs `action` where the focus is in a workspace window
// outside every other view: the last bound of those whose context holds
// there, unless a binding of the same keys for another action outranks it.
// None when no key reaches the action there.
const gui::KeyBinding* binding_in_workspace(const gui::Keymap& keymap, const gui::AnyAction& action);

// One row: its label on the left, its keys at the right end. An action
// without a binding shows "—" in `title_color`, the group titles' colour.
gui::Element render_shortcut_row(const ShortcutRow& row, gui::Window& window, QColor title_color);

// The whole sheet: with `one_column` every group follows the other across
// the full width; else "General" and "Workspaces and layout" stand in the
// left column and the other three in the right one. Element ids:
// "shortcuts-group-<g>", "shortcuts-row-<g>-<r>" and the columns
// "shortcuts-column-0" and "shortcuts-column-1".
gui::Element render_shortcuts_sheet(bool one_column, gui::Window& window, runtime::App& app);

// The "Keyboard shortcuts" dialog: its title, 40 rem wide, and the sheet in
// two columns as its body.
kit::Dialog shortcuts_dialog(kit::Dialog dialog, gui::Window& window, runtime::App& app);

// What the settings page "Shortcuts" shows: the sheet in one column over the
// page's full width.
gui::Element shortcuts_settings_body(gui::Window& window, runtime::App& app);

// Opens the "Keyboard shortcuts" dialog in the window's dialog layer.
void show_shortcuts(gui::Window& window, runtime::App& app);

}  // namespace workspace
