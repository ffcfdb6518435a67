#pragma once

// Replaying a recorded workflow in an agent's tab (chrome.run_workflow): one
// page operation a step, stopping where a person is needed or a step fails,
// with an answer that says how far it got and where to go on from.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "chrome_link/agent_chrome.h"
#include "chrome_link/workflows.h"
#include "runtime/app.h"

namespace browser {

inline constexpr std::chrono::seconds workflow_navigation_wait{15};
inline constexpr std::size_t workflow_page_text_chars = 1500;

// The page operations a replay drives, each on the calling agent's current
// tab. A target names the element by {"selector"} or by {"text"}.
class WorkflowPage {
public:
    virtual ~WorkflowPage() = default;
    virtual runtime::Task<base::Result<base::Json>> open(std::string url) = 0;
    virtual runtime::Task<base::Result<base::Json>> type_text(base::Json target, std::string text) = 0;
    virtual runtime::Task<base::Result<base::Json>> select(base::Json target, std::vector<std::string> options) = 0;
    virtual runtime::Task<base::Result<base::Json>> press(std::string key) = 0;
    virtual runtime::Task<base::Result<base::Json>> click(base::Json target) = 0;
    // Until the tab's address contains `part`, at most `limit`.
    virtual runtime::Task<base::Result<base::Json>> wait_for_address(std::string part, std::chrono::seconds limit) = 0;
    // {"title", "url", "text"} of the page.
    virtual runtime::Task<base::Result<base::Json>> snapshot() = 0;
};

// The page operations over the link's DevTools relay, in the caller's
// current tab.
std::shared_ptr<WorkflowPage> link_workflow_page(runtime::App& app, runtime::WeakEntity<AgentChrome> chrome,
                                                 ChromeCaller caller);

using ReplacementValues = std::map<std::string, std::string>;

// The members of `values`: strings as they are, anything else as compact JSON.
ReplacementValues replacement_values(const base::Json& params);
// `from_step` when it is a JSON integer of zero or more, else 1.
std::uint64_t from_step_of(const base::Json& params);

std::optional<std::string> value_for_step(const ReplacementValues& values, std::string_view text,
                                          const std::optional<std::string_view>& selector,
                                          const std::optional<std::string_view>& value);
std::string url_path(std::string_view address);
// `done` is the numbered list of the steps done so far, empty for none.
base::Json stopped_text(const Workflow& workflow, std::string_view done, std::uint64_t step, std::string_view reason);

runtime::Task<base::Result<base::Json>> run_workflow_steps(std::shared_ptr<WorkflowPage> page, Workflow workflow,
                                                           std::uint64_t from_step, ReplacementValues values);

// Registers chrome.workflows, chrome.run_workflow and chrome.site_tools.
void register_workflow_methods(runtime::App& app);

}  // namespace browser
