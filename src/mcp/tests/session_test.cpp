/*
 * Exercises the MCP session inside the test process, against a recording control endpoint whose
 * replies each test chooses. A call goes in through call_tool, through mcp_dispatch as one JSON
 * line, or through serve_streams over a pair of pipes; the session connects when it first needs
 * to, asks for the workspace id if none was given, and forwards the request. Both the result the
 * agent would see and the requests the endpoint logged are then compared. The log is shared by all
 * sessions of a test, so it is cleared where a new count starts.
 */
#include <unistd.h>

#include <algorithm>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "expected_params.h"
#include "mcp/catalogue.h"
#include "mcp/session.h"
#include "platform/pipe.h"
#include "recording_server.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;
using mcp_test::RecordingServer;
using mcp_test::Reply;

Json parse(std::string_view text) {
    auto value = base::parse_json(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Json();
}

std::string compact(const Json& value) { return base::to_json_text(value); }

// Builds the params of a tools/call request, the form in which call_tool takes them.
Json call_params(std::string_view name, Json arguments) {
    Json params = Json::object();
    params["name"] = name;
    params["arguments"] = std::move(arguments);
    return params;
}

class McpSessionTest : public ::testing::Test {
protected:
    // Without a workspace the session must turn project_folder into an id through project.resolve;
    // with one it skips that request. The endpoint path equals the one in serve(), so a session
    // may be made before the server exists.
    mcp::McpOptions options(std::optional<std::int64_t> workspace) const {
        mcp::McpOptions out;
        out.workspace_id = workspace;
        out.control_endpoint = m_dir.path() / "control.pipe";
        out.project_folder = "/work/app";
        out.agent = "claude";
        return out;
    }
    // A failed ASSERT here leaves this helper but not the test that called it. Answers often
    // capture the test's locals by reference, so requests must not arrive after the test body has
    // ended.
    void serve(RecordingServer::Answer answer) {
        m_server.emplace(m_dir.path() / "control.pipe", m_dir.path(), std::move(answer));
        ASSERT_EQ(m_server->failure(), "");
    }
    // The result must have at least one content item, as nothing is checked first. It gives a
    // Json, which compares directly with a string literal.
    static Json first_text(const Json& result) { return result["content"][0]["text"]; }

    // Declared before the server so that it is destroyed after it: the endpoint lies in this
    // folder.
    qm_test::TempDir m_dir;
    std::optional<RecordingServer> m_server;
};

// Answers project.resolve with the id and everything else with the reply passed in, so a test
// spells out just the part it is about.
Reply resolve_to(std::int64_t id, const std::string& method, Reply otherwise) {
    if (method == "project.resolve") return Reply::ok(parse(fmt::format(R"({{"id":{},"name":"w","path":"/w"}})", id)));
    return otherwise;
}

// Every tool reaches its method once, with the params its shape gives, and
// its answer comes back as one text item and the answer's pictures.
TEST_F(McpSessionTest, every_tool_forwards_one_request_and_shows_text_and_images) {
    const Json answer = parse(R"({"text":"T","images":[{"data":"AA==","mimeType":"image/png"}]})");
    serve([&](const std::string& method, const Json&) { return resolve_to(9, method, Reply::ok(answer)); });
    mcp::McpSession session(options(std::nullopt));
    const Json arguments = parse(mcp_test::table_arguments);
    // One session serves the loop, so the first tool alone costs two requests, project.resolve and
    // its own; from the second on it must be exactly one.
    bool first = true;
    for (const mcp::ToolDef& tool : mcp::catalogue()) {
        SCOPED_TRACE(tool.name);
        m_server->clear();
        Json result = mcp::call_tool(session, call_params(tool.name, arguments));
        auto calls = m_server->calls();
        ASSERT_EQ(calls.size(), first ? 2u : 1u);
        if (first) {
            EXPECT_EQ(compact(calls[0].params), R"({"path":"/work/app"})");
        }
        first = false;
        const auto& sent = calls.back();
        EXPECT_EQ(sent.method, tool.to_call(Json::object(), 0, "").method);
        // The session runs in this process, so the process id in the expected params is the test's
        // own. In sdk_client_test.cpp it has to be read out of a request.
        std::string expected = mcp_test::expected_params(tool.name, ::getpid(), 9);
        EXPECT_EQ(compact(sent.params), expected);
        // The whole result is compared, so a success must carry no isError key at all, not even a
        // false one.
        EXPECT_EQ(compact(result),
                  compact(parse(fmt::format(R"({{"content":[{{"type":"text","text":{}}},)"
                                            R"({{"type":"image","data":"AA==","mimeType":"image/png"}}]}})",
                                            compact(Json(tool.to_text(answer)))))));
    }
}

// Two sessions share one endpoint: the first has to find its workspace from the folder, the second
// is given 5 and must not ask.
TEST_F(McpSessionTest, the_workspace_is_resolved_once_and_given_ids_are_never_asked) {
    serve([](const std::string& method, const Json&) {
        return resolve_to(4, method, Reply::ok(parse(R"({"todos":[]})")));
    });
    mcp::McpSession resolving(options(std::nullopt));
    (void)mcp::call_tool(resolving, call_params("todo_list", Json::object()));
    (void)mcp::call_tool(resolving, call_params("todo_list", Json::object()));
    EXPECT_EQ(m_server->methods(), (std::vector<std::string>{"project.resolve", "todo.list", "todo.list"}));
    EXPECT_EQ(compact(m_server->calls()[2].params), R"({"project_id":4,"agent_folder":"/work/app"})");

    m_server->clear();
    // The folder still goes along as agent_folder although the id did not come from it.
    mcp::McpSession given(options(5));
    Json result = mcp::call_tool(given, call_params("todo_list", Json::object()));
    EXPECT_EQ(m_server->methods(), (std::vector<std::string>{"todo.list"}));
    EXPECT_EQ(compact(m_server->calls()[0].params), R"({"project_id":5,"agent_folder":"/work/app"})");
    EXPECT_EQ(compact(result), R"({"content":[{"type":"text","text":"The user has no to-dos."}]})");
}

TEST_F(McpSessionTest, failures_are_error_results) {
    mcp::McpSession session(options(std::nullopt));
    // Nothing runs yet.
    Json unknown = mcp::call_tool(session, call_params("no_such_tool", Json::object()));
    // With no endpoint to reach, this wording shows that the name is looked up before a connection
    // is tried; otherwise the message would be the one about a program that is not running.
    EXPECT_EQ(compact(unknown), R"({"content":[{"type":"text","text":"unknown tool `no_such_tool`"}],"isError":true})");
    Json absent = mcp::call_tool(session, call_params("todo_list", Json::object()));
    EXPECT_EQ(absent["isError"], true);
    EXPECT_EQ(first_text(absent),
              "Quillmarch must be running for its tools to work: Quillmarch is not running (no control pipe): No such "
              "file or directory (os error 2)");

    // The first resolve answers null and the next {"id":1.5}. Neither holds a whole-number id, and
    // both must read to the agent as a folder outside any workspace.
    int resolves = 0;
    serve([&](const std::string& method, const Json& params) -> Reply {
        if (method == "project.resolve")
            return ++resolves == 1 ? Reply::ok(nullptr) : Reply::ok(parse(R"({"id":1.5})"));
        if (method == "util.run") return Reply::fail(base::json_string(params, "id").value_or("") + " is no utility");
        return Reply::ok(Json::object());
    });
    // Two rounds, one for each bad answer. The second reaches the endpoint because a failed
    // resolve is not remembered.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(first_text(mcp::call_tool(session, call_params("todo_list", Json::object()))),
                  "/work/app is not in a Quillmarch workspace; open it in Quillmarch first");

    // A given workspace skips the failing resolve, so that the refusal of util.run itself can be
    // seen. Its text is passed on unchanged, with no prefix.
    mcp::McpSession given(options(2));
    Json refused = mcp::call_tool(given, call_params("util_run", parse(R"({"id":"zz"})")));
    EXPECT_EQ(compact(refused), R"({"content":[{"type":"text","text":"zz is no utility"}],"isError":true})");
    // An error answer keeps the connection: the next call goes on it.
    (void)mcp::call_tool(given, call_params("util_list", Json::object()));
    auto calls = m_server->calls();
    EXPECT_EQ(calls.back().connection, calls[calls.size() - 2].connection);
}

