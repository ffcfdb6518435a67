#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/agent_options.h"
#include "agent/connection/profiles.h"
#include "agent/connection/supported_agents.h"
#include "agent/panel/picker_options.h"

// The rows of the chat panel's two pickers: agents with their models, found
// by a typed search, and agents with their saved accounts.
namespace agent {

// One agent that survives the search, with its model option (the first of
// the model category) and the choices of it that pass. Points into the
// searched list, which must outlive it.
struct ModelMatch {
    const SupportedAgent* agent = nullptr;
    const AgentOption* option = nullptr;
    std::vector<const OptionChoice*> choices;
};

struct ModelChoice {
    std::string option_id;
    std::string value;
    friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};
// One row: the agent alone, or the agent with one of its models.
struct ModelRow {
    const SupportedAgent* agent = nullptr;
    std::optional<ModelChoice> model;
    friend bool operator==(const ModelRow&, const ModelRow&) = default;
};

struct AccountRow {
    const SupportedAgent* agent = nullptr;
    // Empty for the agent's default account, else the account's id.
    std::string value;
    // "Default" or the account's name when the agent has saved accounts.
    std::optional<std::string> label;
    friend bool operator==(const AccountRow&, const AccountRow&) = default;
};

// Case and surrounding white space never matter. An agent whose name or
// maker holds the text keeps all its models; otherwise the models whose name
// or description hold it. An agent whose model option is a switch is never
// listed.
std::vector<ModelMatch> search_models(const std::vector<AgentOptions>& agents, std::string_view search);
std::vector<ModelRow> model_rows(const std::vector<ModelMatch>& matches);

// Per agent: "Default" and one row per saved account, or one unlabelled row.
std::vector<AccountRow> account_rows(const std::vector<const SupportedAgent*>& agents, const Profiles& profiles);

}  // namespace agent
