#pragma once

// Reading a session's options from the reply of "session/new" or
// "session/load" in either of the forms agents use (a "configOptions" list,
// or the older "models" and "modes" objects) into the one option record of
// the chat hub (agent/hub/agent_options.h), and the label of a value in force.

#include <optional>
#include <string>
#include <vector>

#include "agent/hub/agent_options.h"
#include "base/json.h"

namespace agent {

// Never fails: what does not read is left out.
std::vector<AgentOption> read_session_options(const base::Json& reply);
std::vector<AgentOption> read_config_options(const base::Json& value);
std::optional<AgentOption> read_config_option(const base::Json& element);

// A toggle: "On" for "true", "Off" for anything else. A select option: the
// name of its first choice with the value in force, else the value itself.
std::string option_label(const AgentOption& option);

}  // namespace agent
