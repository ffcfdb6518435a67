/*
 * Checks how the reply to a new session is turned into one list of options, and how a change to an
 * option is turned back into a request. A reply may describe its options under `configOptions`,
 * `models` and `modes`; each option read remembers its source, which later decides the method and
 * parameters of the request. Elements that cannot be read are dropped one by one, so a bad one
 * does not cost the rest of the list.
 */
#include <gtest/gtest.h>

#include "agent/connection/session_options.h"

namespace agent {
namespace {

using base::Json;

std::vector<AgentOption> read(const char* reply) { return read_session_options(Json::parse(reply)); }

TEST(SessionOptions, both_forms_are_read_into_one_list) {
    auto both = read(R"({"configOptions":[{"id":"m","name":"Model","category":"model","type":"select",
        "currentValue":"a","options":[{"value":"a","name":"A"}]}],
        "models":{"availableModels":[{"modelId":"x"}],"currentModelId":"x"}})");
    // The config option already covers the model, so the `models` list adds no second one.
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].source, OptionSource::ConfigOption);

    auto modes = read(R"({"configOptions":[],"modes":{"availableModes":[{"id":"ask","name":" Ask "},{"id":"code"}],
        "currentModeId":"code"}})");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].id, "mode");
    EXPECT_EQ(modes[0].source, OptionSource::Modes);
    // The current mode "code" has no name, so its label falls back to its value.
    EXPECT_EQ(option_label(modes[0]), "code");
    // An option that came from `modes` is changed with its own method and `modeId`, not with the
    // `configId` used for config options.
    auto request = set_session_option(modes[0], "s1", "ask");
    EXPECT_EQ(request.method, "session/set_mode");
    EXPECT_EQ(base::to_json_text(request.params), R"({"sessionId":"s1","modeId":"ask"})");

    // Both options claim the model category, but only one may keep it. The one whose id is "model"
    // wins although it comes second, and the other becomes Other.
    auto two_models = read(R"({"configOptions":[
        {"id":"fast","name":"Fast","category":"model","currentValue":"a","options":[{"value":"a"}]},
        {"id":"model","name":"Model","category":"model","currentValue":"b","options":[{"value":"b"}]}]})");
    ASSERT_EQ(two_models.size(), 2u);
    EXPECT_EQ(two_models[0].category, OptionCategory::Other);
    EXPECT_EQ(two_models[1].category, OptionCategory::Model);
}

TEST(SessionOptions, an_answer_becomes_options_in_a_fixed_order) {
    auto answer = base::parse_json(R"({
        "configOptions": [
            {"id": "llm", "name": "LLM", "category": "model", "currentValue": "a",
             "options": [{"value": "a", "name": "A"}, {"group": "g", "name": "G", "options": [{"value": "b", "name": "B", "description": "bee"}]}, 5]},
            {"id": "model", "name": "Model", "category": "model", "currentValue": "x", "options": [{"value": "x", "name": "X"}]},
            {"id": "think", "name": "Thinking", "category": "thought_level", "type": "boolean", "currentValue": true},
            {"id": "broken", "name": "Broken", "type": "boolean", "currentValue": "yes"},
            {"name": "no id", "currentValue": "a", "options": []}
        ],
        "models": {"availableModels": [{"modelId": "m1", "name": "One"}], "currentModelId": "m1"},
        "modes": {"availableModes": [{"id": "ask", "name": "Ask"}, {"id": "code", "name": "Code"}], "currentModeId": "code"}
    })");
    ASSERT_TRUE(answer);
    auto options = read_session_options(*answer);
    // Five config options go in and three come out: "broken" is a boolean with a text value, and
    // the last has no id. `models` is skipped because a model option exists, and `modes` adds the
    // fourth at the end.
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[0].id, "llm");
    EXPECT_EQ(options[0].category, OptionCategory::Other);
    // Groups are flattened in place, so "b" from group "g" follows "a", and the stray 5 is passed
    // over.
    EXPECT_EQ(std::get<OptionSelect>(options[0].kind).choices,
              (std::vector<OptionChoice>{{"a", "A", std::nullopt}, {"b", "B", "bee"}}));
    EXPECT_EQ(options[1].category, OptionCategory::Model);
    // The current value is kept as text for toggles too, so JSON `true` is stored as "true".
    EXPECT_EQ(options[2].current, "true");
    EXPECT_EQ(options[2].category, OptionCategory::Effort);
    EXPECT_EQ(options[3].id, "mode");
    EXPECT_EQ(options[3].source, OptionSource::Modes);
    EXPECT_EQ(options[3].current, "code");

    // Without config options both older lists are used. A list with no modes gives no option, even
    // though a current mode is named.
    auto lists_only = read_session_options(*base::parse_json(
        R"({"models": {"availableModels": [{"modelId": "m1", "name": "One"}], "currentModelId": "m1"},
            "modes": {"availableModes": [], "currentModeId": "x"}})"));
    ASSERT_EQ(lists_only.size(), 1u);
    EXPECT_EQ(lists_only[0], (AgentOption{"model", "Model", OptionCategory::Model, "m1",
                                          OptionSelect{{{"m1", "One", std::nullopt}}}, OptionSource::Models}));
    EXPECT_TRUE(read_session_options(Json::object()).empty());
}

