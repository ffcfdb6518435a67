/*
 * Checks what the model picker shows, without drawing it: model_picker_frame takes the chat's
 * data, a highlight index and a set of callbacks, and returns plain values for groups, rows,
 * badges and the refresh button. The sample data gives two agents models and leaves three without.
 * The callbacks then put those three in different states: not set up, failed to load, and still
 * loading. The cases vary the search, the highlight and whether the chat has begun.
 */
#include "agent/panel/model_picker.h"

#include <gtest/gtest.h>

#include <memory>

namespace agent {
namespace {

AgentOption models(std::vector<OptionChoice> choices, std::string current) {
    return AgentOption{"model",
                       "Model",
                       OptionCategory::Model,
                       std::move(current),
                       OptionSelect{std::move(choices)},
                       OptionSource::Models};
}

// The id must be one that supported_agent knows, because the result is dereferenced without a
// check.
const SupportedAgent& row(std::string_view id) { return *supported_agent(id); }

// A chat with Codex: its live models, Claude's kept ones with a saved
// choice, and no kept models for the others.
ModelPickerData codex_chat(bool started) {
    ModelPickerData data;
    data.chat_agent = &row("codex");
    data.chat_started = started;
    data.agents = {
        {&row("codex"),
         {models({{"gpt-5", "GPT-5", "The big one"}, {"gpt-5-mini", "GPT-5 mini", std::nullopt}}, "gpt-5")}},
        {&row("claude"), {models({{"opus", "Opus", std::nullopt}, {"sonnet", "Sonnet", std::nullopt}}, "sonnet")}},
        {&row("gemini"), {}},
        {&row("antigravity"), {}},
        {&row("cline"), {}},
    };
    return data;
}

// Only gemini has a set-up error, and only cline and antigravity have a load state. For other
// agents the callbacks return nothing, which stands for ready to use and no load under way.
PickerSurroundings surroundings(bool running = false) {
    return PickerSurroundings{
        .setup_error = [](const SupportedAgent& agent) -> std::optional<std::string> {
            if (agent.id == "gemini") return "Gemini CLI is not installed (no `gemini` on your PATH).";
            return std::nullopt;
        },
        .load_of = [](std::string_view id) -> std::optional<ModelLoad> {
            if (id == "cline") return ModelLoading{};
            if (id == "antigravity")
                return ModelLoadFailed{std::make_shared<const std::string>("agy did not answer in 90 seconds.")};
            return std::nullopt;
        },
        .preload_running = running,
    };
}

TEST(ModelPicker, groups_show_badges_names_models_and_load_rows) {
    const ModelPickerFrame frame = model_picker_frame(codex_chat(true), 1, surroundings());
    ASSERT_EQ(frame.groups.size(), 5u);
    // Gemini reads "Not set up" although the chat has begun, so the set-up error wins over the
    // "New chat" badge the other agents get.
    std::vector<std::pair<std::string, std::string_view>> headers;
    for (const PickerGroupFrame& group : frame.groups) headers.emplace_back(group.name, picker_badge_text(group.badge));
    EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string_view>>{{"Codex", "This chat"},
                                                                              {"Claude", "New chat"},
                                                                              {"Gemini", "Not set up"},
                                                                              {"Antigravity", "New chat"},
                                                                              {"Cline", "New chat"}}));

    const auto& codex = frame.groups[0].rows;
    ASSERT_EQ(codex.size(), 2u);
    EXPECT_EQ(codex[0].id, "picker-codex-gpt-5");
    EXPECT_EQ(codex[0].title, "GPT-5");
    EXPECT_EQ(codex[0].description, "The big one");
    EXPECT_TRUE(codex[0].current);
    EXPECT_FALSE(codex[1].current);
    // The highlight index counts rows across the groups from 0, so index 1 is Codex's second
    // model. It is separate from the current mark, which stays on the chat's own model.
    EXPECT_TRUE(codex[1].highlighted);
    EXPECT_EQ(codex[1].row, (ModelRow{&row("codex"), ModelChoice{"model", "gpt-5-mini"}}));

