/*
 * Checks the data behind the agent and model menus: which options each agent shows, which rows a
 * search leaves, and which accounts are listed. The options cases use a real store, where an
 * agent's kept options and the user's saved choices are written separately and joined on reading.
 * The search and account cases work on values built in memory.
 */
#include <gtest/gtest.h>

#include "agent/connection/agent_services.h"
#include "agent/panel/cline_provider.h"
#include "agent/panel/picker.h"
#include "agent/panel/picker_options.h"
#include "agent/panel/tests/panel_fixture.h"
#include "store/settings.h"

namespace {

using namespace agent;
using base::Json;

// The current value may be left empty for cases that only look at the choices.
AgentOption model_option(std::vector<OptionChoice> choices, std::string current = "") {
    return AgentOption{"model",
                       "Model",
                       OptionCategory::Model,
                       std::move(current),
                       OptionSelect{std::move(choices)},
                       OptionSource::ConfigOption};
}

TEST(OptionsByAgent, ChatAgentLiveOthersRememberedWithValidSavedValues) {
    panel_test::StoreFixture db;
    std::vector<AgentOption> codex = {
        model_option({{"gpt-a", "A", std::nullopt}, {"gpt-b", "B", std::nullopt}}, "gpt-a"),
        AgentOption{"fast", "Fast", OptionCategory::Other, "false", OptionToggle{}, OptionSource::ConfigOption}};
    // Codex and Gemini keep the same list, so their differing results below come from the saved
    // choices alone. Claude gets a saved choice but no kept options.
    save_agent_options(db.store(), "codex", codex, std::nullopt, 0);
    save_agent_options(db.store(), "gemini", codex, std::nullopt, 0);
    set_agent_preference(db.store(), "codex", "model", "gpt-b");
    set_agent_preference(db.store(), "codex", "fast", "TRUE");
    set_agent_preference(db.store(), "gemini", "model", "gone");
    set_agent_preference(db.store(), "claude", "model", "other");

    const SupportedAgent& claude = *supported_agent("claude");
    std::vector<AgentOption> live = {model_option({{"opus", "Opus", std::nullopt}}, "opus")};
    // The chat's own agent comes first with the options passed in, and the other agents follow.
    auto pairs = options_by_agent(*supported_agent("codex"), codex, db.store());
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[0].agent->id, "codex");
    EXPECT_EQ(pairs[0].options[0].current, "gpt-a");  // the chat's own, not the saved value
    EXPECT_EQ(pairs[1].agent->id, "claude");
    // A saved choice alone makes no option: without a kept list there is nothing to apply it to.
    EXPECT_TRUE(pairs[1].options.empty());
    EXPECT_EQ(pairs[2].agent->id, "gemini");
    EXPECT_EQ(pairs[2].options[0].current, "gpt-a");  // a saved value no longer offered

    // Now Codex is one of the others, so its kept list is used and the saved "gpt-b", which the
    // list offers, replaces "gpt-a".
    auto from_claude = options_by_agent(claude, live, db.store());
    EXPECT_EQ(from_claude[0].options, live);
    EXPECT_EQ(from_claude[1].agent->id, "codex");
    EXPECT_EQ(from_claude[1].options[0].current, "gpt-b");
    EXPECT_EQ(from_claude[1].options[1].current, "false");  // "TRUE" is no toggle value
}

TEST(ClineProvider, FromPreferenceAndStartEnvironment) {
    panel_test::StoreFixture db;
    LaunchEnvironment surroundings;
    // An empty environment and a home folder under the fixture's own keep the settings of the
    // machine running the test out of the result.
    surroundings.current_env = [] { return platform::EnvironmentMap{}; };
    surroundings.home_folder = [&] { return db.folder() / "home"; };
    EXPECT_EQ(cline_provider_pref(db.store()), std::nullopt);
    EXPECT_EQ(effective_cline_provider(db.store(), surroundings), std::nullopt);
    set_agent_preference(db.store(), "cline", "provider", "ollama");
    EXPECT_EQ(cline_provider_pref(db.store()), "ollama");
}

class Picker : public ::testing::Test {
protected:
    std::vector<AgentOptions> agents = {
        {supported_agent("claude"),
         {model_option({{"opus", "Opus", "The most capable"}, {"sonnet-x", "Sonnet", std::nullopt}})}},
        {supported_agent("codex"), {}},
        {supported_agent("gemini"),
         {AgentOption{"model", "Model", OptionCategory::Model, "true", OptionToggle{}, OptionSource::ConfigOption}}},
    };
    // Writes a row as "agent/model", or as the agent alone when the row carries no model, as for
    // an agent without options.
    std::vector<std::string> rows(std::string_view search) {
        std::vector<std::string> out;
        for (const ModelRow& row : model_rows(search_models(agents, search)))
            out.push_back(std::string(row.agent->id) + (row.model ? "/" + row.model->value : ""));
        return out;
    }
};

TEST_F(Picker, SearchByAgentMakerModelNameAndDescription) {
    EXPECT_EQ(rows(""), (std::vector<std::string>{"claude/opus", "claude/sonnet-x", "codex"}));
    // The search is trimmed and ignores case. A match on the agent's maker keeps all of that
    // agent's models, while a match on a model's name or description keeps just that model.
    EXPECT_EQ(rows("  ANTHRO "), (std::vector<std::string>{"claude/opus", "claude/sonnet-x"}));
    EXPECT_EQ(rows("capable"), (std::vector<std::string>{"claude/opus"}));
    EXPECT_EQ(rows("son"), (std::vector<std::string>{"claude/sonnet-x"}));
    EXPECT_EQ(rows("-x"), std::vector<std::string>{});  // values are not searched
    EXPECT_EQ(rows("openai"), (std::vector<std::string>{"codex"}));
    // Even its own name brings up no row for Gemini, because it has no models to choose from.
    EXPECT_EQ(rows("gemini"), std::vector<std::string>{});
}

TEST(AccountRows, DefaultAndSavedAccountsOrOneUnlabelledRow) {
    Profiles profiles;
    // Two saved accounts and the default make three rows for Claude. Codex has none saved and gets
    // one row without a label, as there is nothing to tell it apart from; that makes four.
    profiles.agents["claude"].accounts = {{"work", "Work", {}}, {"home", "Home", {}}};
    auto rows = account_rows({supported_agent("claude"), supported_agent("codex")}, profiles);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (AccountRow{supported_agent("claude"), "", "Default"}));
    EXPECT_EQ(rows[1], (AccountRow{supported_agent("claude"), "work", "Work"}));
    EXPECT_EQ(rows[2], (AccountRow{supported_agent("claude"), "home", "Home"}));
    EXPECT_EQ(rows[3], (AccountRow{supported_agent("codex"), "", std::nullopt}));
}

}  // namespace