// A program that goes away between two calls: the call that finds it gone
// says so, and the next one connects afresh and resolves the folder again.
TEST_F(McpSessionTest, a_restart_is_reported_once_and_the_next_call_reconnects) {
    // Counts tool requests and not resolves. The second one is dropped without a reply, as if the
    // program had gone away in the middle of it.
    int tool_calls = 0;
    serve([&](const std::string& method, const Json&) -> Reply {
        if (method == "project.resolve") return resolve_to(3, method, {});
        if (method == "browser.preference") return Reply::ok(parse(R"({"preferred":"chrome"})"));
        ++tool_calls;
        if (tool_calls == 2) return Reply::hang_up();
        return Reply::ok(parse(R"({"output":"ok"})"));
    });
    mcp::McpSession session(options(std::nullopt));
    EXPECT_EQ(first_text(mcp::call_tool(session, call_params("util_run", Json::object()))), "ok");
    // The lost request is reported and not sent again by itself; the agent has to repeat it.
    Json lost = mcp::call_tool(session, call_params("util_run", Json::object()));
    EXPECT_EQ(lost["isError"], true);
    EXPECT_EQ(first_text(lost), "Quillmarch restarted; try the tool again: Quillmarch closed the control connection");
    EXPECT_EQ(first_text(mcp::call_tool(session, call_params("util_run", Json::object()))), "ok");
    auto calls = m_server->calls();
    ASSERT_EQ(calls.size(), 5u);
    // The fourth request shows that the drop also discards the workspace id that was found by
    // asking; it is asked for again, on connection 2, before the tool is tried.
    EXPECT_EQ(m_server->methods(),
              (std::vector<std::string>{"project.resolve", "util.run", "util.run", "project.resolve", "util.run"}));
    EXPECT_EQ(calls[3].connection, 2);

    // With the workspace given, a restart forgets nothing.
    m_server->clear();
    // Starting from 1 makes the next tool request the second, so this session's first call is the
    // one dropped. Its id came from the options and outlasts the loss, which is why no resolve is
    // logged.
    tool_calls = 1;
    mcp::McpSession given(options(8));
    EXPECT_EQ(mcp::call_tool(given, call_params("util_run", Json::object()))["isError"], true);
    EXPECT_EQ(first_text(mcp::call_tool(given, call_params("util_run", Json::object()))), "ok");
    EXPECT_EQ(m_server->methods(), (std::vector<std::string>{"util.run", "util.run"}));
}

