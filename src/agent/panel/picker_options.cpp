#include "agent/panel/picker_options.h"

#include "agent/panel/cline_provider.h"

#include "agent/connection/agent_services.h"

namespace agent {

std::vector<AgentOptions> options_by_agent(const SupportedAgent& chat_agent,
                                           const std::vector<AgentOption>& chat_options,
                                           const store::StoreHandle& store) {
    std::vector<AgentOptions> out;
    out.push_back({&chat_agent, chat_options});
    for (const SupportedAgent& row : supported_agents()) {
        if (row.id == chat_agent.id) continue;
        out.push_back({&row, apply_chosen_options(load_agent_options(store, row.id), agent_preferences(store, row.id))});
    }
    return out;
}

std::optional<std::string> effective_cline_provider(const store::StoreHandle& store) {
    return effective_cline_provider(store, default_launch_environment());
}

}  // namespace agent
