#pragma once

// The ways the workspace opens the utilities: its Utilities action (the
// rail's item, the menu, the palette's entry) with the tool shown last,
// and the palette's entry of each tool with that tool.

#include "runtime/app.h"

namespace utils {

// Keeps the dialogs and palette parts already installed by others.
void install_utilities(runtime::App& app);

}  // namespace utils
