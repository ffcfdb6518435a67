/*
 * Reads the choices of agent options from JSON, lists the options of every supported agent for the
 * picker, and finds the provider Cline is launched with. Items that do not fit are skipped, not
 * reported. What is saved comes from the store, while the chat's own options are handed in by the
 * caller.
 */
#include "agent/panel/options.h"

#include "agent/panel/cline_provider.h"

#include "agent/context/agent_services.h"
#include "agent/context/text.h"

namespace agent {

namespace {

// Text of nothing but white space counts as absent, which lets callers fall back.
std::optional<std::string> trimmed_text(const base::Json& object, std::string_view key) {
    auto value = base::json_string(object, key);
    if (!value) return std::nullopt;
    std::string_view trimmed = text::trim(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Only the value is required, and it is kept untrimmed. An item with the value "m1" and a blank
// name is shown as "m1", without a description. The value is moved last because the name may still
// need it.
std::optional<OptionChoice> read_choice_with(const base::Json& item, std::string_view value_key) {
    if (!item.is_object()) return std::nullopt;
    auto value = base::json_string(item, value_key);
    if (!value) return std::nullopt;
    OptionChoice choice;
    choice.name = trimmed_text(item, "name").value_or(*value);
    choice.description = trimmed_text(item, "description");
    choice.value = std::move(*value);
    return choice;
}

}  // namespace

std::optional<OptionChoice> read_choice(const base::Json& item) { return read_choice_with(item, "value"); }

std::vector<OptionChoice> read_choices(const base::Json& items, std::string_view value_key) {
    std::vector<OptionChoice> out;
    if (!items.is_array()) return out;
    for (const base::Json& item : items)
        if (auto choice = read_choice_with(item, value_key)) out.push_back(std::move(*choice));
    return out;
}

// The chat's agent comes first with the options passed in; the loop skips it by id, so it is not
// listed again from the store. The entries point at their agents, so `chat_agent` must outlive the
// result.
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

std::optional<std::string> cline_provider_pref(const store::StoreHandle& store) {
    auto prefs = agent_preferences(store, "cline");
    auto found = prefs.find("provider");
    if (found == prefs.end()) return std::nullopt;
    return found->second;
}

// Asks for the environment a launch would get and looks the variable up there, so the answer
// follows the launch's own rules for joining the saved choice with the surroundings. None when the
// launch sets no such variable.
std::optional<std::string> effective_cline_provider(const store::StoreHandle& store,
                                                    const LaunchEnvironment& surroundings) {
    for (const auto& [name, value] : cline_launch_env(cline_provider_pref(store), surroundings))
        if (name == "CLINE_PROVIDER") return value;
    return std::nullopt;
}

std::optional<std::string> effective_cline_provider(const store::StoreHandle& store) {
    return effective_cline_provider(store, default_launch_environment());
}

}  // namespace agent
