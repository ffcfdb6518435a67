/*
 * Checks the path of an agent's options: to JSON and back, through the user's remembered choices,
 * into requests to the agent, and into the settings, where they are cached with a time and a
 * source. Two sample options, a select and a toggle, serve all the tests, and a copy with a
 * changed source stands in where another origin is needed. Only the cache test opens a store; the
 * others work on plain values.
 */
#include "agent/connection/agent_options.h"

#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "store/settings.h"

namespace agent {
namespace {

using base::Json;

// One choice has no description and the other has one, so both the null and the text form are
// written and read.
AgentOption model_option() {
    return AgentOption{"model",
                       "Model",
                       OptionCategory::Model,
                       "fast",
                       OptionSelect{{{"fast", "Fast", std::nullopt}, {"deep", "Deep", "Thinks longer"}}},
                       OptionSource::Models};
}

// A toggle keeps its value as the text "false" or "true", just as a select keeps its choice; only
// the request built from it carries a real boolean.
AgentOption toggle_option() {
    return AgentOption{"web", "Web search", OptionCategory::Other, "false", OptionToggle{}, OptionSource::ConfigOption};
}

// Comparing the text pins the order of the keys, the explicit null and the two shapes of "kind":
// an object with the list for a select, a bare word for a toggle.
TEST(AgentOptions, json_form_round_trips_exactly) {
    const std::string text = base::to_json_text(options_to_json({model_option(), toggle_option()}));
    EXPECT_EQ(
        text,
        R"([{"id":"model","name":"Model","category":"model","current":"fast","kind":{"Select":[{"value":"fast","name":"Fast","description":null},{"value":"deep","name":"Deep","description":"Thinks longer"}]},"source":"models"},)"
        R"({"id":"web","name":"Web search","category":"other","current":"false","kind":"Toggle","source":"config_option"}])");
    auto back = read_options(text);
    ASSERT_TRUE(back) << back.error().with_causes();
    EXPECT_EQ(*back, (std::vector<AgentOption>{model_option(), toggle_option()}));
}

TEST(AgentOptions, reading_accepts_the_allowed_forms_and_refuses_the_rest) {
    struct Row {
        const char* text;
        bool reads;
    };
    // Options may be objects or arrays by position. An array may leave out the sixth value, the
    // source, but not the fifth; an object may carry an unknown key such as "x". A repeated key, a
    // missing id, a wrong letter case, a choice of two values instead of three or an outer object
    // makes the whole reading fail.
    const Row rows[] = {
        {R"([{"current":"false","kind":{"Toggle":null},"id":"web","name":"Web search","category":{"other":null},"x":1}])",
         true},
        {R"([["web","Web search","other","false","Toggle"]])", true},
        {R"([["web","Web search","other","false","Toggle","config_option"]])", true},
        {R"([{"id":"m","name":"M","category":"model","current":"a","kind":{"Select":[["a","A",null]]}}])", true},
        {R"([["web","Web search","other","false"]])", false},
        {R"([{"id":"web","name":"W","category":"other","current":"false","kind":"Select"}])", false},
        {R"([{"id":"web","name":"W","category":"other","current":"false","kind":"toggle"}])", false},
        {R"([{"id":"web","name":"W","category":"Model","current":"false","kind":"Toggle"}])", false},
        {R"([{"id":"web","name":"W","category":0,"current":"false","kind":"Toggle"}])", false},
        {R"([{"id":"web","name":"W","category":"other","current":"false","kind":"Toggle","source":"other"}])", false},
        {R"([{"id":"web","id":"x","name":"W","category":"other","current":"false","kind":"Toggle"}])", false},
        {R"([{"name":"W","category":"other","current":"false","kind":"Toggle"}])", false},
        {R"([{"id":"m","name":"M","category":"model","current":"a","kind":{"Select":[["a","A"]]}}])", false},
        {R"({"id":"web"})", false},
    };
    for (const auto& row : rows) {
        auto read = read_options(row.text);
        EXPECT_EQ(static_cast<bool>(read), row.reads) << row.text;
        if (read && row.reads) {
            // The rows that read either name config_option or give no source, so this also proves
            // the default.
            EXPECT_EQ((*read)[0].source, OptionSource::ConfigOption);
        }
    }
}

TEST(AgentOptions, remembered_values_apply_only_when_valid_and_choices_become_requests) {
    // "deep" is one of the model's choices and is taken. "maybe" is neither "true" nor "false", so
    // the toggle stays as it was, and "other" names no option and is ignored.
    auto applied =
        apply_chosen_options({model_option(), toggle_option()}, {{"model", "deep"}, {"web", "maybe"}, {"other", "x"}});
    EXPECT_EQ(applied[0].current, "deep");
    EXPECT_EQ(applied[1].current, "false");
    EXPECT_EQ(apply_chosen_options({toggle_option()}, {{"web", "true"}})[0].current, "true");
    EXPECT_EQ(apply_chosen_options({model_option()}, {{"model", "gone"}})[0].current, "fast");

    // The source picks the method and the key of the value, not the category: the copy below is
    // still of category Model, yet with the source Modes it sends "modeId".
    auto model = set_session_option(model_option(), "s1", "deep");
    EXPECT_EQ(model.method, "session/set_model");
    EXPECT_EQ(base::to_json_text(model.params), R"({"sessionId":"s1","modelId":"deep"})");
    AgentOption mode = model_option();
    mode.source = OptionSource::Modes;
    EXPECT_EQ(base::to_json_text(set_session_option(mode, "s1", "ask").params), R"({"sessionId":"s1","modeId":"ask"})");
    auto toggle = set_session_option(toggle_option(), "s1", "true");
    EXPECT_EQ(toggle.method, "session/set_config_option");
    EXPECT_EQ(base::to_json_text(toggle.params),
              R"({"sessionId":"s1","configId":"web","type":"boolean","value":true})");
    // A select sent as a config option carries its value as text and has no "type"; the toggle
    // above has "type":"boolean" and a bare true.
    AgentOption select = model_option();
    select.source = OptionSource::ConfigOption;
    EXPECT_EQ(base::to_json_text(set_session_option(select, "s1", "deep").params),
              R"({"sessionId":"s1","configId":"model","value":"deep"})");
}

TEST(AgentOptions, the_settings_cache_is_kept_and_judged_stale) {
    test_support::StoreFixture f;
    // Nothing saved yet: an empty list, and stale even at time 1000, so a first fetch is due.
    EXPECT_TRUE(load_agent_options(f.store(), "codex").empty());
    EXPECT_TRUE(agent_options_stale(f.store(), "codex", std::nullopt, 1000));

    const std::int64_t now = 1'700'000'000'000;
    save_agent_options(f.store(), "codex", {model_option()}, std::string("@pkg/codex-acp"), now);
    EXPECT_EQ(load_agent_options(f.store(), "codex"), std::vector<AgentOption>{model_option()});
    EXPECT_EQ(store::get_setting(f.store(), "agent.codex.options_at"), "1700000000000");
    EXPECT_EQ(store::get_setting(f.store(), "agent.codex.options_from"), "\"@pkg/codex-acp\"");
    // The limit itself still counts as fresh; one millisecond more makes the list stale.
    EXPECT_FALSE(
        agent_options_stale(f.store(), "codex", std::string("@pkg/codex-acp"), now + agent_options_lifetime_ms));
    EXPECT_TRUE(
        agent_options_stale(f.store(), "codex", std::string("@pkg/codex-acp"), now + agent_options_lifetime_ms + 1));
    // No time has passed here, so the source alone decides: another package, or none where one was
    // saved, makes the list stale.
    EXPECT_TRUE(agent_options_stale(f.store(), "codex", std::string("@pkg/other"), now));
    EXPECT_TRUE(agent_options_stale(f.store(), "codex", std::nullopt, now));

    // An empty list is a real answer and stays fresh. The absent source is written as null and
    // matches an absent one later.
    save_agent_options(f.store(), "claude", {}, std::nullopt, now);
    EXPECT_EQ(store::get_setting(f.store(), "agent.claude.options_from"), "null");
    EXPECT_FALSE(agent_options_stale(f.store(), "claude", std::nullopt, now));

    // A wall clock before 1970 is kept as 0.
    save_agent_options(f.store(), "cline", {}, std::nullopt, -5);
    EXPECT_EQ(store::get_setting(f.store(), "agent.cline.options_at"), "0");

    // Stored JSON of the wrong shape reads as no options instead of an error.
    ASSERT_TRUE(store::set_setting(f.store(), "agent.gemini.options", Json("not a list")));
    EXPECT_TRUE(load_agent_options(f.store(), "gemini").empty());
}

}  // namespace
}  // namespace agent