    // Another agent's saved choice is not marked.
    for (const PickerRowFrame& claude : frame.groups[1].rows) EXPECT_FALSE(claude.current) << claude.id;

    struct Load {
        std::string id;
        std::string title;
        std::optional<std::string> description;
        bool loading;
    };
    const std::vector<Load> loads = {
        {"picker-load-gemini", "Set up: Gemini CLI is not installed (no `gemini` on your PATH).", std::nullopt, false},
        {"picker-load-antigravity", "Load its models", "agy did not answer in 90 seconds.", false},
        {"picker-load-cline", "Loading models…", std::nullopt, true},
    };
    // The first two groups have models, so the three load rows begin at group 2, one to a group. A
    // failed load keeps the offer to load as its title and puts the error in the description.
    for (std::size_t i = 0; i < loads.size(); ++i) {
        ASSERT_EQ(frame.groups[i + 2].rows.size(), 1u);
        const PickerRowFrame& load = frame.groups[i + 2].rows[0];
        EXPECT_EQ(load.id, loads[i].id);
        EXPECT_EQ(load.title, loads[i].title);
        EXPECT_EQ(load.description, loads[i].description);
        EXPECT_EQ(load.loading, loads[i].loading);
        EXPECT_FALSE(load.row.model) << "a load row switches to the agent";
    }
    // Load rows count as rows too: 2 for Codex, 2 for Claude and 1 for each of the other three
    // make 7.
    EXPECT_EQ(frame.row_count, 7u);
}

TEST(ModelPicker, a_chat_not_begun_has_no_new_chat_badges) {
    PickerSurroundings plain = surroundings();
    // An empty callback is allowed and means that no load is known, so Cline's row changes from
    // "Loading models…" to the plain offer to load.
    plain.load_of = {};
    const ModelPickerFrame frame = model_picker_frame(codex_chat(false), 0, plain);
    EXPECT_EQ(frame.groups[1].badge, PickerBadge::None);
    // The set-up badge does not depend on whether the chat has begun.
    EXPECT_EQ(frame.groups[2].badge, PickerBadge::NotSetUp);
    EXPECT_EQ(frame.groups[4].rows[0].title, "Load its models");
    EXPECT_FALSE(frame.groups[4].rows[0].description);
}

TEST(ModelPicker, the_highlight_stays_within_the_rows_and_no_match_says_so) {
    ModelPickerData three = codex_chat(true);
    three.search = "gpt";
    // The search leaves the two Codex models, so index 7 is brought back to the last row, 1. The
    // load rows of the other agents do not match and go as well.
    ModelPickerFrame frame = model_picker_frame(three, 7, surroundings());
    EXPECT_EQ(frame.row_count, 2u);
    EXPECT_EQ(frame.highlight, 1u);
    EXPECT_TRUE(frame.groups[0].rows[1].highlighted);
    EXPECT_FALSE(frame.empty_text);

    three.search = "  NOTHING like it ";
    frame = model_picker_frame(three, 3, surroundings());
    EXPECT_TRUE(frame.groups.empty());
    EXPECT_EQ(frame.empty_text, "No models match.");
    // With no rows there is no last index to fall back to, so the highlight rests at 0 instead of
    // wrapping below it.
    EXPECT_EQ(frame.highlight, 0u);
}

TEST(ModelPicker, the_refresh_button_says_when_the_agents_are_being_asked) {
    EXPECT_EQ(model_picker_frame(codex_chat(true), 0, surroundings(false)).refresh_tooltip,
              "Refresh: ask the agents for their models again");
    const ModelPickerFrame running = model_picker_frame(codex_chat(true), 0, surroundings(true));
    EXPECT_TRUE(running.refreshing);
    EXPECT_EQ(running.refresh_tooltip, "Asking the agents for their models…");
    // The short name loses a closing "CLI" or "Code". "Codex" stays whole, as its "Code" is not a
    // word of its own.
    EXPECT_EQ(picker_agent_name("Gemini CLI"), "Gemini");
    EXPECT_EQ(picker_agent_name("Claude Code"), "Claude");
    EXPECT_EQ(picker_agent_name("Codex"), "Codex");
}

}  // namespace
}  // namespace agent
