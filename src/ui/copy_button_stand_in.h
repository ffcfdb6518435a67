#pragma once

// A stand-in for the shared copy button until it exists: an icon button
// that copies the text its callback gives at the click and shows a check
// mark for 1.5 s.

#include <functional>
#include <string>

#include "gui/window.h"

namespace ui::stand_in {

using CopyValue = std::function<std::string(gui::Window&, runtime::App&)>;

struct CopyButtonOptions {
    std::string id;
    // Where its copied flag is kept; the id when empty.
    std::string state_key;
    std::string tooltip;
    CopyValue value;
};

gui::Element copy_button(gui::Window& window, CopyButtonOptions options);

// The kit's extra small ghost button showing one icon, its tooltip wrapped.
gui::Element icon_button(gui::Window& window, std::string id, QString icon, std::string tooltip,
                         gui::ClickHandler on_click, bool disabled = false);

}  // namespace ui::stand_in
