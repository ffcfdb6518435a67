#pragma once

// The control methods that agents reach the user's Chrome through, and the
// entry every chrome.* method passes first.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "chrome_link/agent_chrome.h"
#include "control/registry.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace browser {

// Whether the user chose the built-in browser ("browser.preferred").
bool preferred_browser(const store::StoreHandle& store);
// Reads the stored text of the setting; anything unreadable is Chrome.
bool reads_as_built_in(const std::optional<std::string>& stored);

using ChromeHandler = std::function<control::MethodReply(AgentChrome&, runtime::Context<AgentChrome>&,
                                                         const ChromeCaller&, const base::Json& params, runtime::App&)>;
using ChromeKeptHandler = std::function<base::Result<base::Json>(AgentChrome&, const ChromeCaller&, const base::Json&)>;

// A method that needs the link up; and one that answers from what the
// program keeps, also while the link is down.
void register_chrome_method(runtime::App& app, std::string_view name, ChromeHandler handler);
void register_chrome_kept_method(runtime::App& app, std::string_view name, ChromeKeptHandler handler);

// The shared tabs the user is in first, then those on screen, then the rest,
// each class in the extension's order.
bool shared_tab_order(const base::Json& a, const base::Json& b);
std::vector<base::Json> ordered_shared_tabs(const base::Json& listed);

// The agent's own tabs as text.
std::string tab_list_text(const AgentChrome& chrome, const std::string& owner);
control::MethodReply chrome_tabs(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                 const base::Json& params, runtime::App& app);

// Starts the link and registers its methods, in the order agents' tools
// expect them.
void register_browser_methods(runtime::App& app, const store::StoreHandle& store);

}  // namespace browser
