/*
 * Gathers the options the pickers offer and works out which provider Cline starts with. The chat's
 * agent brings the options passed in; the others are loaded from the store and overlaid with their
 * preferences on each call, so nothing is kept between calls.
 */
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
        // Compared by id, so the chat's agent is not listed a second time with its stored options.
        if (row.id == chat_agent.id) continue;
        out.push_back({&row, apply_chosen_options(load_agent_options(store, row.id), agent_preferences(store, row.id))});
    }
    return out;
}

std::optional<std::string> cline_provider_pref(const store::StoreHandle& store) {
    auto prefs = agent_preferences(store, "cline");
    auto found = prefs.find("provider");
    if (found == prefs.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> effective_cline_provider(const store::StoreHandle& store,
                                                    const LaunchEnvironment& surroundings) {
    // Takes the answer from the variables a launch would set, built from the preference and the
    // surroundings together; without such a variable there is no provider.
    for (const auto& [name, value] : cline_launch_env(cline_provider_pref(store), surroundings))
        if (name == "CLINE_PROVIDER") return value;
    return std::nullopt;
}

std::optional<std::string> effective_cline_provider(const store::StoreHandle& store) {
    return effective_cline_provider(store, default_launch_environment());
}

}  // namespace agent
