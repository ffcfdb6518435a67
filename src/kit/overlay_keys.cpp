/*
 * Turns a fixed table of keystrokes, actions and contexts into key bindings. Each row passes
 * through bind, which checks that the binding could be made, and the caller gets the finished list
 * by value; nothing is registered here.
 */
#include "kit/overlay_keys.h"

#include "base/assert.h"
#include "gui/overlay.h"
#include "kit/menu.h"
#include "kit/picker.h"
#include "kit/tabs.h"

namespace kit {

namespace {

// A keystroke or context that cannot be made into a binding is a mistake in the table, hence the
// assertion. Should execution go on past it, an empty binding is returned instead of reading an
// absent value.
gui::KeyBinding bind(std::string_view keys, gui::AnyAction action, std::string_view context) {
    auto binding = gui::KeyBinding::make(keys, std::move(action), context);
    QM_ASSERT(binding.has_value());
    return binding ? std::move(*binding) : gui::KeyBinding{};
}

}  // namespace

// The context keeps equal keys apart: "right" opens a submenu in a PopupMenu but selects the next
// tab in a TabBar.
std::vector<gui::KeyBinding> overlay_key_bindings() {
    return {
        bind("escape", gui::AnyAction(gui::menu::Cancel{}), "Popover"),
        bind("up", gui::AnyAction(menu::SelectPrevious{}), "PopupMenu"),
        bind("down", gui::AnyAction(menu::SelectNext{}), "PopupMenu"),
        bind("home", gui::AnyAction(menu::SelectFirst{}), "PopupMenu"),
        bind("end", gui::AnyAction(menu::SelectLast{}), "PopupMenu"),
        bind("right", gui::AnyAction(menu::SelectChild{}), "PopupMenu"),
        bind("left", gui::AnyAction(menu::SelectParent{}), "PopupMenu"),
        bind("enter", gui::AnyAction(gui::menu::Confirm{}), "PopupMenu"),
        bind("escape", gui::AnyAction(gui::menu::Cancel{}), "PopupMenu"),
        bind("right", gui::AnyAction(tabs::SelectNextTab{}), "TabBar"),
        bind("left", gui::AnyAction(tabs::SelectPreviousTab{}), "TabBar"),
        // Bound as deep as the query field's own keys and later, so that
        // they come before the field's.
        bind("up", gui::AnyAction(picker::SelectPrevious{}), "Command > TextInput"),
        bind("down", gui::AnyAction(picker::SelectNext{}), "Command > TextInput"),
        bind("enter", gui::AnyAction(picker::Confirm{}), "Command > TextInput"),
        bind("escape", gui::AnyAction(picker::Cancel{}), "Command > TextInput"),
    };
}

}  // namespace kit
