#pragma once

// The status bar's count of agents whose CLI is behind, and its popover:
// a row per agent with both versions and a button that runs the agent's own
// updater in a terminal of the workspace in front.

#include <optional>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/agent_updates/agent_versions.h"

namespace workspace::agent_updates {

gui::Element updates_popover(const std::vector<AgentUpdate>& updates, gui::Window& window, runtime::App& app);
gui::Element update_row(const AgentUpdate& update, gui::Window& window, runtime::App& app);
// Runs the updater in a new terminal and watches the version; without a
// workspace in front, says so in the window.
void run_update(const agent::SupportedAgent& agent, gui::Window& window, runtime::App& app);
// None while no agent is behind.
std::optional<gui::Element> status_item(gui::Window& window, runtime::App& app);

}  // namespace workspace::agent_updates
