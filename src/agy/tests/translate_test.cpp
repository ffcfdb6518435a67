/*
 * Feeds single agy events to the translator and compares the updates or the outcome that come
 * back. Two helpers unwrap the two kinds of translation, so each test states which kind it
 * expects. Tests that follow a step through several events keep one translator, since the
 * announced steps and the last failure live in it; the table tests make a new one for each case.
 * The rest check titles and kinds directly.
 */
#include <gtest/gtest.h>

#include "agy/translate.h"

namespace agy {
namespace {

using base::Json;

Json parse(std::string_view text) { return base::parse_json(text).value(); }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a wrong kind
// it hands back an empty list, so the test goes on and does not read a missing alternative.
UpdateList updates(TurnTranslator& translator, std::string_view event) {
    Translation translation = translate_agy_event(translator, parse(event));
    EXPECT_TRUE(std::holds_alternative<UpdateList>(translation)) << event;
    auto* list = std::get_if<UpdateList>(&translation);
    return list ? *list : UpdateList{};
}

TurnOutcome outcome(TurnTranslator& translator, std::string_view event) {
    Translation translation = translate_agy_event(translator, parse(event));
    EXPECT_TRUE(std::holds_alternative<TurnOutcome>(translation)) << event;
    auto* done = std::get_if<TurnOutcome>(&translation);
    return done ? *done : TurnOutcome{};
}

// Serialises the whole list, so a comparison covers every member and also the order in which they
// were added.
std::string texts(const UpdateList& list) { return base::to_json_text(Json(list)); }

TEST(AgyTranslation, deltas_become_chunks_and_other_events_nothing) {
    struct Case {
        const char* event;
        const char* expected;
    };
    // The thought comes before the message when one event has both, and an empty delta gives no
    // chunk. An unknown step type gives nothing even with a text_delta. Event names are matched
    // exactly, so "Result" is not a result, and members of a wrong type or an event that is not an
    // object are ignored.
    const Case cases[] = {
        {R"({"event":"step_update","step_update":{"step_type":"agent_response","thinking_delta":"a","text_delta":"b"}})",
         R"([{"sessionId":"s","update":{"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"a"}}},)"
         R"({"sessionId":"s","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"b"}}}])"},
        {R"({"event":"step_update","step_update":{"step_type":"agent_response","thinking_delta":"","text_delta":"b"}})",
         R"([{"sessionId":"s","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"b"}}}])"},
        {R"({"event":"step_update","step_update":{"step_type":"agent_response","thinking_delta":"","text_delta":""}})",
         "[]"},
        {R"({"event":"step_update","step_update":{"step_type":"planning","text_delta":"x"}})", "[]"},
        {R"({"event":"step_update","step_update":{"step_type":7}})", "[]"},
        {R"({"event":"step_update"})", "[]"},
        {R"({"event":"init","conversation_id":"c"})", "[]"},
        {R"({"event":"Result"})", "[]"},
        {R"({"event":3})", "[]"},
        {R"([1,2])", "[]"},
    };
    for (const auto& c : cases) {
        TurnTranslator translator{.session_id = "s", .cwd = "/w"};
        EXPECT_EQ(texts(updates(translator, c.event)), c.expected) << c.event;
    }
}

