#pragma once

// The control methods through which agents act in a page: the chrome.* ones
// on the agent's shared tab over the extension's relay, the browser.* ones
// on the workspace's built-in browser over its pipe. Both run the same page
// actions; only how the tab is found differs.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "browser/browser.h"
#include "browser/page_actions.h"
#include "chrome_link/agent_chrome.h"
#include "control/registry.h"
#include "runtime/app.h"

namespace browser {

// What the agent should hear with its next answer about the tab: its queued
// notes, an open dialog, new console errors and failed requests, loading.
// Moves the tab's notes mark.
std::vector<std::string> collect_notes(AgentChrome& chrome, std::string_view tab_id, const std::string& owner);
// The answer with `first` put before the notes it already holds.
base::Json with_notes_first(base::Json answer, std::vector<std::string> first);
// The page actions' view of a held tab: the overlay names the agent, and a
// refused password field hands the tab to the user.
PageTab page_tab_for(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, runtime::App& app,
                     const std::string& tab_id, const std::string& agent_label, CdpConnection session);
// What a page action answers about a held tab without acting in it: the
// overlay shows, and the page's report comes with the owner's notes.
runtime::Task<base::Result<base::Json>> look_at_tab(runtime::App& app, runtime::WeakEntity<AgentChrome> self,
                                                    std::string owner, std::string tab_id, PageTab tab);
// Held-back requests of each tab are answered by its mock rules.
void install_request_mocking(AgentChrome& chrome);

// A tab the user shared goes back to them open; one opened for the agent
// closes. The shared tab's handle keeps it busy until it is given back.
struct GivenBack {
    TabHandle handle;
    bool attached = false;
};
runtime::Task<base::Result<base::Json>> close_or_give_back(runtime::App& app, runtime::WeakEntity<AgentChrome> self,
                                                           CdpConnection link, std::string tab_id,
                                                           std::optional<GivenBack> shared);

// Opens the address in the caller's current tab, or in a new one when it has
// none or `new_tab` asks; only web addresses and about:blank.
control::MethodReply open_in_chrome(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                    const std::string& url, bool new_tab, runtime::App& app);

// The caller's current tab, ready for an action, or why not.
base::Result<PageTab> agent_page_tab(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                     runtime::App& app);

// `chrome.upload` takes only files inside the workspace's folders or files
// the agents' pages downloaded; the answer is the path the browser is given:
// a workspace file is held under a name of the program's own, so that what
// the browser reads is the file checked.
base::Result<std::string> upload_path(const std::string& path, const std::vector<std::filesystem::path>& folders,
                                      const std::vector<std::filesystem::path>& downloaded);

// A `browser.*` method: the workspace's built-in browser, revealed unless
// the call is quiet.
using BuiltinHandler =
    std::function<control::MethodReply(Browser&, runtime::Context<Browser>&, const base::Json&, runtime::App&)>;
void register_builtin_method(runtime::App& app, std::string_view name, BuiltinHandler handler);

// The registrations, in the order the method table gives: `browser.open`;
// then the built-in browser's other methods with `browser.where`,
// `browser.logs`, `chrome.open` and `chrome.history`; then the chrome.*
// page methods that follow `chrome.tabs`.
void register_builtin_open(runtime::App& app);
void register_builtin_page_methods(runtime::App& app);
void register_chrome_page_methods(runtime::App& app);

inline constexpr std::string_view builtin_fallback_note =
    "Chrome is not connected (the Quillmarch extension is not set up, or Chrome is closed), so this page was opened "
    "in the built-in browser instead. Go on with the browser_ tools (browser_snapshot, browser_click, browser_type, "
    "browser_screenshot\u2026): the chrome_ tools do not reach this page. The user's sign-ins are not here; if the "
    "page needs them, ask the user to set the extension up in Settings \u2192 Chrome extension.";

}  // namespace browser
