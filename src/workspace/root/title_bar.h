#pragma once

// The row at the top of a workspace window: the command box that opens the
// command palette, and the More menu of the window's tools and help.

#include <vector>

#include "gui/element.h"
#include "gui/keys/action.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "runtime/app.h"

namespace workspace {

// The More menu: a "Tools" section of seven tools of the window and a
// "Help" section (the tour, the keyboard shortcuts, the settings), each
// item dispatching its command to the window.
kit::PopupMenu more_menu(kit::PopupMenu menu, gui::Window& window, runtime::App& app);
// The commands the More menu sends, in its order, for the check that every
// command is reached.
std::vector<gui::AnyAction> more_menu_actions();

// The command box "title-search-box": "Search or run a command" and the
// palette's key. A left press opens the palette and goes no further.
gui::Element title_search_box(gui::Window& window, runtime::App& app);

// The row "title-bar": the command box in the middle and the button
// "more-menu" at the right end, whose dropdown is the More menu.
gui::Element render_title_bar(gui::Window& window, runtime::App& app);

}  // namespace workspace