TEST(AgyTranslation, a_tool_step_is_announced_once_and_updated_when_it_ends) {
    TurnTranslator translator{.session_id = "s", .cwd = "/w"};
    // The title takes the command since no parameter names a path: "Cwd" is not one of the known
    // path names, so locations stays empty too. The event has no state, which counts as in
    // progress.
    EXPECT_EQ(texts(updates(translator, R"({"event":"step_update","step_update":{"step_type":"tool","step_index":12,
        "tool_info":{"name":"run_command","parameters":{"CommandLine":"make test","Cwd":"/w"}}}})")),
              R"([{"sessionId":"s","update":{"sessionUpdate":"tool_call","toolCallId":"step-12",)"
              R"("title":"Run command `make test`","kind":"execute","status":"in_progress",)"
              R"("rawInput":{"CommandLine":"make test","Cwd":"/w"},"locations":[]}}])");
    // Progress of an announced step is not forwarded.
    EXPECT_EQ(texts(updates(translator, R"({"event":"step_update","step_update":{"step_type":"tool","step_index":12,
        "state":"RUNNING"}})")),
              "[]");
    // The closing update repeats only the id, so it does not matter that this event lacks the name
    // and the parameters.
    EXPECT_EQ(texts(updates(translator, R"({"event":"step_update","step_update":{"step_type":"tool","step_index":12,
        "state":"DONE","tool_info":{"output":"ok"}}})")),
              R"([{"sessionId":"s","update":{"sessionUpdate":"tool_call_update","toolCallId":"step-12",)"
              R"("status":"completed","content":[{"type":"content","content":{"type":"text","text":"ok"}}]}}])");
    EXPECT_FALSE(translator.failed_tool);

    // New and failed at once: both updates, and the failure is remembered for the outcome.
    auto failed = updates(translator, R"({"event":"step_update","step_update":{"step_type":"tool","step_index":4,
        "tool_name":"write_to_file","tool_info":{"parameters":{"path":3,"file":"/w/src/x.rs"},
        "error":{"message":"denied"}},"state":"ERROR"}})");
    // The first update announces the step and the second closes it, so the client knows the id
    // before it sees the failure.
    ASSERT_EQ(failed.size(), 2u);
    // "path" holds a number and is passed over, so "file" gives the path. The title shows it
    // relative to /w, while the location below keeps the full path.
    EXPECT_EQ(failed[0]["update"]["title"], "Write to file src/x.rs");
    EXPECT_EQ(failed[0]["update"]["locations"], parse(R"([{"path":"/w/src/x.rs"}])"));
    EXPECT_EQ(failed[0]["update"]["status"], "in_progress");
    EXPECT_EQ(failed[1]["update"]["status"], "failed");
    EXPECT_EQ(failed[1]["update"]["content"][0]["content"]["text"], "denied");

    // The result event says nothing about the tool; the id and title come from the failure the
    // translator remembered.
    TurnOutcome done = outcome(translator, R"({"event":"result","result":{"status":"ERROR"}})");
    EXPECT_EQ(done.failed_tool, (FailedTool{.id = "step-4", .title = "Write to file src/x.rs"}));
    // The status is ERROR but no error text was sent, so the standard one is used.
    EXPECT_EQ(done.error, "agy reported an error");
    EXPECT_FALSE(translator.failed_tool) << "the outcome took it";
}

TEST(AgyTranslation, tool_steps_with_missing_members_fall_back) {
    TurnTranslator translator{.session_id = "s", .cwd = "/w"};
    // With no index, name, info or parameters the step is number 0, is called "tool" and has null
    // as its input. It is DONE without output, so it still gets a closing update, with empty
    // content.
    auto first = updates(translator, R"({"event":"step_update","step_update":{"step_type":"tool","state":"DONE"}})");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]["update"]["toolCallId"], "step-0");
    EXPECT_EQ(first[0]["update"]["title"], "Tool");
    EXPECT_EQ(first[0]["update"]["kind"], "other");
    EXPECT_TRUE(first[0]["update"]["rawInput"].is_null());
    EXPECT_EQ(first[1]["update"]["content"], Json::array());
    // Indexes that are not unsigned integers are step 0, already announced.
    auto second = updates(
        translator, R"({"event":"step_update","step_update":{"step_type":"tool","step_index":-2,"tool_name":5}})");
    // Minus two is not unsigned and falls back to step 0, which was announced above; without a
    // state nothing is left to report.
    EXPECT_TRUE(second.empty());
    auto third = updates(translator,
                         R"({"event":"step_update","step_update":{"step_type":"tool","step_index":1.0,"tool_name":5,
                             "tool_info":{"name":"view_file"}}})");
    // 1.0 is a floating-point number in JSON terms, so it falls back to 0 just the same.
    EXPECT_TRUE(third.empty());
}

