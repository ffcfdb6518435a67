#pragma once

// "Which agent?": the body of a panel asked to open a new session in an
// agent's CLI while more than one agent or account could run it.

#include <string>

#include "agent/panel/chat_panel.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/entity.h"

namespace agent {

// The folder the CLI starts in, as the pick names it: the last part of the
// workspace's folder, or the workspace's name when its folder has none.
std::string cli_pick_place(const WorkspaceInfo& workspace);

gui::Element agent_pick_view(gui::Window& window, const runtime::Entity<ChatPanel>& panel);

}  // namespace agent
