#pragma once

// The Browser tool's page as the workspace screen holds it, and what the
// program installs at start for the built-in browsers.

#include <memory>

#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "workspace/screen/tool_pages.h"

namespace browser {

// The page of a workspace's Browser tool: its panel over the workspace's browser.
std::shared_ptr<workspace::BrowserPage> make_browser_page(const workspace::PageContext& context, gui::Window& window,
                                                          runtime::App& app);

// The browsers' hub, closed with a removed workspace, and the application's
// way of bringing a workspace's Browser tool forward.
void install_browsers(runtime::App& app, store::StoreHandle store);

}  // namespace browser
