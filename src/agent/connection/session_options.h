#pragma once

// Reading a session's options from the reply of "session/new" or
// "session/load" in either of the forms agents use (a "configOptions" list,
// or the older "models" and "modes" objects) into the one option record of
// the chat hub (agent/connection/agent_options.h), and the label of a value in force.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/agent_options.h"
#include "base/json.h"

namespace agent {

// Never fails: what does not read is left out.
std::vector<AgentOption> read_session_options(const base::Json& reply);

// A choice of a select option read leniently: the item must be an object
// whose "value" is a text; a name that is empty after trimming falls back to
// the value, a blank description is none, other keys are ignored.
std::optional<OptionChoice> read_choice(const base::Json& item);
// The same for every item of the array, the value read from `value_key`
// (the older lists name it "modelId" and "id"); items that do not read are
// skipped.
std::vector<OptionChoice> read_choices(const base::Json& items, std::string_view value_key);
std::vector<AgentOption> read_config_options(const base::Json& value);
std::optional<AgentOption> read_config_option(const base::Json& element);

// A toggle: "On" for "true", "Off" for anything else. A select option: the
// name of its first choice with the value in force, else the value itself.
std::string option_label(const AgentOption& option);

}  // namespace agent
