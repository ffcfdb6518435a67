/*
 * Turns the providers file that Cline keeps into a sentence on how Cline is signed in and into the
 * choices of the session option "provider", and builds the environment pairs of a start. The
 * settings travel as optional JSON, so a file that gave none simply counts as holding no account
 * and no provider. The option's current value and the start's pairs both come from
 * cline_launch_env, which keeps what is shown in step with what a start sets.
 */
#include "agent/setup/cline.h"

#include <algorithm>
#include <array>

#include "agent/connection/agent_services.h"
#include "agent/connection/unicode_text.h"
#include "base/text.h"

namespace agent {

namespace {

// A variable that is present but blank counts as unset, so a CLINE_API_KEY of spaces reports no
// sign-in.
bool variable_set(const VarLookup& lookup, std::string_view name) {
    std::optional<std::string> value = lookup(name);
    return value && !base::is_blank(*value);
}

// Whether the settings of one of Cline's own accounts hold a credential.
bool account_signed_in(const std::optional<base::Json>& settings, std::string_view id) {
    if (!settings) return false;
    // Each step down is taken only if the one before found its object, so a partly filled file
    // ends in false instead of a null dereference.
    const base::Json* providers = base::json_object(*settings, "providers");
    const base::Json* entry = providers ? base::json_object(*providers, id) : nullptr;
    const base::Json* provider_settings = entry ? base::json_object(*entry, "settings") : nullptr;
    return provider_settings && provider_has_credentials(*provider_settings);
}

}  // namespace

VarLookup lookup_in(const platform::EnvironmentMap& environment) {
    // The lambda refers to the map and does not copy it, so the environment must outlive the
    // lookup.
    return [&environment](std::string_view name) -> std::optional<std::string> {
        auto it = environment.find(std::string(name));
        if (it == environment.end()) return std::nullopt;
        return it->second;
    };
}

std::optional<std::string> cline_sign_in(const ClinePaths& paths, const VarLookup& lookup) {
    // The first match wins. The variable is tested before the file is read, so it is the one
    // reported even when an account is signed in too.
    if (variable_set(lookup, "CLINE_API_KEY")) return "With CLINE_API_KEY.";
    const std::optional<base::Json> settings = read_json_file(paths.providers);
    if (settings && settings->is_object()) {
        if (std::optional<std::string> last = base::json_string(*settings, "lastUsedProvider")) {
            std::optional<ClineProviderEntry> entry = cline_provider_entry(settings, *last);
            // Only an entry without credentials is named here, and it goes before the accounts: a
            // last used "ollama" of that kind is reported even if "cline" holds a credential. An
            // entry with credentials falls through to the account tests.
            if (entry && !entry->has_credentials)
                return fmt::format("With {}, as in your terminal (`cline auth`).", *last);
        }
    }
    if (account_signed_in(settings, "cline")) return "With your Cline account.";
    if (account_signed_in(settings, "cline-pass")) return "With ClinePass.";
    if (account_signed_in(settings, "openai-codex")) return "With your ChatGPT subscription.";
    return std::nullopt;
}

std::vector<ClineProviderEntry> configured_cline_providers(const std::optional<base::Json>& settings) {
    std::vector<ClineProviderEntry> out;
    if (!settings) return out;
    const base::Json* providers = base::json_object(*settings, "providers");
    if (!providers) return out;
    for (const auto& [id, entry] : providers->items()) {
        std::optional<ClineProviderEntry> found = cline_provider_entry(settings, id);
        if (found && !found->has_credentials) out.push_back(std::move(*found));
    }
    return out;
}

std::optional<std::string> saved_provider_choice(const std::map<std::string, std::string>& prefs) {
    auto it = prefs.find("provider");
    if (it == prefs.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> cline_current_provider(const LaunchEnvironment& surroundings,
                                                  const std::optional<std::string>& saved_choice) {
    // The saved choice is not simply given back: the pairs of a start are built and searched, so a
    // start that sets no CLINE_PROVIDER gives none even with a choice saved.
    for (const auto& [name, value] : cline_launch_env(saved_choice, surroundings))
        if (name == "CLINE_PROVIDER") return value;
    return std::nullopt;
}

void cline_provider(std::vector<AgentOption>& options, const std::optional<std::string>& saved_choice,
                    const LaunchEnvironment& surroundings) {
    const platform::EnvironmentMap environment = surroundings.current_env();
    const ClinePaths paths = cline_paths(surroundings.home_folder(), lookup_in(environment));
    const std::optional<base::Json> settings = read_json_file(paths.providers);

    auto option = std::find_if(options.begin(), options.end(), [](const AgentOption& o) { return o.id == "provider"; });
    if (option == options.end()) {
        AgentOption added;
        added.id = "provider";
        added.name = "Provider";
        added.category = OptionCategory::Other;
        added.source = OptionSource::ConfigOption;
        // This value lasts only if the start names no provider; otherwise the final step replaces
        // it.
        added.current = saved_choice.value_or("cline");
        added.kind =
            OptionSelect{{{"cline", "Cline", std::nullopt}, {"openai-codex", "ChatGPT subscription", std::nullopt}}};
        options.push_back(std::move(added));
        // Adding an element may move the vector's storage, which invalidates the iterator from the
        // search, so it is taken again.
        option = options.end() - 1;
    }
    auto* select = std::get_if<OptionSelect>(&option->kind);
    // An option of another kind has no choices to complete and stays as the agent gave it, its
    // current value included.
    if (!select) return;

    std::vector<ClineProviderEntry> configured = configured_cline_providers(settings);
    std::optional<std::string> last;
    if (settings) last = base::json_string(*settings, "lastUsedProvider");
    // The last used provider comes first and the others follow by id: "vllm", "ollama" and
    // "lmstudio" with "ollama" last used become "ollama", "lmstudio", "vllm".
    std::stable_sort(configured.begin(), configured.end(),
                     [&](const ClineProviderEntry& a, const ClineProviderEntry& b) {
                         const bool a_last = last && a.id == *last, b_last = last && b.id == *last;
                         if (a_last != b_last) return a_last;
                         return a.id < b.id;
                     });
    for (const ClineProviderEntry& entry : configured) {
        // A choice already offered keeps its name and place, and no value is listed twice; new
        // ones go after it in the sorted order.
        const bool known = std::any_of(select->choices.begin(), select->choices.end(),
                                       [&](const OptionChoice& c) { return c.value == entry.id; });
        if (!known)
            select->choices.push_back(
                OptionChoice{entry.id, cline_provider_name(entry.id), "Set up with `cline auth`, as in your terminal"});
    }
    if (std::optional<std::string> current = cline_current_provider(surroundings, saved_choice))
        option->current = *current;
}

EnvPairs cline_start_environment(const store::StoreHandle& store, const LaunchEnvironment& surroundings) {
    return cline_launch_env(saved_provider_choice(agent_preferences(store, "cline")), surroundings);
}

}  // namespace agent
