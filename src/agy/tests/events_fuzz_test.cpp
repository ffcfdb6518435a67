// A bounded mutation test of what the adapter reads from outside: agy's
// events through the translator, and the client's prompt blocks and
// permission answers. For any input no exception escapes, every update is a
// notification of the turn's session, and a turn translated line by line
// keeps announcing each step only once.
//
// QM_AGY_FUZZ_ITERATIONS and QM_AGY_FUZZ_SECONDS widen the run by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agy/prompt.h"
#include "agy/translate.h"
#include "base/json.h"
#include "test_support/mutations.h"

namespace agy {
namespace {

// Seeds for the mutations. Five are agy events, among them a failed tool step and one whose
// step_index is the largest unsigned 64-bit number. The last two are an array of prompt blocks and
// a permission answer, yet every seed goes through the same checks, so each reader also meets
// shapes meant for another.
const char* const samples[] = {
    R"({"event":"init","conversation_id":"c1"})",
    R"({"event":"step_update","step_update":{"step_type":"agent_response","thinking_delta":"t","text_delta":"x"}})",
    R"({"event":"step_update","step_update":{"step_type":"tool","step_index":3,"tool_name":"view_file",)"
    R"("tool_info":{"name":"view_file","parameters":{"AbsolutePath":"/w/a.rs","CommandLine":"ls"},"output":"o",)"
    R"("error":{"message":"m"}},"state":"ERROR"}})",
    R"({"event":"step_update","step_update":{"step_type":"tool","step_index":18446744073709551615,"state":"DONE"}})",
    R"({"event":"result","result":{"status":"ERROR","error":"e","denied_actions":[{"display_name":"d"},{"action":"a"}]}})",
    R"([{"type":"text","text":"a"},{"type":"resource_link","uri":"file:///C:/a%20b"},)"
    R"({"type":"resource","resource":{"uri":"file:///x","text":"t"}}])",
    R"({"jsonrpc":"2.0","id":1,"result":{"outcome":{"outcome":"selected","optionId":"allow"}}})",
};

const char* const tokens[] = {"{",
                              "}",
                              "[",
                              "]",
                              ",",
                              ":",
                              "\"",
                              "null",
                              "true",
                              "0",
                              "-1",
                              "1.5",
                              "\"DONE\"",
                              "\"ERROR\"",
                              "\"tool\"",
                              "\"result\"",
                              "\"step_update\"",
                              "\"%zz\"",
                              "\"\\u00e9\"",
                              "{}"};
// Member names that the translator and the prompt code look up. A mutation that puts one of these
// in place reaches deeper branches than a random name would.
const char* const keys[] = {"event",  "step_update", "step_type",      "step_index",   "tool_name", "tool_info",
                            "name",   "parameters",  "output",         "error",        "message",   "state",
                            "result", "status",      "denied_actions", "display_name", "action",    "type",
                            "text",   "uri",         "resource",       "outcome",      "optionId",  "path"};

// Runs one parsed value through the readers. It returns void because the ASSERT macros leave the
// function with a plain return; the caller learns of a failure through HasFatalFailure().
void check(const base::Json& value, const std::string& origin) {
    try {
        TurnTranslator translator{.session_id = "s", .cwd = "/w"};
        // Both rounds use the same translator, so the second one finds in seen_steps whatever step
        // the first one announced.
        for (int round = 0; round < 2; ++round) {
            Translation translation = translate_agy_event(translator, value);
            if (auto* updates = std::get_if<UpdateList>(&translation)) {
                for (const auto& params : *updates) {
                    // Exactly two members, so nothing besides sessionId and update may slip into a
                    // notification.
                    ASSERT_EQ(params.size(), 2u) << origin;
                    ASSERT_EQ(params.at("sessionId"), "s") << origin;
                    ASSERT_TRUE(params.at("update").at("sessionUpdate").is_string()) << origin;
                    // The same step seen again is never announced twice.
                    if (round == 1) {
                        // In round 1 a finished step may still give a tool_call_update, and an
                        // unfinished one gives an empty list.
                        ASSERT_NE(params.at("update").at("sessionUpdate"), "tool_call") << origin;
                    }
                }
            }
        }
        // The value is mostly not an array of blocks here; the result must still be iterable, and
        // each item in it must carry a string text. A missing text makes at() throw, which the
        // handler below reports as a failure.
        base::Json items = prompt_items(value);
        for (const auto& item : items) ASSERT_TRUE(item.at("text").is_string()) << origin;
        (void)permission_params("s", TurnOutcome{.denied_actions = {base::to_json_text(value)},
                                                 .error = std::nullopt,
                                                 .failed_tool = std::nullopt});
        // Reached only when the whole document is a JSON string, as the function takes no other
        // type.
        if (value.is_string()) (void)file_uri_to_path(value.get<std::string>());
    } catch (const std::exception& e) {
        FAIL() << "exception escaped: " << e.what() << "\ninput: " << origin;
    }
}

TEST(AgyEventsFuzz, mutated_events_and_prompts_never_escape_as_exceptions) {
    const auto budget = qm_test::fuzz_budget("AGY", 20000, 3);
    qm_test::Mutator mutator(0xa61, tokens, keys);
    std::vector<std::string> texts(std::begin(samples), std::end(samples));
    const long done = qm_test::run_json_mutations(
        budget, mutator, texts,
        [&](const std::string& text) {
            // Mutated text that is no longer JSON is skipped, since the readers take parsed
            // values.
            auto value = base::parse_json(text);
            if (value) check(*value, text);
        },
        [&] { return HasFatalFailure(); });
    // Without this a run that did no iterations would pass.
    EXPECT_GT(done, 0);
}

}  // namespace
}  // namespace agy
