#pragma once

// The window's commands as the root view answers them: one listener per
// command on the root element, so that each works wherever the focus is in
// the window once nothing nearer the focus took it.

#include "gui/element.h"
#include "runtime/entity.h"

namespace workspace {

class Workspace;

void attach_window_actions(gui::Element& root, const runtime::WeakEntity<Workspace>& self);

}  // namespace workspace