// A connection the program let go while idle costs the agent nothing: the
// call goes again on a new one. A program that closes a connection saying
// why is quoted, not taken for a restart.
TEST_F(McpSessionTest, a_connection_let_go_is_opened_again_and_a_closing_reason_is_passed_on) {
    // Three requests for two calls: the first is closed with the let-go message, the second is the
    // same call sent again and answered, and the third is closed with another reason.
    int tool_calls = 0;
    serve([&](const std::string&, const Json&) -> Reply {
        ++tool_calls;
        // The constant is used in place of typed text because this exact message is what sets a
        // silent retry apart from a closing reason that must be shown.
        if (tool_calls == 1) return Reply::close_saying(std::string(control::let_go_message));
        if (tool_calls == 2) return Reply::ok(parse(R"({"output":"ok"})"));
        return Reply::close_saying("A control request may be at most 64 MB long; this one is longer.");
    });
    mcp::McpSession session(options(4));
    EXPECT_EQ(first_text(mcp::call_tool(session, call_params("util_run", Json::object()))), "ok");
    Json refused = mcp::call_tool(session, call_params("util_run", Json::object()));
    EXPECT_EQ(compact(refused), R"({"content":[{"type":"text","text":"A control request may be at most 64 MB long; )"
                                R"(this one is longer."}],"isError":true})");
    // The reason came with a closed connection, so the session must drop its end; the next call
    // would open a new one.
    EXPECT_FALSE(session.connection);
    auto calls = m_server->calls();
    ASSERT_EQ(calls.size(), 3u);
    // Connection 2 appears twice because the retry's connection was kept for the following call.
    EXPECT_EQ((std::vector<int>{calls[0].connection, calls[1].connection, calls[2].connection}),
              (std::vector<int>{1, 2, 2}));
}

