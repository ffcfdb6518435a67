#pragma once

// The panel's ways into an agent's own CLI: "Which agent?", the body of a
// panel asked to open a new session in a CLI while more than one agent or
// account could run it, and the notice of a chat whose agent has no chat
// mode on this machine.

#include <optional>
#include <string>

#include "agent/panel/chat_panel.h"
#include "agent/panel_views/panel_drawing.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/entity.h"

namespace agent {

// The folder the CLI starts in, as the pick names it: the last part of the
// workspace's folder, or the workspace's name when its folder has none.
std::string cli_pick_place(const WorkspaceInfo& workspace);

gui::Element agent_pick_view(gui::Window& window, const runtime::Entity<ChatPanel>& panel);

// Over the composer while the chat's agent cannot run as a chat here and the
// panel's host can run it in a terminal; none otherwise.
std::optional<gui::Element> no_chat_mode_notice(const PanelFrame& frame);

}  // namespace agent
