#pragma once

// The window's commands as the root view answers them: one listener per
// command on the root element, so that each works wherever the focus is in
// the window once nothing nearer the focus took it.

#include <cstdint>

#include "gui/element.h"
#include "runtime/entity.h"

namespace workspace {

class Workspace;

// The tools of a workspace's result pane, by the numbers every caller passes.
enum class Tool : std::uint8_t {
    Files = 0,
    Changes = 1,
    Pulls = 2,
    Terminal = 3,
    Browser = 4,
    Devices = 5,
    Runs = 6,
    Tests = 7,
    Logcat = 8
};

void attach_window_actions(gui::Element& root, const runtime::WeakEntity<Workspace>& self);

}  // namespace workspace