// The agent's stream: a line that is not text, or that passes the bound
// (refused before its end has come), is a parse error and the next line is
// served.
TEST_F(McpSessionTest, a_line_not_text_or_too_long_is_a_parse_error_and_the_stream_goes_on) {
    auto in = *platform::make_pipe();
    auto out = *platform::make_pipe();
    mcp::McpSession session(options(4));
    // A small bound lets 4096 bytes pass it while still fitting into a pipe easily.
    session.line_limit = 1024;
    std::promise<void> refused;
    // In the second line \xc3 opens a two-byte UTF-8 sequence that "(" cannot complete. The long
    // line is first sent without a newline, so its refusal cannot depend on seeing the end; the
    // 4096 bytes that follow belong to the same line and must be skipped, not refused a second
    // time.
    std::thread agent([&] {
        (void)in.writer.write_all("{\"id\":1,\"method\":\"ping\"}\n\xc3(\n");
        (void)in.writer.write_all(std::string(4096, 'a'));
        // The rest of the long line comes only once it has been refused.
        refused.get_future().wait();
        (void)in.writer.write_all(std::string(4096, 'a') + "\n{\"id\":2,\"method\":\"ping\"}\n");
        in.writer.close();
    });
    // serve_streams gets bare handles, so the writer is closed here once it returns; without that
    // the read loop below would not see an end.
    std::thread server([&] {
        (void)mcp::serve_streams(session, in.reader.native_handle(), out.writer.native_handle());
        out.writer.close();
    });
    std::string answers;
    int lines = 0;
    char buffer[4096];
    while (auto n = out.reader.read_some(buffer)) {
        if (*n == 0) break;
        answers.append(buffer, *n);
        const int now = static_cast<int>(std::ranges::count(answers, '\n'));
        // A promise may be set just once, so this fires where the count passes from below three to
        // three or more. The third line is the refusal of the long one, after the ping and the
        // UTF-8 error.
        if (lines < 3 && now >= 3) refused.set_value();
        lines = now;
    }
    // If the stream ended early, the agent thread would still be waiting and join() would hang.
    if (lines < 3) refused.set_value();
    agent.join();
    server.join();
    // Both parse errors carry a null id, since no id could be read from those lines. The ping with
    // id 2 shows that reading resumed right after the long line's newline.
    EXPECT_EQ(answers,
              "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
              "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"The message is not valid "
              "UTF-8 text.\"}}\n"
              "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"A message may be at most "
              "1024 bytes long; this one is longer.\"}}\n"
              "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
}

// One call the program is slow to answer (a held drive, a slow page) does
// not hold the agent's next one: each is answered when it is ready, and the
// stream's end waits for the held one's answer.
TEST_F(McpSessionTest, a_held_tool_call_does_not_hold_the_next_one) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    serve([&](const std::string& method, const Json&) -> Reply {
        if (method == "todo.list") released.wait();
        // One reply serves both tools, with an empty list under either key.
        return Reply::ok(parse(R"({"todos":[],"configs":[]})"));
    });
    auto in = *platform::make_pipe();
    auto out = *platform::make_pipe();
    mcp::McpSession session(options(4));
    std::thread server([&] {
        EXPECT_TRUE(mcp::serve_streams(session, in.reader.native_handle(), out.writer.native_handle()));
        out.writer.close();
    });
    // Gives one line of the stream; call(2, "run_list") asks for that tool with id 2 and no
    // arguments.
    const auto call = [](int id, std::string_view tool) {
        return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"{}"}}}})", id, tool) +
               "\n";
    };
    ASSERT_TRUE(in.writer.write_all(call(1, "todo_list")));
    ASSERT_TRUE(in.writer.write_all(call(2, "run_list")));
    ASSERT_TRUE(in.writer.write_all("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}\n"));
    // The input ends while the first call is still held, so serve_streams must wait for that
    // answer before it returns.
    in.writer.close();
    std::string answers;
    char buffer[4096];
    // Reads until the total number of lines is reached or the stream ends, so a missing answer at
    // the end shows as a failed check and not as a hang.
    auto read_lines = [&](int wanted) {
        while (std::ranges::count(answers, '\n') < wanted) {
            auto n = out.reader.read_some(buffer);
            if (!n || *n == 0) return;
            answers.append(buffer, *n);
        }
    };
    // The second call and the ping are answered while the first is held.
    read_lines(2);
    // The order of the two ready answers is left open, so they are searched for by id.
    EXPECT_EQ(answers.find("\"id\":1,"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\"id\":2,"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\"id\":3,"), std::string::npos) << answers;
    // Must come before the next read, which would otherwise wait for an answer that cannot arrive.
    release.set_value();
    // Asks for a fourth line that should not exist, so that reading goes on to the end of the
    // stream and a stray extra answer would be counted.
    read_lines(4);
    server.join();
    EXPECT_EQ(std::ranges::count(answers, '\n'), 3) << answers;
    EXPECT_NE(answers.find("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":\"text\",\"text\":"
                           "\"The user has no to-dos.\"}]}}\n"),
              std::string::npos)
        << answers;
}

