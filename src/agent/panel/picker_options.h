#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/agent_options.h"
#include "agent/connection/supported_agents.h"
#include "base/json.h"
#include "store/handle.h"

// The options each agent offers as the pickers show them: the live options of
// the chat's own agent, the remembered ones of every other agent with the
// user's saved values, and the one saved value that changes how an agent is
// started, Cline's provider.
namespace agent {

struct AgentOptions {
    const SupportedAgent* agent = nullptr;
    std::vector<AgentOption> options;
};

// The chat's agent first with a copy of the chat's options, then every other
// supported agent in table order with its remembered options and saved
// values applied.
std::vector<AgentOptions> options_by_agent(const SupportedAgent& chat_agent,
                                           const std::vector<AgentOption>& chat_options,
                                           const store::StoreHandle& store);

// The provider saved for Cline ("provider" in its preferences).
std::optional<std::string> cline_provider_pref(const store::StoreHandle& store);
// The provider Cline would be started with now (cline_provider.h has the
// variant over a given start environment).
std::optional<std::string> effective_cline_provider(const store::StoreHandle& store);

}  // namespace agent
