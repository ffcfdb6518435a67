#pragma once

// The result pane's pull-requests tool: the pull-request panel of the
// active folder's repository (its `Repo` in the page context) as the
// screen's `PullsPage`. The panel's requests for agent work have no handler
// in the program yet, so the page says so in the window instead of
// starting anything; the GitHub accounts page it asks for opens in a plain
// dialog until the settings dialog holds it.

#include <memory>

#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "workspace/screen/tool_pages.h"

namespace workspace {

// The maker the program installs in `ToolPageMakers::pulls`, over the
// program's store.
std::shared_ptr<PullsPage> make_pulls_page(const store::StoreHandle& store, const PageContext& context,
                                           gui::Window& window, runtime::App& app);

// What the page says for a request that nothing in the program handles yet.
inline constexpr std::string_view agent_work_not_available =
    "Agent work on pull requests is not available yet: the review prompts for it are still to come.";

}  // namespace workspace