TEST_F(McpSessionTest, a_restart_after_initialize_is_found_by_the_first_call) {
    bool first_connection = true;
    serve([&](const std::string& method, const Json&) -> Reply {
        // Initialize asks for the preference, and the endpoint closes right after answering it, so
        // the loss falls between initialize and the first tool call.
        if (method == "browser.preference") {
            first_connection = false;
            Reply reply = Reply::ok(parse(R"({"preferred":"chrome","chrome_connected":true})"));
            reply.close_after = true;
            return reply;
        }
        return resolve_to(6, method, Reply::ok(parse(R"({"todos":[]})")));
    });
    mcp::McpSession session(options(std::nullopt));
    auto init = mcp::mcp_dispatch(session, R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
    ASSERT_TRUE(init);
    // The session still holds its connection, as nothing has been sent on it since the other end
    // closed.
    EXPECT_TRUE(session.connection);
    Json lost = mcp::call_tool(session, call_params("todo_list", Json::object()));
    EXPECT_TRUE(first_text(lost).get<std::string>().starts_with("Quillmarch restarted; try the tool again: "));
    EXPECT_EQ(first_text(mcp::call_tool(session, call_params("todo_list", Json::object()))), "The user has no to-dos.");
}

TEST_F(McpSessionTest, instructions_follow_the_browser_preference) {
    // The endpoint reads this variable at each request, so changing it between cases changes the
    // preference under one and the same session.
    std::string answer;
    serve([&](const std::string&, const Json&) -> Reply {
        if (answer == "error") return Reply::fail("unknown method `browser.preference`");
        return Reply::ok(parse(answer));
    });
    mcp::McpSession session(options(std::nullopt));
    struct Case {
        std::string answer;
        std::size_t length;
        std::string_view starts;
    };
    // The wording about Chrome not being connected needs an explicit false. A missing field, an
    // answer of the wrong type and an error all fall back to the text for a connected Chrome, 3370
    // characters long. Any edit to the instructions changes these lengths.
    for (const Case& c : {
             Case{R"({"preferred":"built_in","chrome_connected":false})", 3332,
                  "Web pages: the user prefers the built-in browser."},
             Case{R"({"preferred":"chrome","chrome_connected":false})", 3390,
                  "Web pages: the user prefers their own Chrome, but"},
             Case{R"({"preferred":"chrome","chrome_connected":true})", 3370,
                  "Web pages: the user prefers their own Chrome. Use"},
             Case{R"({"preferred":"chrome"})", 3370, "Web pages: the user prefers their own Chrome. Use"},
             Case{R"("odd")", 3370, "Web pages: the user prefers their own Chrome. Use"},
             Case{"error", 3370, "Web pages: the user prefers their own Chrome. Use"},
         }) {
        SCOPED_TRACE(c.answer);
        answer = c.answer;
        std::string text = mcp::instructions_text(session);
        EXPECT_EQ(text.size(), c.length);
        EXPECT_TRUE(text.starts_with("Quillmarch tools for this project.\n"));
        // The first line is 35 characters long with its newline, so the browser advice starts at
        // index 35.
        EXPECT_EQ(text.substr(35, c.starts.size()), c.starts);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
        EXPECT_TRUE(text.ends_with("device_logcat for logs."));
        // A failed preference request leaves the session unconnected, while an odd but successful
        // answer keeps the connection.
        EXPECT_EQ(session.connection.has_value(), c.answer != "error");
    }
    // With the endpoint gone the instructions must still come out whole, in their fallback form.
    m_server.reset();
    mcp::McpSession alone(options(std::nullopt));
    EXPECT_EQ(mcp::instructions_text(alone).size(), 3370u);
    EXPECT_FALSE(alone.connection);
}

// The answer is a prefix of the expected reply, which lets a case stop before a long message;
// nullopt means that no reply may be sent.
struct DispatchCase {
    std::string_view line;
    std::optional<std::string_view> answer;
};

// Messages that need no running program.
TEST_F(McpSessionTest, dispatch_of_one_line) {
    mcp::McpSession session(options(std::nullopt));
    for (const DispatchCase& c : {
             // An id that is present but null still gets an answer; a request without an id,
             // further down, is a notification and gets none.
             DispatchCase{R"({"id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
             // An id goes back as it came, or the request is refused under no id.
             DispatchCase{R"({"id":18446744073709551615,"method":"ping"})",
                          R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
             DispatchCase{R"({"id":-9223372036854775808,"method":"ping"})",
                          R"({"jsonrpc":"2.0","id":-9223372036854775808,"result":{}})"},
             DispatchCase{
                 R"({"id":18446744073709551616,"method":"tools/list"})",
                 R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"The request's id is neither)"},
             DispatchCase{R"({"id":1.5,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"},
             DispatchCase{R"({"id":{"k":["v"]},"method":"ping"})",
                          R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"},
             DispatchCase{R"({"id":"a"})",
                          R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"unknown method ``"}})"},
             DispatchCase{R"({"id":1,"method":"Ping"})",
                          R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"unknown method `Ping`"}})"},
             DispatchCase{"{", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":")"},
             DispatchCase{R"([{"id":1,"method":"ping"}])", std::nullopt},
             DispatchCase{R"({"method":"tools/call","params":{"name":"todo_list"}})", std::nullopt},
             DispatchCase{R"("ping")", std::nullopt},
         }) {
        SCOPED_TRACE(c.line);
        auto answer = mcp::mcp_dispatch(session, c.line);
        ASSERT_EQ(answer.has_value(), c.answer.has_value());
        if (answer) {
            // The two large ids that come back intact are the ends of the 64-bit ranges, 2^64-1
            // and -2^63. One more than the first no longer fits and is refused, like a fraction or
            // an object.
            EXPECT_TRUE(compact(*answer).starts_with(*c.answer)) << compact(*answer);
        }
    }
    EXPECT_FALSE(session.connection);
    auto broken = mcp::mcp_dispatch(session, "{");
    ASSERT_TRUE(broken);
    // The position counts from 1 and names the last character read, so a lone "{" is reported at
    // column 1.
    EXPECT_TRUE((*broken)["error"]["message"].get<std::string>().ends_with(" at line 1 column 1"))
        << (*broken)["error"]["message"];

    // A known protocol version is echoed. An unknown one, a number in place of a string, and null
    // params all get 2025-06-18.
    for (auto [params, version] :
         std::vector<std::pair<std::string, std::string>>{{R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
                                                          {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
                                                          {R"({"protocolVersion":"1999-01-01"})", "2025-06-18"},
                                                          {R"({"protocolVersion":20250326})", "2025-06-18"},
                                                          {R"(null)", "2025-06-18"}}) {
        auto init = mcp::mcp_dispatch(session, fmt::format(R"({{"id":2,"method":"initialize","params":{}}})", params));
        ASSERT_TRUE(init);
        const Json& result = (*init)["result"];
        EXPECT_EQ(result["protocolVersion"], version);
        std::vector<std::string> keys;
        for (const auto& [key, value] : result.items()) keys.push_back(key);
        // The order matters too: these keys are not alphabetical, so the comparison also relies on
        // Json keeping them as they were inserted.
        EXPECT_EQ(keys, (std::vector<std::string>{"protocolVersion", "capabilities", "serverInfo", "instructions"}));
        EXPECT_EQ(compact(result["capabilities"]), R"({"tools":{}})");
        EXPECT_EQ(compact(result["serverInfo"]), R"({"name":"quillmarch","version":"0.8.2"})");
    }
    auto list = mcp::mcp_dispatch(session, R"({"id":3,"method":"tools/list","params":{"cursor":"x"}})");
    ASSERT_TRUE(list);
    // The cursor is ignored: the full list comes in a single page.
    EXPECT_EQ((*list)["result"]["tools"].size(), 90u);
}

}  // namespace
