#pragma once

// What the set-up reads of Cline's own files: how Cline is signed in, the
// "provider" choice that a Cline session offers, and the environment a start
// of Cline gets for the saved choice. Cline's files are never written here.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/connection/agent_options.h"
#include "agent/connection/launch.h"
#include "base/json.h"
#include "platform/environment.h"
#include "store/handle.h"

namespace agent {

// A lookup over one environment; a variable set only to white space counts
// as unset for the callers, which test it with `is_blank`.
VarLookup lookup_in(const platform::EnvironmentMap& environment);

// How Cline is signed in, as a sentence; none when it is not.
std::optional<std::string> cline_sign_in(const ClinePaths& paths, const VarLookup& lookup);

// The providers of "providers", in the file's order, that are set up without
// a credential of their own (such as a local model server).
std::vector<ClineProviderEntry> configured_cline_providers(const std::optional<base::Json>& settings);

// The saved choice of Cline's option "provider" among an agent's saved choices.
std::optional<std::string> saved_provider_choice(const std::map<std::string, std::string>& prefs);
// The provider that a start of Cline picks for the saved choice; none when
// the start sets no provider (the user's shell or Cline itself decides).
std::optional<std::string> cline_current_provider(const LaunchEnvironment& surroundings,
                                                  const std::optional<std::string>& saved_choice);

// Adds Cline's option "provider" when the agent offers none, completes its
// choices with the providers set up in Cline's settings, and makes the one a
// start picks its current value.
void cline_provider(std::vector<AgentOption>& options, const std::optional<std::string>& saved_choice,
                    const LaunchEnvironment& surroundings);

// The pairs that a start of Cline outside a workspace (the model preload)
// adds to its environment, for the saved provider choice.
EnvPairs cline_start_environment(const store::StoreHandle& store, const LaunchEnvironment& surroundings);

}  // namespace agent
