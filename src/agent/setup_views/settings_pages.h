#pragma once

// The agents page and the tools page, each in a plain dialog of its own, for
// the places that open them before the settings dialog hosts them.

#include <cstdint>

#include "agent/setup_views/agents_view.h"
#include "agent/setup_views/tools_view.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent {

// The dialog keeps the page's view while it is open. Gives the dialog's id.
std::uint64_t open_agents_page(gui::Window& window, runtime::App& app, AgentsView::Options options);
std::uint64_t open_tools_page(gui::Window& window, runtime::App& app, ToolsView::Options options);

}  // namespace agent
