#pragma once

// An agent's picture: its logo when the program carries one, else the
// built-in icon of its kind in the agent's colour.

#include "agent/connection/supported_agents.h"
#include "gui/element.h"

namespace agent {

// A square of `size` rem that neither grows nor shrinks in a row.
gui::Element agent_icon(const SupportedAgent& agent, float size);

}  // namespace agent