TEST(SessionOptions, elements_that_do_not_read_are_left_out) {
    auto list = read(R"({"configOptions":[
        {"id":"t1","name":"T1","type":"boolean","currentValue":"true"},
        {"id":"t2","name":"T2","type":"boolean","currentValue":true},
        {"id":"s1","name":"S1","type":"other","currentValue":"v","options":[{"value":"v"},{"options":[{"value":"w"}]},{"name":"no value"}]},
        {"id":"s2","currentValue":"q","options":[{"value":"q","name":"   "}]}]})");
    // "t1" is gone because a boolean option needs a JSON boolean, and the text "true" is not one.
    // "s1" stays: its unknown type is read as a select.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "t2");
    EXPECT_TRUE(list[0].is_toggle());
    EXPECT_EQ(list[0].current, "true");
    const auto& choices = std::get<OptionSelect>(list[1].kind).choices;
    // The group needs no name to give its choice "w", while the entry without a value is dropped.
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[1].value, "w");
    // A missing option name falls back to the id, and a blank choice name to the value.
    EXPECT_EQ(list[2].name, "s2");
    EXPECT_EQ(option_label(list[2]), "q");

    // The stored text "true" goes out as a JSON boolean together with a `type` member. The select
    // below sends plain text and no type.
    auto toggle = set_session_option(list[0], "s", "true");
    EXPECT_EQ(base::to_json_text(toggle.params), R"({"sessionId":"s","configId":"t2","type":"boolean","value":true})");
    auto select = set_session_option(list[1], "s", "w");
    EXPECT_EQ(base::to_json_text(select.params), R"({"sessionId":"s","configId":"s1","value":"w"})");
}

TEST(SessionOptions, choices_are_read_leniently) {
    auto named =
        read_choice(Json::parse(R"({"value": "m1", "name": "  Model one ", "description": " fast ", "x": 1})"));
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, (OptionChoice{"m1", "Model one", "fast"}));
    // Blank counts as absent after trimming: the name becomes the value, and the description
    // becomes none.
    EXPECT_EQ(*read_choice(Json::parse(R"({"value": "m2", "name": "   ", "description": "  "})")),
              (OptionChoice{"m2", "m2", std::nullopt}));
    EXPECT_FALSE(read_choice(Json::parse(R"({"name": "no value"})")));
    EXPECT_FALSE(read_choice(Json::parse(R"({"value": 3})")));
    EXPECT_FALSE(read_choice(Json::parse(R"("m3")")));

    // The second argument names the key that holds the value. With "modelId", both 7 and the
    // element that has only `value` are dropped, leaving "a" and "c".
    auto listed =
        read_choices(Json::parse(R"([{"modelId": "a"}, 7, {"value": "b"}, {"modelId": "c", "name": "C"}])"), "modelId");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "a");
    EXPECT_EQ(listed[1].name, "C");
    EXPECT_TRUE(read_choices(Json::object(), "id").empty());
}

TEST(SessionOptions, choices_apply_only_where_the_option_takes_them_and_labels) {
    auto list = read(R"({"configOptions":[
        {"id":"t","name":"T","type":"boolean","currentValue":false},
        {"id":"s","name":"S","currentValue":"a","options":[{"value":"a","name":"Alpha"},{"value":"b","name":"Beta"}]}]})");
    // A toggle does not take "yes", and "s" has no choice "false", so both choices are ignored and
    // the list comes back equal.
    auto unchanged = apply_chosen_options(list, {{"t", "yes"}, {"s", "false"}});
    EXPECT_EQ(unchanged, list);
    auto changed = apply_chosen_options(list, {{"t", "true"}, {"s", "b"}});
    EXPECT_EQ(option_label(changed[0]), "On");
    EXPECT_EQ(option_label(changed[1]), "Beta");
    // Only the exact text "true" is shown as On; any other spelling reads as Off.
    changed[0].current = "TRUE";
    EXPECT_EQ(option_label(changed[0]), "Off");
    // A current value that is not among the choices is shown as it stands.
    changed[1].current = "zeta";
    EXPECT_EQ(option_label(changed[1]), "zeta");
}

}  // namespace
}  // namespace agent
