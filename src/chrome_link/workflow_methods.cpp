/*
 * Registers the agent methods that list workflows, replay one and handle site tools. Listing
 * answers straight from the stored list, while a replay first checks its arguments and the store,
 * then spawns a task whose result becomes the reply.
 */
#include <fmt/format.h>

#include "chrome_link/chrome_methods.h"
#include "chrome_link/site_tools.h"
#include "chrome_link/workflow_run.h"

namespace browser {

namespace {

control::MethodReply run_workflow(AgentChrome& chrome, runtime::Context<AgentChrome>& cx, const ChromeCaller& caller,
                                  const base::Json& params, runtime::App& app) {
    auto name = base::json_string(params, "name");
    if (!name) return control::MethodReply::ready(base::fail("`name` is required"));
    // Listing without a store shows an empty list instead, but a replay has nothing it could run.
    if (!chrome.store)
        return control::MethodReply::ready(base::fail("Quillmarch keeps no workflows without its store"));
    auto workflow = find_workflow(load_workflows(*chrome.store), *name);
    if (!workflow)
        return control::MethodReply::ready(
            base::fail(fmt::format("no workflow is called \u201c{}\u201d: chrome_workflows lists them", *name)));
    // Reached only once the workflow is found, so a refused request leaves no record here.
    agent_record(chrome, caller);
    // The task outlives this call, so it is given the workflow itself and only a weak handle to
    // the Chrome state.
    return app.spawn(run_workflow_steps(link_workflow_page(app, cx.weak_entity(), caller), std::move(*workflow),
                                        from_step_of(params), replacement_values(params)));
}

}  // namespace

void register_workflow_methods(runtime::App& app) {
    register_chrome_kept_method(app, "chrome.workflows",
                                [](AgentChrome& chrome, const ChromeCaller&, const base::Json& params) {
                                    std::vector<Workflow> list;
                                    if (chrome.store) list = load_workflows(*chrome.store);
                                    return workflows_answer(list, base::json_string(params, "name"));
                                });
    register_chrome_method(app, "chrome.run_workflow", run_workflow);
    register_chrome_method(app, "chrome.site_tools", chrome_site_tools);
}

}  // namespace browser