TEST(AgyTranslation, results_give_denied_actions_and_errors) {
    struct Case {
        const char* result;
        std::vector<std::string> denied;
        std::optional<std::string> error;
    };
    // In the first case the 7 is skipped, and so is the entry whose display_name is 3: its action
    // "b" is not used in its place. An empty error text is kept as it is. Lowercase "error" is not
    // the error status, so the text "x" is ignored. A denied_actions that is no array and a result
    // that is no object give an empty outcome.
    const Case cases[] = {
        {R"({"denied_actions":[{"action":"a"},7,{"display_name":3,"action":"b"},{"display_name":"c","action":"d"}]})",
         {"a", "c"},
         std::nullopt},
        {R"({"status":"ERROR","error":""})", {}, ""},
        {R"({"status":"error","error":"x"})", {}, std::nullopt},
        {R"({"denied_actions":{"action":"a"}})", {}, std::nullopt},
        {R"(7)", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        TurnTranslator translator{.session_id = "s", .cwd = "/w"};
        // Doubled braces are literal ones for fmt, and the single pair takes the result.
        TurnOutcome done = outcome(translator, fmt::format(R"({{"event":"result","result":{}}})", c.result));
        EXPECT_EQ(done.denied_actions, c.denied) << c.result;
        EXPECT_EQ(done.error, c.error) << c.result;
    }
}

TEST(AgyTranslation, tool_titles_name_paths_and_commands) {
    struct Case {
        const char* name;
        const char* parameters;
        const char* title;
        std::optional<std::string> path;
    };
    const std::string long_command(100, 'x');
    const std::string cut = std::string(80, 'x');
    // The folder itself has an empty relative path, hence the space at the end of "List dir ".
    // "/wide" shares letters with "/w" but is not inside it, and "/w/../x" leaves it, so both are
    // shown in full; "..x" is an ordinary folder name. "Absolute_Path" is not recognised because
    // underscores are not removed. A path wins over a query even when the query comes first.
    const Case cases[] = {
        {"list_dir", R"({"DirectoryPath":"/w"})", "List dir ", "/w"},
        {"view_file", R"({"AbsolutePath":"/w/a/b.txt"})", "View file a/b.txt", "/w/a/b.txt"},
        {"view_file", R"({"AbsolutePath":"/other/b.txt"})", "View file /other/b.txt", "/other/b.txt"},
        {"view_file", R"({"AbsolutePath":"/wide/b.txt"})", "View file /wide/b.txt", "/wide/b.txt"},
        {"view_file", R"({"AbsolutePath":"\\w\\c.txt"})", "View file c.txt", "\\w\\c.txt"},
        {"view_file", R"({"AbsolutePath":"/w/../x/c.txt"})", "View file /w/../x/c.txt", "/w/../x/c.txt"},
        {"view_file", R"({"AbsolutePath":"/w/./a//c.txt"})", "View file a/c.txt", "/w/./a//c.txt"},
        {"view_file", R"({"AbsolutePath":"/w/..x/c.txt"})", "View file ..x/c.txt", "/w/..x/c.txt"},
        {"view_file", R"({"Absolute_Path":"/w/b.txt"})", "View file", std::nullopt},
        {"grep_search", R"({"Query":"needle","path":"/w/src"})", "Grep search src", "/w/src"},
        {"grep_search", R"({"Query":"needle"})", "Grep search `needle`", std::nullopt},
        {"ünicode", R"({"x":1})", "ünicode", std::nullopt},
        {"", R"([])", "", std::nullopt},
    };
    for (const auto& c : cases) {
        ToolTitle title = tool_title(c.name, base::parse_json(c.parameters).value(), "/w");
        EXPECT_EQ(title, (ToolTitle{.title = c.title, .path = c.path})) << c.parameters;
    }
    // The command has 100 characters and the title keeps the first 80.
    EXPECT_EQ(tool_title("run", Json{{"CommandLine", long_command}}, "/w").title, "Run `" + cut + "`");
    // Characters, not bytes, are counted.
    std::string wide;
    for (int i = 0; i < 90; ++i) wide += "é";
    // Each of these characters takes two bytes in UTF-8, so 80 characters are 160 bytes. Counting
    // bytes would stop after 40.
    EXPECT_EQ(tool_title("run", Json{{"command", wide}}, "/w").title, "Run `" + wide.substr(0, 160) + "`");
}

TEST(AgyTranslation, tool_kinds_follow_the_order_of_the_groups) {
    // Several names fit two groups and the earlier one wins: "read_url_content" also contains
    // "url", "find_and_run" also contains "run", and "remove_dir" contains "move". "Read" fits
    // none because case counts.
    const std::pair<const char*, const char*> cases[] = {
        {"read_url_content", "read"},     {"browser_get_dom", "read"}, {"find_and_run", "search"},
        {"replace_file_content", "edit"}, {"remove_dir", "delete"},    {"rename", "move"},
        {"run_command", "execute"},       {"web_fetch", "fetch"},      {"Read", "other"},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(tool_kind(name), kind) << name;
    const std::string_view empty_word[] = {""};
    // An empty word is found at position 0 of any name, so one in a group would claim every tool
    // that reaches it.
    EXPECT_TRUE(contains_any(empty_word, "anything"));
}

}  // namespace
}  // namespace agy
