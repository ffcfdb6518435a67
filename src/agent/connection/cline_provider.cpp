/*
 * Works out which provider Cline starts with and shows it as a chat option. The saved preference,
 * Cline's settings file and the current environment go through the same helpers that build Cline's
 * start environment, so the option agrees with what a start would use.
 */
#include "agent/connection/cline_provider.h"

#include "agent/connection/agent_services.h"

namespace agent {

namespace {

constexpr std::string_view set_up_in_terminal = "Set up with `cline auth`, as in your terminal";

// The returned lookup refers to the map, so the map must outlive it.
VarLookup lookup_in(const platform::EnvironmentMap& map) {
    return [&map](std::string_view name) -> std::optional<std::string> {
        auto it = map.find(std::string(name));
        if (it == map.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace

std::optional<std::string> cline_provider_pref(const store::StoreHandle& store) {
    auto prefs = agent_preferences(store, "cline");
    auto found = prefs.find("provider");
    if (found == prefs.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> effective_cline_provider(const store::StoreHandle& store,
                                                    const LaunchEnvironment& surroundings) {
    // The saved choice is one input; the answer is whatever value the start environment carries,
    // or nothing when it sets no CLINE_PROVIDER.
    for (const auto& [name, value] : cline_launch_env(cline_provider_pref(store), surroundings))
        if (name == "CLINE_PROVIDER") return value;
    return std::nullopt;
}

std::vector<AgentOption> with_cline_provider(std::vector<AgentOption> options, const store::StoreHandle& store,
                                             const LaunchEnvironment& surroundings) {
    const std::optional<std::string> saved = cline_provider_pref(store);
    const platform::EnvironmentMap map = surroundings.current_env();
    const VarLookup lookup = lookup_in(map);
    const std::optional<base::Json> settings =
        read_json_file(cline_paths(surroundings.home_folder(), lookup).providers);

    // Points into the vector, so nothing may be appended to options while it is in use; the
    // fallback entry is pushed before its address is taken.
    AgentOption* provider = nullptr;
    for (AgentOption& option : options)
        if (option.id == "provider") provider = &option;
    if (!provider) {
        options.push_back(AgentOption{
            "provider", "Provider", OptionCategory::Other, saved.value_or("cline"),
            OptionSelect{{{"cline", "Cline", std::nullopt}, {"openai-codex", "ChatGPT subscription", std::nullopt}}},
            OptionSource::ConfigOption});
        provider = &options.back();
    }
    auto* select = std::get_if<OptionSelect>(&provider->kind);
    // An option of another kind has no choices to extend and is returned as it came.
    if (!select) return options;
    // With choices cline and openai-codex, configured ids cline and x add just x. A repeated x is
    // skipped too, since the check sees choices added earlier.
    for (const std::string& id : cline_configured_providers(settings)) {
        bool known = false;
        for (const OptionChoice& choice : select->choices)
            if (choice.value == id) known = true;
        if (!known) select->choices.push_back({id, cline_provider_name(id), std::string(set_up_in_terminal)});
    }
    for (const auto& [name, value] : cline_provider_env(settings, lookup, saved))
        if (name == "CLINE_PROVIDER") {
            provider->current = value;
            break;
        }
    return options;
}

}  // namespace agent
