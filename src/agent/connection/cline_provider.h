#pragma once

// Cline's provider, the one choice that Cline reads only when it starts: the
// saved preference, the provider Cline would start with, and the "provider"
// option that a Cline chat offers beside the agent's own options.

#include <optional>
#include <string>
#include <vector>

#include "agent/connection/agent_options.h"
#include "agent/connection/launch.h"
#include "store/handle.h"

namespace agent {

// The provider saved for Cline ("provider" in its preferences).
std::optional<std::string> cline_provider_pref(const store::StoreHandle& store);
// The provider Cline would be started with in these surroundings: the
// CLINE_PROVIDER of its start environment.
std::optional<std::string> effective_cline_provider(const store::StoreHandle& store,
                                                    const LaunchEnvironment& surroundings);
// The list with the "provider" option in it: added when missing (Cline and
// the ChatGPT subscription), with the providers set up in Cline's settings
// as further choices and the provider Cline would start with as its value.
std::vector<AgentOption> with_cline_provider(std::vector<AgentOption> options, const store::StoreHandle& store,
                                             const LaunchEnvironment& surroundings);

}  // namespace agent
