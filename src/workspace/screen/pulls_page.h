#pragma once

// The result pane's pull-requests tool: the pull-request panel of the
// active folder's repository (its `Repo` in the page context) as the
// screen's `PullsPage`. Reviews, walkthroughs and questions are prepared on
// the pull request's review copy and open as chats through the screen;
// task work has no handler yet, so the page says so in the window instead
// of starting anything. The GitHub accounts page it asks for opens in a
// plain dialog until the settings dialog holds it.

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

}  // namespace workspace
