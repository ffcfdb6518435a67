#pragma once

// A button that opens a menu in a popover, 8 px away from it. The menu's
// items are built when it opens, so they show the state of that moment, and
// the menu is dropped when it is dismissed.

#include <optional>
#include <string>

#include "gui/window.h"
#include "kit/menu.h"
#include "kit/popover.h"
#include "runtime/app.h"

namespace ui {

// The menu of the current opening; absent while closed.
struct MenuState {
    std::optional<runtime::Entity<kit::PopupMenu>> menu;
};

inline constexpr float spaced_menu_gap = 8.0f;

struct SpacedMenu {
    gui::Element trigger{};
    // Keys the menu's state; the popover is "popover:" + id.
    std::string id{};
    kit::PopupMenu::Fill builder{};
    kit::Anchor anchor = kit::Anchor::TopLeft;

    gui::Element render(gui::Window& window, runtime::App& app) const;
};

}  // namespace ui
