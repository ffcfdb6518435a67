// The server as agents start it: the built program's `mcp` sub-command, fed
// raw lines on its standard input.

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/process.h"
#include "recording_server.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

// What one finished run left behind. The code is empty when the program could not be started or
// waited for, and in the first case err holds the reason, so tests print err when the code is
// wrong.
struct Outcome {
    std::string out;
    std::string err;
    std::optional<int> code;
};

// Starts the built program afresh for each run, with a temporary data folder that belongs to the
// one test.
class McpLineClient : public ::testing::Test {
protected:
    // Feeds the whole input, closes it, and gathers both outputs and the exit code. Three pipes
    // are served at once, two by threads and stderr by the caller, because a child blocked on a
    // full output pipe would stop reading its input and neither side would move.
    Outcome run(const std::string& input, std::vector<std::string> args = {"mcp", "--workspace", "5"},
                bool close_output_first = false) {
        platform::ProcessSpec launch;
        launch.program = QM_PROGRAM_PATH;
        launch.arguments = std::move(args);
        launch.environment = platform::current_environment();
        // Points the program at the test's own folder, so it finds the control endpoint a test set
        // up there and not that of a program the user is running.
        launch.environment["QUILLMARCH_DATA_DIR"] = m_dir.path().string();
        launch.stdin_mode = platform::Stdio::Piped;
        auto child = platform::ChildProcess::spawn(launch);
        if (!child) return {.out = {}, .err = child.error().with_causes(), .code = std::nullopt};
        auto in = child->take_stdin();
        auto out = child->take_stdout();
        auto err = child->take_stderr();
        // Closed before any input is sent, so the server's very first answer already meets a pipe
        // without a reader.
        if (close_output_first) out.reset();
        std::thread writer([&] {
            // The result is ignored because a child that exits early, as with bad arguments,
            // leaves input unread, and that is no failure of the test.
            if (in) (void)in->write_all(input);
            // Closing the pipe is the end of input that lets the server finish; without it the
            // reads below would wait forever.
            in.reset();
        });
        Outcome outcome;
        std::thread reader([&] {
            if (out)
                if (auto text = out->read_to_end()) outcome.out = std::move(*text);
        });
        if (auto text = err->read_to_end()) outcome.err = std::move(*text);
        // Both threads use locals of this function, so they must be joined before it returns, and
        // the output is complete only once the reader has ended.
        reader.join();
        writer.join();
        if (auto status = child->wait()) outcome.code = status->code;
        return outcome;
    }

    // Splits at newlines only and keeps a carriage return, so an exact comparison also shows that
    // answers end in a bare newline. A last line without a newline still counts.
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    qm_test::TempDir m_dir;
};

TEST_F(McpLineClient, answers_requests_line_by_line_and_nothing_else) {
    std::string input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n"
        "\n"
        " \t \r\n"
        "[{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}]\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{\"name\":\"todo_list\"}}\n"
        "{\n"
        "{\"jsonrpc\":\"2.0\",\"id\":\"s\",\"method\":\"nope\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}";
    // Eight lines go in and four answers come out. The blank line, the line of spaces, the batch
    // in brackets and the call without an id get none; the last request is answered although no
    // newline ends it.
    Outcome outcome = run(input);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    auto lines = lines_of(outcome.out);
    ASSERT_EQ(lines.size(), 4u) << outcome.out;
    EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_TRUE(lines[1].starts_with(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":")")) << lines[1];
    EXPECT_NE(lines[1].find(" at line 1 column 1\"}}"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":"s","error":{"code":-32601,"message":"unknown method `nope`"}})");
    EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":3,"result":{}})");
}

TEST_F(McpLineClient, a_line_that_is_not_text_is_a_parse_error_and_a_closed_output_ends_the_server) {
    // The byte 0xff cannot occur in UTF-8, so the middle line fails before it is parsed as JSON.
    // The request after it is still answered, which shows that one bad line does not end the
    // session.
    Outcome bad = run("{\"id\":1,\"method\":\"ping\"}\n\xff\xfe\n{\"id\":2,\"method\":\"ping\"}\n");
    EXPECT_EQ(bad.code, 0) << bad.err;
    EXPECT_EQ(
        lines_of(bad.out),
        (std::vector<std::string>{
            R"({"jsonrpc":"2.0","id":1,"result":{}})",
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"The message is not valid UTF-8 text."}})",
            R"({"jsonrpc":"2.0","id":2,"result":{}})"}));

    // The failed write has to come back as an error for this message to appear; a process killed
    // by the broken pipe signal would print nothing and have no exit code of 1.
    Outcome closed = run("{\"id\":1,\"method\":\"ping\"}\n", {"mcp"}, true);
    EXPECT_EQ(closed.code, 1);
    EXPECT_NE(closed.err.find("quillmarch mcp: writing stdout: Broken pipe"), std::string::npos) << closed.err;

    // A workspace that is not a number is refused at the start with 2, distinct from the 1 of a
    // failed write.
    Outcome usage = run("", {"mcp", "--workspace", "x"});
    EXPECT_EQ(usage.code, 2);
}

