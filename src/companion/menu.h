#pragma once

// The companion's own menu, drawn in its window in the place of the cards:
// a main page and one page per choice. Every choice goes through the
// companion's settings change and closes the menu.

#include <string>
#include <vector>

#include "companion/companion.h"
#include "gui/element.h"

namespace companion {

// The labels of a page's choice rows, in order; none for the main page.
std::vector<std::string> choice_labels(MenuPage page, const std::vector<workspace::companion::ScreenChoice>& screens);
// The value the main page's "Screen" row shows: the position of the stored
// display among the choices, "1" when none is it.
std::string screen_row_value(const std::string& screen, const std::vector<workspace::companion::ScreenChoice>& screens);

gui::Element render_menu(const Companion& companion, MenuPage page, const runtime::WeakEntity<Companion>& self,
                         gui::Window& window, runtime::App& app);

}  // namespace companion
