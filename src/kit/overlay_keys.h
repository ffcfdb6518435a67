#pragma once

// The keys of the kit's menus, popovers, tabs and pickers, to be added to the
// application's keymap beside the framework's own.

#include <vector>

#include "gui/keys/keys.h"

namespace kit {

std::vector<gui::KeyBinding> overlay_key_bindings();

}  // namespace kit