// An agent that goes away while its call waits for the program: the server
// gives up the call, closing its connection (so that the program drops the
// call's work), and ends, however long the program would have taken.
TEST_F(McpLineClient, an_agent_that_leaves_while_its_call_waits_ends_the_call) {
    // Lets the test cut the slow answer short. It is declared before the server because the
    // answering thread reads it until the server's destructor has joined that thread.
    std::atomic<bool> released = false;
    mcp_test::RecordingServer server(m_dir.path() / "control.pipe", m_dir.path(),
                                     [&](const std::string&, const Json&) -> mcp_test::Reply {
                                         // Up to 2000 waits of 10 ms, or twenty seconds, unless
                                         // released earlier.
                                         for (int i = 0; i < 2000 && !released; ++i)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                         return mcp_test::Reply::ok(Json::object());
                                     });
    ASSERT_EQ(server.failure(), "");
    // Started by hand and not through run(), which closes the input at once. Here the input stays
    // open to the end, so the closed output alone can be what makes the server stop.
    platform::ProcessSpec launch;
    launch.program = QM_PROGRAM_PATH;
    launch.arguments = {"mcp", "--workspace", "5"};
    launch.environment = platform::current_environment();
    launch.environment["QUILLMARCH_DATA_DIR"] = m_dir.path().string();
    launch.stdin_mode = platform::Stdio::Piped;
    launch.stderr_mode = platform::Stdio::Null;
    auto child = platform::ChildProcess::spawn(launch);
    ASSERT_TRUE(child) << child.error().with_causes();
    auto in = child->take_stdin();
    auto out = child->take_stdout();
    ASSERT_TRUE(in && out);
    ASSERT_TRUE(
        in->write_all("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":"
                      "\"todo_list\"}}\n"));
    // Waits up to ten seconds for the call to arrive. Closing the output before that would test an
    // idle server and not one with a call under way.
    for (int i = 0; i < 1000 && server.calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.methods(), std::vector<std::string>{"todo.list"});
    out.reset();
    // The program would answer only after twenty seconds.
    auto ended = child->wait_for(std::chrono::seconds(10));
    // Set before the check, since a failed check returns at once and the server's destructor would
    // then wait for the rest of the twenty seconds.
    released = true;
    // The outer value is empty when waiting failed and the inner one when the ten seconds ran out.
    // Half of the twenty the answer takes, that limit shows the server did not wait for it.
    ASSERT_TRUE(ended && *ended) << "the server waited on";
    EXPECT_EQ((*ended)->code, 1);
}

// What the program answers is passed on as it is, pictures whose type is
// missing included (which stricter clients would refuse).
TEST_F(McpLineClient, tool_calls_reach_the_control_endpoint_of_the_data_folder) {
    mcp_test::RecordingServer server(
        m_dir.path() / "control.pipe", m_dir.path(), [](const std::string& method, const Json&) -> mcp_test::Reply {
            if (method == "browser.preference")
                return mcp_test::Reply::ok(*base::parse_json(R"({"preferred":"built_in"})"));
            return mcp_test::Reply::ok(*base::parse_json(R"({"width":10,"height":20,"images":[{"data":"AA=="}]})"));
        });
    ASSERT_EQ(server.failure(), "");
    // The input ends right after the third request, yet three answers and exit code 0 are
    // expected, so the server must finish a call under way before it ends.
    Outcome outcome =
        run("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-03-26\"}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"device_screenshot\","
            "\"arguments\":{\"serial\":\"e\"}}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/list\"}\n");
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    auto lines = lines_of(outcome.out);
    ASSERT_EQ(lines.size(), 3u) << outcome.out;
    // A tool call runs beside the requests after it, so the answers come by
    // id, each when ready.
    std::map<std::int64_t, std::string> by_id;
    // An answer without an id would be filed under 0, and two with the same id would overwrite
    // each other, so the size check after the loop proves three different ids.
    for (const std::string& line : lines) by_id[base::parse_json(line)->value("id", std::int64_t{0})] = line;
    ASSERT_EQ(by_id.size(), 3u) << outcome.out;
    Json init = *base::parse_json(by_id[1]);
    EXPECT_EQ(init["result"]["protocolVersion"], "2025-03-26");
    // Pins the length of the instructions in bytes; any change of wording that alters the length
    // needs a new number here.
    EXPECT_EQ(init["result"]["instructions"].get<std::string>().size(), 3332u);
    EXPECT_EQ(by_id[2], R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"10×20 px"},)"
                        R"({"type":"image","data":"AA==","mimeType":null}]}})");
    EXPECT_EQ((*base::parse_json(by_id[3]))["result"]["tools"].size(), 90u);
    auto calls = server.calls();
    // Three requests lead to two calls at the endpoint, and the screenshot is the second of them.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].method, "device.screenshot");
    // The folder the server was started in goes along: no --project names another.
    const std::string folder = std::filesystem::current_path().string();
    // Compared as text, so the order is checked too: the agent's own arguments first, then the
    // project id as the number given with --workspace, then the folder, which the child process
    // inherits from this test.
    EXPECT_EQ(base::to_json_text(calls[1].params),
              base::to_json_text(Json{{"serial", "e"}, {"project_id", 5}, {"agent_folder", folder}}));
}

}  // namespace
