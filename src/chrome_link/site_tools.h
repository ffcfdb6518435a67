#pragma once

// The tools a web page offers agents itself, reached over DevTools' WebMCP
// domain in the agent's shared tab (chrome.site_tools): the link keeps what
// each tab announced, and a call waits for the page's answer by its id.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "browser/cdp_connection.h"
#include "chrome_link/agent_chrome.h"
#include "control/registry.h"

namespace browser {

inline constexpr std::size_t frame_url_chars = 200;

using FrameUrls = std::map<std::string, std::string>;

std::string site_tools_text(const std::vector<base::Json>& tools, const std::optional<std::string>& top_frame_id,
                            const FrameUrls& frames);
void add_frame_urls(const base::Json& node, FrameUrls& frames);
std::string site_tool_answer_text(std::string_view name, const base::Json& answer);

// The answer when it already came, else the waiter is kept for it.
std::optional<base::Json> await_tool_answer(AgentChrome& chrome, std::string_view tab, const std::string& invocation,
                                            runtime::Sender<base::Json> sender);
void drop_tool_waiter(AgentChrome& chrome, std::string_view tab, std::string_view invocation);

control::MethodReply chrome_site_tools(AgentChrome& chrome, runtime::Context<AgentChrome>& cx,
                                       const ChromeCaller& caller, const base::Json& params, runtime::App& app);

}  // namespace browser
