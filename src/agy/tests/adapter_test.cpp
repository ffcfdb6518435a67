/*
 * Drives the adapter over its standard streams and checks both sides of it: the JSON lines it
 * gives the client, and what a fake agy was started with and read. A test scripts its `FakeAgy`
 * first where it needs a scenario, then starts an `AdapterRun` on it, exchanges lines, and
 * compares answers, updates and the fake's log. Client ids are chosen by the test, while the
 * adapter numbers its own questions, so a line with a "method" is never taken for an answer. The
 * fake is declared before the run and therefore outlives it, since the run's destructor kills the
 * adapter first. The error output is compared only after `finish()`, which joins the thread that
 * collects it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "adapter_run.h"
#include "fake_agy.h"

namespace agy {
namespace {

using base::Json;
using test_support::AdapterRun;
using test_support::FakeAgy;

// Unwraps the result without checking it, so it is meant for JSON the tests wrote themselves;
// lines from the adapter are parsed and checked in `AdapterRun::next`.
Json parse(std::string_view text) { return base::parse_json(text).value(); }

// Builds the whole argument list expected of one streaming agy. The lists are compared as vectors,
// so order counts: the fixed flags, then the conversation, then the options.
// `stream_args({"--mode=plan"}, "conv-1")` ends in `--conversation=conv-1`, `--mode=plan`. Without
// a conversation that flag is absent, as for a new session.
std::vector<std::string> stream_args(std::vector<std::string> options, std::optional<std::string> conversation = {}) {
    std::vector<std::string> args = {"-p=", "--input-format=stream-json", "--output-format=stream-json"};
    if (conversation) args.push_back("--conversation=" + *conversation);
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

Json text_block(std::string_view text) { return Json{{"type", "text"}, {"text", text}}; }

// An empty array of blocks is a valid prompt too; tests that care only about how a turn ends pass
// one.
Json prompt_params(std::string_view session, Json blocks) {
    Json params = Json::object();
    params["sessionId"] = session;
    params["prompt"] = std::move(blocks);
    return params;
}

// The key decides what the client gets to see: "thinking_delta" comes out as an
// `agent_thought_chunk`, "text_delta" as an `agent_message_chunk`.
Json delta(std::string_view key, std::string_view text) {
    Json step = Json::object();
    step["step_type"] = "agent_response";
    step[std::string(key)] = text;
    return Json{{"event", "step_update"}, {"step_update", step}};
}

Json stop_reason(std::string_view reason) { return Json{{"stopReason", reason}}; }

// The event that closes a turn. With the default empty result there is no error and nothing
// denied, so the prompt is answered with "end_turn".
Json result_event(Json result = Json::object()) { return Json{{"event", "result"}, {"result", std::move(result)}}; }

// Waits until agy read `count` messages; a stuck adapter fails the test instead of hanging it.
void wait_for_messages(const FakeAgy& fake, std::size_t count) {
    // Polls what the fake has recorded against a fixed deadline. The count runs over all agy
    // processes of the test, not just the current one: after a restart the second prompt is
    // message 2.
    auto give_up = std::chrono::steady_clock::now() + AdapterRun::stuck;
    while (fake.messages().size() < count) {
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "agy never read message " << count;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Reads until every one of the ids was answered, whatever their order.
std::map<int, Json> answers(AdapterRun& run, std::size_t count) {
    // Keyed by id, so a repeated answer overwrites the first and does not count towards `count`.
    std::map<int, Json> out;
    while (out.size() < count) {
        Json line = run.next();
        // Null means the output ended or the adapter got stuck. The map is then short, and the
        // caller's lookup of the absent id yields a null value that fails its comparison.
        if (line.is_null()) break;
        // The adapter's own requests carry an id as well, so "method" is tested first; otherwise a
        // permission question could pass for an answer.
        if (!line.contains("method") && line["id"].is_number_integer()) out[line["id"].get<int>()] = line;
    }
    return out;
}

// Opens the first session of a run, which is followed by its options once the
// model list (empty here) is loaded.
void open_first_session(AdapterRun& run) {
    // Uses up request id 1 and also reads the options notice, so that the next line a test reads
    // belongs to its own first turn. A failing ASSERT leaves only this helper, not the test that
    // called it.
    Json opened = run.request(1, "session/new", Json::object());
    ASSERT_EQ(opened["result"]["sessionId"], "conv-1") << opened;
    Json follow = run.next();
    EXPECT_EQ(follow["params"]["update"]["sessionUpdate"], "config_option_update") << follow;
}

// The updates of the lines, in order.
std::vector<Json> updates_of(const std::vector<Json>& lines) {
    std::vector<Json> out;
    // Answers have no "method", and the default "" lets them drop out here instead of failing the
    // lookup.
    for (const auto& line : lines)
        if (line.value("method", "") == "session/update") out.push_back(line["params"]["update"]);
    return out;
}

TEST(AgyAdapter, without_agy_on_the_path_it_says_so_in_one_line_and_exits_with_1) {
    FakeAgy fake;
    // Done before the adapter is started, so its search for `agy` finds nothing. The text expected
    // below is the prefix the driver writes followed by the error.
    std::filesystem::remove(fake.program());
    AdapterRun run(fake);
    std::vector<std::string> rest;
    EXPECT_EQ(run.finish(&rest), 1);
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(run.error_output(), "quillmarch agy-acp: `agy` is not on your PATH\n");
}

TEST(AgyAdapter, a_line_that_is_not_utf8_ends_the_adapter_with_1) {
    FakeAgy fake;
    AdapterRun run(fake);
    // The byte 0xff occurs nowhere in valid UTF-8. The line goes out as raw text, and the hex
    // escape ends at the following quote mark, which is no hex digit.
    run.send_text("{\"id\":1,\"method\":\"x\xff\"}\n");
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.error_output(), "quillmarch agy-acp: stream did not contain valid UTF-8\n");
}

TEST(AgyAdapter, lines_are_sorted_into_requests_notifications_answers_and_noise) {
    FakeAgy fake;
    AdapterRun run(fake);
    // Blank lines, broken JSON, JSON that is no object, an id without a method, an unknown
    // notification, an answer to no question and a cancel for no session: none of them stops the
    // adapter, which still answers request 7 after them.
    run.send_text("\r\n   \n{not json\n[1,2]\n42\n{\"id\":\"x\"}\n{\"method\":\"nope\"}\n");
    run.send_text("{\"id\":5,\"result\":{}}\n{\"method\":\"session/cancel\",\"params\":{\"sessionId\":\"none\"}}\n");

    // Requests are answered whatever their "jsonrpc" member and id.
    EXPECT_EQ(base::to_json_text(run.request(7, "no/such")),
              R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"`no/such` is not supported"}})");
    // Cancelling exists only as a notification. The same method with an id is a request, and is
    // refused like an unknown one.
    EXPECT_EQ(base::to_json_text(run.request(8, "session/cancel")),
              R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"`session/cancel` is not supported"}})");
    // The id member is present though null, which makes this a request and not a notification, so
    // it is answered under null.
    run.send_text("{\"id\":null,\"method\":\"authenticate\"}\n");
    EXPECT_EQ(base::to_json_text(run.answer(nullptr)), R"({"jsonrpc":"2.0","id":null,"result":{}})");
    // Ids must come back with their type and value kept: a string, a negative number, and
    // 18446744073709551615, which is 2^64 - 1, the largest an unsigned 64-bit integer holds.
    for (const Json& id : {Json("abc"), Json(-3), parse("18446744073709551615")}) {
        Json message = Json::object();
        message["id"] = id;
        message["method"] = "authenticate";
        message["jsonrpc"] = "1.0";
        run.send(message);
        Json answer = run.answer(id);
        EXPECT_EQ(answer["id"], id);
        EXPECT_EQ(answer["result"], Json::object());
    }
    // One that would not go back as it came (read as a double) is refused under no id.
    run.send_text("{\"id\":18446744073709551616,\"method\":\"authenticate\"}\n");
    // The id sent was 2^64, one more than the largest accepted above, so no 64-bit integer can
    // hold it.
    EXPECT_EQ(base::to_json_text(run.answer(nullptr)),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"The request's id is neither a string )"
              R"(nor a whole number of at most 64 bits, so it cannot be answered."}})");

    std::vector<std::string> rest;
    EXPECT_EQ(run.finish(&rest), 0);
    // `rest.front()` is evaluated only when the expectation fails, that is when `rest` has an
    // element, so it never touches an empty vector.
    EXPECT_TRUE(rest.empty()) << rest.front();
    // Only the line that is not JSON is worth a word.
    EXPECT_NE(run.error_output().find(
                  "qm_agy: agy-acp: ignoring a message that is not JSON: key must be a string at line 1 column 2\n"),
              std::string::npos)
        << run.error_output();
    // The search above lets other text stand around the message; counting the line ends shows that
    // this one line is all that was logged.
    EXPECT_EQ(std::count(run.error_output().begin(), run.error_output().end(), '\n'), 1) << run.error_output();
}

TEST(AgyAdapter, initialize_answers_the_fixed_capabilities_each_time) {
    FakeAgy fake;
    AdapterRun run(fake);
    // Both requests use id 1, so one expected text fits both, although the first names a protocol
    // version and the second sends empty params.
    constexpr std::string_view expected =
        R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1,"agentCapabilities":{"loadSession":true,)"
        R"("promptCapabilities":{"image":false,"audio":false,"embeddedContext":true},)"
        R"("sessionCapabilities":{"close":{}}},"authMethods":[],"agentInfo":{"name":"quillmarch-agy","version":"0.8.2"}}})";
    EXPECT_EQ(base::to_json_text(run.request(1, "initialize", parse(R"({"protocolVersion":1})"))), expected);
    EXPECT_EQ(base::to_json_text(run.request(1, "initialize")), expected);
    EXPECT_EQ(run.finish(), 0);
}

TEST(AgyAdapter, a_new_session_runs_agy_in_its_folder_and_sends_the_models_once_they_are_known) {
    FakeAgy fake;
    // Each model line is an id, a tab and a name. `alpha-low` and `alpha-high` differ only in
    // effort and are offered as one model `alpha`; `gpt-5` stays as it is. With "default" in
    // front, three lines become three options.
    fake.scenario(parse(R"({"models":{"stdout":"alpha-low\tAlpha (Low)\nalpha-high\tAlpha (High)\ngpt-5\tGPT 5\n"},
                            "new_conversation":"abc"})"));
    auto folder = fake.folder() / "project";
    std::filesystem::create_directories(folder);
    AdapterRun run(fake);
    Json answer = run.request(1, "session/new", Json{{"cwd", folder.string()}});
    ASSERT_TRUE(answer.contains("result")) << answer;
    EXPECT_EQ(answer["result"]["sessionId"], "abc");
    const Json& models = answer["result"]["configOptions"][0];
    EXPECT_EQ(models["id"], "model");
    EXPECT_EQ(models["currentValue"], "default");
    EXPECT_EQ(models["options"].size(), 1u) << "the list was not loaded when the session began";

    // Read before the second session is requested: this notice proves the list is loaded, which
    // the checks on the second session depend on.
    Json follow = run.next();
    EXPECT_EQ(follow["method"], "session/update");
    EXPECT_EQ(follow["params"]["sessionId"], "abc");
    EXPECT_EQ(follow["params"]["update"]["sessionUpdate"], "config_option_update");
    EXPECT_EQ(base::to_json_text(follow["params"]["update"]["configOptions"][0]["options"]),
              R"([{"value":"default","name":"Default","description":"agy's default model"},)"
              R"({"value":"alpha","name":"Alpha","description":"In Antigravity"},)"
              R"({"value":"gpt-5","name":"GPT 5","description":"OpenAI"}])");

    // The list is loaded now: a second session gets it in its answer and no second notice.
    Json second = run.request(2, "session/new", Json::object());
    EXPECT_EQ(second["result"]["configOptions"][0]["options"].size(), 3u);
    std::vector<std::string> rest;
    EXPECT_EQ(run.finish(&rest), 0);
    EXPECT_TRUE(rest.empty());

    auto log = fake.log();
    // Two sessions and one `agy models` run make at least three entries.
    ASSERT_GE(log.size(), 3u);
    // The default effort is passed on as a flag, while the default model adds none.
    EXPECT_EQ(log[0]["argv"].get<std::vector<std::string>>(), stream_args({"--effort=medium"}));
    EXPECT_EQ(log[0]["cwd"], folder.string());
    auto models_run = std::find_if(log.begin(), log.end(), [](const Json& r) { return r.contains("models_stdin"); });
    ASSERT_NE(models_run, log.end());
    EXPECT_EQ((*models_run)["models_stdin"], "") << "agy models reads the null device";
    // Without a "cwd" text, agy runs in the adapter's own folder.
    EXPECT_EQ(fake.stream_starts().size(), 2u);
    // The second session was requested after the list had arrived, so its agy is the last one
    // logged.
    EXPECT_EQ(log.back()["cwd"], fake.work().string());
}

TEST(AgyAdapter, sessions_that_do_not_start_fail_with_the_reason) {
    // A case without a `cwd` sends none. The wait for a first sign is a minute unless the case
    // shortens it, so a slow start alone does not fail the others.
    struct Case {
        const char* name;
        const char* scenario;
        const char* method;
        const char* message;
        const char* cwd = nullptr;
        const char* silent_wait = "60000";
    };
    // A late start takes 600 ms, twice the start wait of 300 ms, yet still reports agy's own
    // error, because the longer silent wait applies until agy gives a sign. Once there was noise,
    // the short wait counts. The reason quotes agy's error output: the line with an error is
    // preferred over a later one ("bye"), any other line will do ("warming up"), and stray text on
    // the standard output is not quoted.
    const Case cases[] = {
        {"agy exits at once", R"({"start":[{"$stderr":"error: not signed in"},{"$stderr":"bye"},{"$exit":3}]})",
         "session/new", "agy stopped: error: not signed in"},
        // As on a machine too busy to run agy before the start wait is over.
        {"agy starts late, then exits at once",
         R"({"start":[{"$sleep":0.6},{"$stderr":"error: not signed in"},{"$exit":3}]})", "session/new",
         "agy stopped: error: not signed in"},
        {"agy says nothing at all", R"({"start":[{"$hang":true}]})", "session/new", "agy stopped unexpectedly", nullptr,
         "300"},
        {"agy exits silently", R"({"start":[{"$exit":0}]})", "session/new", "agy stopped unexpectedly"},
        {"only noise, then silence", R"({"start":[{"$raw":"Loading..."},{"$stderr":"warming up"},{"$hang":true}]})",
         "session/new", "agy stopped: warming up"},
        {"first event is no init", R"({"start":[{"event":"step_update"}]})", "session/new",
         "agy did not start a conversation"},
        {"init names nothing", R"({"start":[{"event":"init"}]})", "session/new", "agy did not name its conversation"},
        {"another conversation", R"({"start":[{"event":"init","conversation_id":"xyz"}]})", "session/load",
         "agy could not resume conversation abc"},
        {"no such folder", "{}", "session/new",
         "could not start agy: The program {agy} could not be started in the folder /nonexistent: No such file or "
         "directory.",
         "/nonexistent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAgy fake;
        fake.scenario(parse(c.scenario));
        AdapterRun run(fake, {{"QM_AGY_TEST_START_WAIT_MS", "300"}, {"QM_AGY_TEST_SILENT_WAIT_MS", c.silent_wait}});
        // The load case needs the id, and the prompt below uses the same one to look for a session
        // left behind.
        Json params = Json{{"sessionId", "abc"}};
        if (c.cwd) params["cwd"] = c.cwd;
        Json answer = run.request(1, c.method, params);
        EXPECT_EQ(answer["error"]["code"], -32603);
        std::string message = c.message;
        // The program's path is known only once the fake exists, so the table holds `{agy}`, five
        // characters, which is filled in here. Messages without it stay as they are.
        if (auto at = message.find("{agy}"); at != std::string::npos) message.replace(at, 5, fake.program().string());
        EXPECT_EQ(answer["error"]["message"], message);
        // Nothing was registered.
        Json prompt = run.request(2, "session/prompt", prompt_params("abc", Json::array()));
        EXPECT_EQ(prompt["error"]["message"], "unknown session `abc`");
        EXPECT_EQ(run.finish(), 0);
    }
}

TEST(AgyAdapter, a_prompt_streams_agy_steps_as_updates_and_ends_the_turn) {
    FakeAgy fake;
    // The raw string needs the delimiter `j`, because `fn a()"` contains the sequence that would
    // end a plain one. `$WORK` is replaced below by the fake's work folder, which makes the path
    // one inside the session's folder and the title the relative `src/a.rs`.
    Json tool = parse(R"j({"event":"step_update","step_update":{"step_type":"tool","step_index":3,
        "tool_name":"read_file","tool_info":{"parameters":{"AbsolutePath":"$WORK/src/a.rs"},"output":"fn a()"},
        "state":"DONE"}})j");
    std::string tool_text = base::to_json_text(tool);
    tool_text.replace(tool_text.find("$WORK"), 5, fake.work().string());
    // Five events give five updates, but not one each: the finished tool step yields two,
    // `tool_call` and `tool_call_update`, and the closing result yields none, as it becomes the
    // answer.
    Json turn = Json::array({delta("thinking_delta", "hmm"), delta("text_delta", "Hello"), parse(tool_text),
                             delta("text_delta", " world"), result_event()});
    fake.scenario(Json{{"turns", Json::array({turn})}});
    AdapterRun run(fake);
    open_first_session(run);

    // Four blocks go in and three texts reach agy: the text unchanged, the link as a path with
    // `%20` decoded to a space, the resource as a path with its text fenced. The image is left
    // out, in line with the capabilities, which deny images.
    Json blocks = Json::array({text_block("Fix it"),
                               parse(R"({"type":"resource_link","uri":"file:///tmp/a%20b.txt","name":"a b.txt"})"),
                               parse(R"({"type":"resource","resource":{"uri":"file:///tmp/n.md","text":"note"}})"),
                               parse(R"({"type":"image","data":"AAAA","mimeType":"image/png"})")});
    std::vector<Json> before;
    Json answer = run.request(2, "session/prompt", prompt_params("conv-1", blocks), &before);
    EXPECT_EQ(base::to_json_text(answer), R"({"jsonrpc":"2.0","id":2,"result":{"stopReason":"end_turn"}})");

    auto updates = updates_of(before);
    ASSERT_EQ(updates.size(), 5u) << base::to_json_text(Json(before));
    EXPECT_EQ(base::to_json_text(before[0]),
              R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"conv-1","update":)"
              R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"hmm"}}}})");
    EXPECT_EQ(updates[1]["sessionUpdate"], "agent_message_chunk");
    EXPECT_EQ(updates[2]["sessionUpdate"], "tool_call");
    EXPECT_EQ(updates[2]["title"], "Read file src/a.rs");
    EXPECT_EQ(updates[2]["kind"], "read");
    EXPECT_EQ(updates[3]["sessionUpdate"], "tool_call_update");
    EXPECT_EQ(updates[3]["status"], "completed");
    EXPECT_EQ(updates[4]["content"]["text"], " world");

    auto messages = fake.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(base::to_json_text(messages[0]),
              R"({"event":"user","message":{"role":"user","content":[{"type":"text","text":"Fix it"},)"
              R"({"type":"text","text":"Attached file: /tmp/a b.txt"},)"
              R"({"type":"text","text":"Attached file /tmp/n.md:\n```\nnote\n```"}]}})");
    EXPECT_EQ(run.finish(), 0);
}

TEST(AgyAdapter, turns_reuse_agy_until_the_options_change) {
    FakeAgy fake;
    fake.scenario(parse(R"({"models":{"stdout":"alpha-low\tAlpha (Low)\nalpha-high\tAlpha (High)\n"}})"));
    AdapterRun run(fake);
    // The options notice that follows is not read here; `answer()` skips it while looking for a
    // later answer.
    run.request(1, "session/new", Json::object());
    EXPECT_EQ(run.request(2, "session/prompt", prompt_params("conv-1", Json::array({text_block("one")})))["result"],
              stop_reason("end_turn"));
    run.request(3, "session/prompt", prompt_params("conv-1", Json::array({text_block("two")})));
    EXPECT_EQ(fake.stream_starts().size(), 1u) << "the second turn wrote to the same agy";

    // Three changes in a row start nothing by themselves. Only the next prompt replaces agy, once,
    // with all of them applied, hence two starts in total.
    Json set = run.request(4, "session/set_config_option",
                           Json{{"sessionId", "conv-1"}, {"configId", "mode"}, {"value", "plan"}});
    EXPECT_EQ(set["result"]["configOptions"][2]["currentValue"], "plan");
    run.request(5, "session/set_config_option",
                Json{{"sessionId", "conv-1"}, {"configId", "model"}, {"value", "alpha"}});
    run.request(6, "session/set_config_option",
                Json{{"sessionId", "conv-1"}, {"configId", "effort"}, {"value", "high"}});
    run.request(7, "session/prompt", prompt_params("conv-1", Json::array({text_block("three")})));

    auto starts = fake.stream_starts();
    ASSERT_EQ(starts.size(), 2u);
    // Model `alpha` with effort `high` is passed as the single id `alpha-high`, so no `--effort`
    // flag appears. The conversation is named so that the new process continues it.
    EXPECT_EQ(starts[1], stream_args({"--model=alpha-high", "--mode=plan"}, "conv-1"));
    EXPECT_EQ(fake.messages().size(), 3u);
    EXPECT_EQ(run.finish(), 0);
}

TEST(AgyAdapter, option_changes_check_their_values_exactly) {
    FakeAgy fake;
    AdapterRun run(fake);
    run.request(1, "session/new", Json::object());
    struct Case {
        Json config_id, value;
        const char* error;
    };
    // Values are compared with their case, so `Plan` is not `plan`, and the number 3 is no text
    // and is reported as an empty one. `alpha` is unknown because this fake lists no models;
    // `default` is there regardless. A null error marks the case that must succeed, and the effort
    // it reports is still `medium`, so the refused values changed nothing.
    const Case cases[] = {
        {"effort", "max", "unknown effort `max`"},
        {"effort", 3, "unknown effort ``"},
        {"mode", "Plan", "unknown mode `Plan`"},
        {"model", "alpha", "unknown option `model` = `alpha`"},
        {"theme", "dark", "unknown option `theme` = `dark`"},
        {"model", "default", nullptr},
    };
    // Counts up before use, so the cases take ids 11 to 16 and stay clear of 1 and 30.
    int id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(base::to_json_text(c.value));
        Json answer = run.request(++id, "session/set_config_option",
                                  Json{{"sessionId", "conv-1"}, {"configId", c.config_id}, {"value", c.value}});
        if (c.error)
            EXPECT_EQ(answer["error"], (Json{{"code", -32603}, {"message", c.error}}));
        else
            EXPECT_EQ(answer["result"]["configOptions"][1]["currentValue"], "medium");
    }
    // Names neither option nor value: the session is looked up first, and its error is the one
    // reported.
    Json unknown = run.request(30, "session/set_config_option", Json{{"sessionId", "nope"}});
    EXPECT_EQ(unknown["error"]["message"], "unknown session `nope`");
    EXPECT_EQ(run.finish(), 0);
}

TEST(AgyAdapter, refused_actions_are_asked_about_and_rerun_with_every_permission_when_allowed) {
    FakeAgy fake;
    // One action is named by its `display_name`, the other by its `action`; both show up in the
    // question, as "a, b".
    Json denied = result_event(parse(R"({"denied_actions":[{"display_name":"a"},{"action":"b"}]})"));
    // The scripted turns are used up across restarts of agy: first the prompt that gets allowed,
    // second its rerun, which is denied again without a question, third the refused prompt, fourth
    // the one in plan mode.
    fake.scenario(
        Json{{"turns", Json::array({Json::array({denied}), Json::array({denied}),
                                    Json::array({delta("text_delta", "done"), denied}), Json::array({denied})})}});
    AdapterRun run(fake);
    open_first_session(run);

    // Allowed: the rest of the turn runs again with every permission, and is not asked about.
    run.send(Json{{"jsonrpc", "2.0"},
                  {"id", 2},
                  {"method", "session/prompt"},
                  {"params", prompt_params("conv-1", Json::array({text_block("go")}))}});
    Json question = run.next();
    // The question's id 1 comes from the adapter's own count and has nothing to do with the
    // client's request 1, already answered. One piece has the delimiter `j` because `permission)"`
    // would end a plain raw string.
    EXPECT_EQ(
        base::to_json_text(question),
        R"({"jsonrpc":"2.0","id":1,"method":"session/request_permission","params":{"sessionId":"conv-1",)"
        R"("toolCall":{"toolCallId":"permission","title":"Allow a, b (agy then runs the rest of this turn with )"
        R"j(every permission)","kind":"other","status":"pending"},"options":[{"optionId":"allow","name":)j"
        R"("Allow and continue","kind":"allow_once"},{"optionId":"reject","name":"Don't allow","kind":"reject_once"}]}})");
    // An answer with the id as a string is no answer to it.
    run.send(parse(R"({"jsonrpc":"2.0","id":"1","result":{"outcome":{"outcome":"selected","optionId":"reject"}}})"));
    // Only this answer counts. Had the one before, with "1" as a string, been accepted, its
    // `reject` would have prevented the rerun checked below.
    run.send(parse(R"({"jsonrpc":"2.0","id":1,"result":{"outcome":{"outcome":"selected","optionId":"allow"}}})"));
    EXPECT_EQ(run.answer(2)["result"], stop_reason("end_turn"));

    // Refused: no rerun.
    run.send(Json{{"id", 3},
                  {"method", "session/prompt"},
                  {"params", prompt_params("conv-1", Json::array({text_block("again")}))}});
    Json second = run.next();
    EXPECT_EQ(second["params"]["update"]["content"]["text"], "done");
    second = run.next();
    EXPECT_EQ(second["method"], "session/request_permission");
    EXPECT_EQ(second["id"], 2) << "every question has an id of its own";
    // A dismissed question counts as a refusal, not as a cancelled turn, so the stop reason
    // remains "end_turn".
    run.send(parse(R"({"jsonrpc":"2.0","id":2,"result":{"outcome":{"outcome":"cancelled"}}})"));
    EXPECT_EQ(run.answer(3)["result"], stop_reason("end_turn"));

    // In plan mode nobody is asked.
    run.request(4, "session/set_config_option", Json{{"sessionId", "conv-1"}, {"configId", "mode"}, {"value", "plan"}});
    // This turn is denied as well. A question would stay unanswered here, so the plain end of the
    // turn shows that none was asked.
    EXPECT_EQ(run.request(5, "session/prompt", prompt_params("conv-1", Json::array()))["result"],
              stop_reason("end_turn"));
    EXPECT_EQ(run.finish(), 0);

    // Four starts: the session, the rerun with every permission, the next prompt without that flag
    // again, and the change to plan mode. The permission thus holds for one rerun only.
    auto starts = fake.stream_starts();
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(starts[1], stream_args({"--effort=medium", "--dangerously-skip-permissions"}, "conv-1"));
    EXPECT_EQ(starts[2], stream_args({"--effort=medium"}, "conv-1"));
    EXPECT_EQ(starts[3], stream_args({"--effort=medium", "--mode=plan"}, "conv-1"));
    auto messages = fake.messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1]["message"]["content"][0]["text"],
              "The user granted permission for: a, b. Continue where you left off.");
    EXPECT_EQ(messages[3]["message"]["content"], Json::array());
}

TEST(AgyAdapter, a_failed_turn_answers_the_error_and_a_stopped_agy_is_started_again) {
    FakeAgy fake;
    // The first turn fails but leaves agy running; the second ends the process, and its
    // `AGY_ERROR` line is reported although another line came after it.
    fake.scenario(parse(R"({"turns":[[{"event":"result","result":{"status":"ERROR","error":"quota exceeded"}}],
                                     [{"$stderr":"progress 1"},{"$stderr":"AGY_ERROR: boom"},{"$stderr":"progress 2"},
                                      {"$exit":1}],
                                     [{"event":"result","result":{}}]]})"));
    AdapterRun run(fake);
    open_first_session(run);
    EXPECT_EQ(run.request(2, "session/prompt", prompt_params("conv-1", Json::array()))["error"],
              (Json{{"code", -32603}, {"message", "quota exceeded"}}));
    EXPECT_EQ(run.request(3, "session/prompt", prompt_params("conv-1", Json::array()))["error"]["message"],
              "agy stopped: AGY_ERROR: boom");
    EXPECT_EQ(run.request(4, "session/prompt", prompt_params("conv-1", Json::array()))["result"]["stopReason"],
              "end_turn");
    EXPECT_EQ(run.finish(), 0);
    // Two starts for three turns: the error result alone caused no restart, only the exit did, and
    // the new process resumes the same conversation.
    auto starts = fake.stream_starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], stream_args({"--effort=medium"}, "conv-1"));
}

TEST(AgyAdapter, cancel_and_close_end_a_running_turn_as_cancelled) {
    FakeAgy fake;
    // The first turn writes a text before it hangs, which tells the test that it is under way.
    // Later turns use `default_turn` and stay silent, so there the test watches what agy has read
    // instead.
    fake.scenario(parse(R"({"turns":[[{"event":"step_update","step_update":{"step_type":"agent_response",
                            "text_delta":"working"}},{"$hang":true}]],"default_turn":[{"$hang":true}]})"));
    AdapterRun run(fake);
    open_first_session(run);
    run.send(Json{{"id", 2}, {"method", "session/prompt"}, {"params", prompt_params("conv-1", Json::array())}});
    EXPECT_EQ(run.next()["params"]["update"]["content"]["text"], "working");
    run.send(parse(R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"conv-1"}})"));
    EXPECT_EQ(run.answer(2)["result"], stop_reason("cancelled"));

    // The next turn starts agy again; closing the session ends it too.
    run.send(Json{{"id", 3}, {"method", "session/prompt"}, {"params", prompt_params("conv-1", Json::array())}});
    // Two, because the message of the cancelled turn counts as well. Closing before agy read the
    // second would not test a running turn.
    wait_for_messages(fake, 2);
    run.send(Json{{"id", 4}, {"method", "session/close"}, {"params", Json{{"sessionId", "conv-1"}}}});
    // Closing produces two answers, its own and that of the prompt it ends, and their order is not
    // fixed.
    auto closed = answers(run, 2);
    EXPECT_EQ(closed[4]["result"], Json::object());
    EXPECT_EQ(closed[3]["result"], stop_reason("cancelled"));
    // Closing a session that is already gone succeeds, whereas a prompt for it is an error.
    EXPECT_EQ(run.request(5, "session/close", Json{{"sessionId", "conv-1"}})["result"], Json::object());
    EXPECT_EQ(run.request(6, "session/prompt", prompt_params("conv-1", Json::array()))["error"]["message"],
              "unknown session `conv-1`");
    EXPECT_EQ(fake.stream_starts().size(), 2u);
    EXPECT_EQ(run.finish(), 0);
}

TEST(AgyAdapter, the_end_of_input_during_a_turn_kills_agy_and_exits_with_0) {
    FakeAgy fake;
    fake.scenario(parse(R"({"default_turn":[{"$hang":true}]})"));
    AdapterRun run(fake);
    open_first_session(run);
    run.send(Json{{"id", 2}, {"method", "session/prompt"}, {"params", prompt_params("conv-1", Json::array())}});
    // Makes sure the input ends in the middle of the turn and not before agy has been given it.
    wait_for_messages(fake, 1);
    EXPECT_EQ(run.finish(), 0);
}

TEST(AgyAdapter, a_loaded_session_resumes_its_conversation_and_replaces_an_open_one) {
    FakeAgy fake;
    AdapterRun run(fake);
    Json loaded = run.request(1, "session/load", Json{{"sessionId", "abc"}, {"cwd", fake.folder().string()}});
    // The only member is `configOptions`: the client already knows the id, so it is not repeated
    // as it is for a new session.
    EXPECT_EQ(loaded["result"].size(), 1u) << loaded;
    EXPECT_TRUE(loaded["result"].contains("configOptions"));
    // Its options follow once the model list is known.
    Json follow = run.next();
    EXPECT_EQ(follow["params"]["sessionId"], "abc");
    EXPECT_EQ(follow["params"]["update"]["sessionUpdate"], "config_option_update");

    run.request(2, "session/set_config_option", Json{{"sessionId", "abc"}, {"configId", "mode"}, {"value", "auto"}});
    // Loading an id that is already open replaces that session, so the mode `auto` set just before
    // is gone.
    Json again = run.request(3, "session/load", Json{{"sessionId", "abc"}});
    EXPECT_EQ(again["result"]["configOptions"][2]["currentValue"], "ask")
        << "a loaded session starts with the defaults";
    run.request(4, "session/prompt", prompt_params("abc", Json::array({text_block("hi")})));
    EXPECT_EQ(run.finish(), 0);

    auto starts = fake.stream_starts();
    // One start for each load. The prompt adds none, as the second session still has the options
    // its agy was started with.
    ASSERT_EQ(starts.size(), 2u) << "the prompt went to the agy of the second load";
    EXPECT_EQ(starts[0], stream_args({"--effort=medium"}, "abc"));
    EXPECT_EQ(starts[1], starts[0]);
    auto log = fake.log();
    EXPECT_EQ(log[0]["cwd"], fake.folder().string());
}

TEST(AgyAdapter, a_question_that_waits_during_a_cancel_ends_the_turn_cancelled) {
    FakeAgy fake;
    // The result both denies an action and reports an error, so the question comes first and the
    // error is answered only after a refusal.
    Json denied = result_event(parse(R"({"denied_actions":[{"action":"rm"}],"status":"ERROR","error":"refused"})"));
    fake.scenario(Json{{"default_turn", Json::array({denied})}});
    AdapterRun run(fake);
    open_first_session(run);

    // Refused: the turn's error is the answer.
    run.send(Json{{"id", 2}, {"method", "session/prompt"}, {"params", prompt_params("conv-1", Json::array())}});
    Json question = run.next();
    ASSERT_EQ(question["method"], "session/request_permission");
    // An error in reply to the question counts as a refusal, just like choosing to reject.
    run.send(Json{{"jsonrpc", "2.0"}, {"id", question["id"]}, {"error", {{"code", -1}, {"message", "no"}}}});
    EXPECT_EQ(run.answer(2)["error"], (Json{{"code", -32603}, {"message", "refused"}}));

    // Cancelled while asking: whatever is chosen, nothing runs again.
    run.send(Json{{"id", 3}, {"method", "session/prompt"}, {"params", prompt_params("conv-1", Json::array())}});
    question = run.next();
    ASSERT_EQ(question["method"], "session/request_permission");
    // Sent before the choice, so the turn is already cancelled when `allow` arrives and the
    // permission has no effect.
    run.send(Json{{"method", "session/cancel"}, {"params", {{"sessionId", "conv-1"}}}});
    run.send(Json{{"id", question["id"]}, {"result", {{"outcome", {{"outcome", "selected"}, {"optionId", "allow"}}}}}});
    EXPECT_EQ(run.answer(3)["result"], stop_reason("cancelled"));
    EXPECT_EQ(run.finish(), 0);
    // A rerun needs a process with other arguments, so a single start proves that nothing ran
    // again after the late `allow`.
    EXPECT_EQ(fake.stream_starts().size(), 1u);
}

}  // namespace
}  // namespace agy
