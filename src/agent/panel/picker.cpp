/*
 * Narrows the agents by typed text and flattens the result into picker rows. Models take two
 * steps: search_models filters and keeps pointers into its argument, then model_rows copies the
 * option id and value out of them, so a finished row still borrows its agent but no longer the
 * options. Accounts take one step, from the agents and the saved profiles. Rows keep the order of
 * the input lists.
 */
#include "agent/panel/picker.h"

#include "agent/connection/unicode_text.h"
#include "base/text.h"

namespace agent {

namespace {

// Lowers the haystack alone, so the query must arrive in lower case: "Ab" as the query would never
// match.
bool holds(std::string_view haystack, std::string_view lowered_query) {
    return text::to_lower(haystack).find(lowered_query) != std::string::npos;
}

}  // namespace

std::vector<ModelMatch> search_models(const std::vector<AgentOptions>& agents, std::string_view search) {
    const std::string query = text::to_lower(base::trim_unicode_space(search));
    std::vector<ModelMatch> out;
    for (const AgentOptions& pair : agents) {
        const AgentOption* model = nullptr;
        for (const AgentOption& option : pair.options)
            if (option.category == OptionCategory::Model) {
                model = &option;
                break;
            }
        const bool matched =
            query.empty() || holds(pair.agent->name, query) || holds(pair.agent->maker, query);
        // With no model option there are no choices to test, so the agent's own name or maker
        // decides.
        if (!model) {
            if (matched) out.push_back({pair.agent, nullptr, {}});
            continue;
        }
        const auto* select = std::get_if<OptionSelect>(&model->kind);
        if (!select) continue;
        ModelMatch match{pair.agent, model, {}};
        for (const OptionChoice& choice : select->choices)
            if (matched || holds(choice.name, query) || (choice.description && holds(*choice.description, query)))
                match.choices.push_back(&choice);
        // An agent found by its name is still dropped when its model option has no choices.
        if (!match.choices.empty()) out.push_back(std::move(match));
    }
    return out;
}

std::vector<ModelRow> model_rows(const std::vector<ModelMatch>& matches) {
    std::vector<ModelRow> out;
    for (const ModelMatch& match : matches) {
        if (!match.option) {
            out.push_back({match.agent, std::nullopt});
            continue;
        }
        for (const OptionChoice* choice : match.choices)
            out.push_back({match.agent, ModelChoice{match.option->id, choice->value}});
    }
    return out;
}

std::vector<AccountRow> account_rows(const std::vector<const SupportedAgent*>& agents, const Profiles& profiles) {
    std::vector<AccountRow> out;
    for (const SupportedAgent* agent : agents) {
        Profile profile = profile_of(profiles, agent->id);
        if (profile.accounts.empty()) {
            out.push_back({agent, std::string(), std::nullopt});
            continue;
        }
        // The default comes before the saved accounts, so two accounts give three rows.
        out.push_back({agent, std::string(), std::string("Default")});
        for (const Account& account : profile.accounts) out.push_back({agent, account.id, account.name});
    }
    return out;
}

}  // namespace agent
