/*
 * Runs the transport against a scripted fake server and checks what it reads, what it writes and
 * how it ends. A script is a list of steps, such as reading a number of messages, sending raw
 * bytes, writing to the error stream or exiting, and what the server received can be read back
 * afterwards. The tests cover framing, answers to the server's own requests, the bounded inbox of
 * notifications, and stopping. The last ones drive a command loop on top of the transport. Replies
 * arrive on the transport's own thread, so tests run the app until a condition holds.
 */
#include "lsp/transport.h"

#include <gtest/gtest.h>

#include "fake_server/fake_server.h"
#include "lsp/command_loop.h"
#include "lsp/error.h"
#include "platform/environment.h"
#include "runtime/test_app.h"
#include "test_support/log_capture.h"

namespace {

using base::Json;
using lsp_test::frame;
using lsp_test::response;
using namespace std::chrono_literals;

// A failed start is reported here and returned as null, so each caller asserts on the pointer
// before using it.
std::shared_ptr<lsp::Transport> spawn(const lsp_test::FakeServer& server) {
    auto transport = lsp::Transport::spawn(server.program(), {}, server.folder(), platform::current_environment());
    EXPECT_TRUE(transport) << (transport ? "" : transport.error().with_causes());
    return transport ? *transport : nullptr;
}

// What one request came to: its result as JSON text, "error: <message>", or
// "waiting" when nothing came in time.
std::string outcome(runtime::TestApp& app, runtime::Task<lsp::Reply>& task, std::chrono::milliseconds limit = 5s) {
    // The caller's task is replaced by the spawned one. After a timeout it therefore stays alive
    // in the caller's hands and is not cancelled on return.
    task = app.spawn(std::move(task));
    app.run_until([&] { return !task.is_pending(); }, limit);
    if (task.is_pending()) return "waiting";
    auto reply = task.take();
    // The task ended without producing a reply, which is kept apart from a reply that is an error.
    if (!reply) return "no value";
    if (!*reply) return "error: " + reply->error().message();
    return base::to_json_text(**reply);
}

// One row of the framing table: what the server does after reading the request, and what the
// request and the log must show for it.
struct FramingCase {
    const char* name;
    // What the server writes once it has read the request.
    std::vector<Json> steps;
    // In the form that outcome returns, so a string result keeps its JSON quotes.
    std::string expected;
    // A warning the reader logs, if any.
    const char* warning = "";
};

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(Transport, json_parts_are_counted_outside_strings) {
    EXPECT_EQ(lsp::json_part_count("1"), 1u);
    // The count starts at 1 and grows with the brace, the bracket, the comma between 1 and 2 and
    // the comma before b, which makes 5. The marks inside the string add nothing, even after the
    // escaped quote.
    EXPECT_EQ(lsp::json_part_count(R"({"a":[1,2],"b":"[,{\"[,"})"), 5u);
}

TEST(Transport, frames_of_every_shape_are_read_as_the_protocol_says) {
    // Many rows send this after something odd. Getting "good" shows both that the odd part was not
    // taken as the answer and that the reader found the start of the next message.
    const std::string good = frame(response(R"("good")"));
    // Lengths are written by hand where the header is under test: {"id":1,"result":7} is 19 bytes.
    // In the row on too many values, 500000 pieces give a bracket and a comma each, 1000000 in
    // all. The start, the outer brace, the comma before result, the outer bracket and the last
    // inner bracket add 5, hence 1000005.
    const std::vector<FramingCase> cases = {
        {"an extra header line is ignored",
         {Json{{"raw", "Content-Length: 19\r\nContent-Type: x\r\n\r\n" + std::string(R"({"id":1,"result":7})")}}},
         "7"},
        {"a lower-case header name sets no length",
         {Json{{"raw", "content-length: 19\r\n\r\n" + std::string(R"({"id":1,"result":1})") + "\n" + good}}},
         R"("good")"},
        {"a plus sign before the length is accepted",
         {Json{{"raw", "Content-Length: +19\r\n\r\n" + std::string(R"({"id":1,"result":2})")}}},
         "2"},
        {"blanks around the length are accepted",
         {Json{{"raw", "  Content-Length:19  \r\n\r\n" + std::string(R"({"id":1,"result":3})")}}},
         "3"},
        {"a letter after the length leaves it unset",
         {Json{{"raw", "Content-Length: 19a\r\n\r\n" + std::string(R"({"id":1,"result":1})") + "\n" + good}}},
         R"("good")"},
        {"stray lines between messages are skipped", {Json{{"raw", "hello\r\n\r\n\r\n" + good}}}, R"("good")"},
        {"an empty body is a bad message and the next one is read",
         {Json{{"raw", "Content-Length: 0\r\n\r\n" + good}}},
         R"("good")",
         "bad message from a language server: "},
        {"a body followed by another character is a bad message",
         {Json{{"raw", frame(response("1") + "x") + good}}},
         R"("good")",
         "bad message from a language server: "},
        {"a body followed by white space parses", {Json{{"raw", frame(response("4") + " \r\n")}}}, "4"},
        {"an announced body past what a parse may cost stops the server, saying why",
         {Json{{"raw", "Content-Length: 268435457\r\n\r\n"}}},
         "error: the language server sent a message of 268435457 bytes, more than the 16 MiB one may hold; it was "
         "stopped",
         "the language server sent a message of 268435457 bytes, more than the 16 MiB one may hold"},
        {"a body that would parse into more values than a message may cost is dropped unparsed",
         {Json{{"raw", frame(R"({"id":1,"result":[)" + repeated("[],", lsp::max_message_parts / 2) + "[]]}") + good}}},
         R"("good")",
         "a message from a language server of 1000005 parts, more than the 1000000 one may cost"},
        {"a batch array is dropped", {Json{{"raw", frame("[" + response(R"("batch")") + "]") + good}}}, R"("good")"},
        {"a string id is no answer to request 1",
         {Json{{"raw", frame(R"({"jsonrpc":"2.0","id":"1","result":"string"})") + good}}},
         R"("good")"},
        {"a result beside an error is the error",
         {Json{{"raw", frame(R"({"id":1,"result":3,"error":{"code":1,"message":"boom"}})")}}},
         "error: boom"},
        {"an error of null is a language server error",
         {Json{{"raw", frame(R"({"id":1,"error":null})")}}},
         "error: language server error"},
        {"neither result nor error is null", {Json{{"raw", frame(R"({"id":1})")}}}, "null"},
        {"a server that exits before answering stops the request",
         {Json{{"exit", 0}}},
         "error: the language server stopped"},
        {"the last error line, without its CR LF, says why the server stopped",
         {Json{{"stderr", "first line\r\nlast words\r\n   \r\n"}}, Json{{"exit", 1}}},
         "error: the language server stopped: last words"},
        {"an error line with a byte 0xFF is decoded with a replacement",
         {Json{{"stderr", std::string("bad \xC3\xBF byte\n")}}, Json{{"exit", 1}}},
         "error: the language server stopped: bad \xEF\xBF\xBD byte"},
        {"a 500-character error line keeps its first 300 characters",
         {Json{{"stderr", std::string(500, 'x') + "\n"}}, Json{{"exit", 1}}},
         "error: the language server stopped: " + std::string(300, 'x')},
        {"a server that never answers leaves the request waiting", {}, "waiting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qm_test::LogCapture log;
        runtime::TestApp app;
        // The server first waits for the request. An answer sent earlier could arrive before id 1
        // was registered, and would be dropped as unknown.
        std::vector<Json> steps{Json{{"read", 1}}};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        lsp_test::FakeServer server(steps);
        auto transport = spawn(server);
        ASSERT_TRUE(transport);
        auto task = transport->request("probe", Json::object());
        // The row that expects no answer has to sit out its whole limit, so it gets a short one.
        // For the others 5 seconds is reached only on failure.
        EXPECT_EQ(outcome(app, task, c.expected == "waiting" ? 300ms : 5s), c.expected);
        auto warnings = log.messages("WARN", lsp::log_target::transport);
        if (*c.warning) {
            // Exactly one warning is allowed, and only its start is compared, because the parser's
            // own wording follows it.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].substr(0, std::string(c.warning).size()), c.warning);
        } else {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        }
    }
}

TEST(Transport, server_requests_are_answered_and_notifications_passed_on) {
    runtime::TestApp app;
    lsp_test::FakeServer server(Json::array({
        Json{
            {"send", Json{{"jsonrpc", "2.0"},
                          {"id", "c"},
                          {"method", "workspace/configuration"},
                          {"params", Json{{"items", Json::array({Json::object(), Json::object(), Json::object()})}}}}}},
        Json{{"send", Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "workspace/configuration"}}}},
        Json{
            {"send",
             Json{{"jsonrpc", "2.0"}, {"id", 8}, {"method", "client/registerCapability"}, {"params", Json::object()}}}},
        Json{{"send", Json{{"jsonrpc", "2.0"}, {"method", "window/logMessage"}}}},
        Json{{"read", 3}},
    }));
    auto transport = spawn(server);
    ASSERT_TRUE(transport);
    auto notifications = transport->take_notifications();
    // The coroutine reaches notifications through the lambda object, so the lambda has a name and
    // outlives the task.
    auto next = [&]() -> runtime::Task<std::optional<lsp::Notification>> { co_return co_await notifications.recv(); };
    auto received = app.block_on(next());
    ASSERT_TRUE(received && *received);
    EXPECT_EQ((*received)->method, "window/logMessage");
    EXPECT_TRUE((*received)->params.is_null());
    // The notification can be received before the server has read the three answers, so their
    // arrival is waited for separately.
    ASSERT_TRUE(app.run_until([&] { return server.received().size() == 3; }));
    auto answers = server.received();
    // Each answer carries the id as it came, a string or a number. Three items asked for give
    // three nulls.
    EXPECT_EQ(answers[0], Json::parse(R"({"jsonrpc":"2.0","id":"c","result":[null,null,null]})"));
    // Without params there are no items to count, so the result is an empty array and not null.
    EXPECT_EQ(answers[1], Json::parse(R"({"jsonrpc":"2.0","id":7,"result":[]})"));
    // Requests other than for configuration are answered with null, so that the server is not left
    // waiting.
    EXPECT_EQ(answers[2], Json::parse(R"({"jsonrpc":"2.0","id":8,"result":null})"));
}

TEST(Transport, a_dropped_request_leaves_the_next_one_its_answer) {
    runtime::TestApp app;
    lsp_test::FakeServer server(Json::array({
        Json{{"read", 2}},
        Json{{"raw", frame(response(R"("first")")) + frame(R"({"jsonrpc":"2.0","id":2,"result":"second"})")}},
    }));
    auto transport = spawn(server);
    ASSERT_TRUE(transport);
    {
        // The receiver dies at the end of this block while request 1 is still registered. Its late
        // answer must be discarded without disturbing request 2, which is sent next.
        auto dropped = transport->send_request("first", nullptr);
        ASSERT_TRUE(dropped);
    }
    auto task = transport->request("second", nullptr);
    EXPECT_EQ(outcome(app, task), R"("second")");
    auto sent = server.received();
    ASSERT_EQ(sent.size(), 2u);
    // Ids start at 1, and null params are written out instead of being left away.
    EXPECT_EQ(base::to_json_text(sent[0]), R"({"jsonrpc":"2.0","id":1,"method":"first","params":null})");
    EXPECT_EQ(sent[1]["id"], 2);
}

TEST(Transport, releasing_the_transport_ends_the_server_and_fails_what_waits) {
    runtime::TestApp app;
    lsp_test::FakeServer server(
        Json::array({Json{{"read", 1}}, Json{{"stderr", "still here\n"}}, Json{{"sleep", 60}}}));
    auto transport = spawn(server);
    ASSERT_TRUE(transport);
    auto receiver = transport->send_request("probe", nullptr);
    ASSERT_TRUE(receiver);
    int pid = *transport->pid();
    // The server must have read the request before the release, so that the request is truly
    // waiting for an answer.
    ASSERT_TRUE(app.run_until([&] { return server.received().size() == 1; }));
    transport.reset();
    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
    // nobody has waited for still counts as existing, so this also shows that it was reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "the server still runs";
    auto task = lsp::await_reply(std::move(*receiver));
    std::string text = outcome(app, task);
    // Only the start is compared: whether the server's error line was read before the end depends
    // on timing.
    EXPECT_TRUE(text.starts_with("error: the language server stopped")) << text;
}

TEST(NotificationInbox, keeps_only_the_newest_diagnostics_of_a_file_and_refuses_past_its_bound) {
    lsp::NotificationInbox inbox;
    const auto published = [](const char* uri, int version) {
        return lsp::Notification{"textDocument/publishDiagnostics", Json{{"uri", uri}, {"version", version}}};
    };
    ASSERT_TRUE(inbox.push(published("file:///a", 1)));
    ASSERT_TRUE(inbox.push({"window/logMessage", nullptr}));
    ASSERT_TRUE(inbox.push(published("file:///b", 1)));
    // The newer version takes the place of version 1 at the front instead of joining the end, as
    // the order checked below shows.
    ASSERT_TRUE(inbox.push(published("file:///a", 2)));
    std::vector<std::string> taken;
    for (const lsp::Notification& n : inbox.take())
        taken.push_back(n.method + " " + base::json_string(n.params, "uri").value_or("") + " " +
                        std::to_string(n.params.is_object() ? n.params.value("version", 0) : 0));
    // The log message has null params, so its uri is empty and its version 0. That is why two
    // blanks stand in its text.
    EXPECT_EQ(taken, (std::vector<std::string>{"textDocument/publishDiagnostics file:///a 2", "window/logMessage  0",
                                               "textDocument/publishDiagnostics file:///b 1"}));

    // One diagnostics entry and one less than the limit of log messages fill the inbox exactly.
    ASSERT_TRUE(inbox.push(published("file:///a", 3)));
    for (std::size_t i = 1; i < lsp::max_waiting_notifications; ++i)
        ASSERT_TRUE(inbox.push({"window/logMessage", nullptr}));
    EXPECT_FALSE(inbox.push({"window/logMessage", nullptr}));
    // A file that is not yet waiting needs a new place, so a full inbox refuses it, unlike the
    // newer diagnostics for a file that already has one.
    EXPECT_FALSE(inbox.push(published("file:///new", 1)));
    EXPECT_TRUE(inbox.push(published("file:///a", 4))) << "a file's newer diagnostics take the older ones' place";
    EXPECT_EQ(inbox.take().size(), lsp::max_waiting_notifications);
    // Taking empties the inbox, and a refusal leaves no lasting mark on it.
    EXPECT_TRUE(inbox.push({"window/logMessage", nullptr}));
}

// A server that gets too far ahead of its reader, or never ends a header
// line, is stopped, and its stop says why.
TEST(Transport, a_server_that_floods_or_never_ends_a_header_line_is_stopped_saying_why) {
    std::string flood;
    const std::string log = frame(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"x"}})");
    // The loop runs one past the limit: 10000 messages fit and the next one is refused.
    for (std::size_t i = 0; i <= lsp::max_waiting_notifications; ++i) flood += log;
    struct Case {
        const char* name;
        std::string raw;
        const char* reason;
    };
    // The first row pads a header with 65536 blanks and no line feed, which passes 64 KiB together
    // with its 17 leading bytes.
    const std::vector<Case> cases = {
        {"an endless header line", "Content-Length: 2" + std::string(lsp::max_line_bytes, ' '),
         "the language server sent a header line longer than 64 KiB; it was stopped"},
        {"a flood nobody takes", flood,
         "the language server sent messages faster than they could be taken (10000 waiting); it was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime::TestApp app;
        lsp_test::FakeServer server(Json::array({Json{{"raw", c.raw}}, Json{{"sleep", 60}}}));
        auto transport = spawn(server);
        ASSERT_TRUE(transport);
        // No request is outstanding here, so the recorded reason is the only sign of the stop. The
        // notifications are left untaken on purpose, so that the flood meets a full inbox.
        ASSERT_TRUE(app.run_until([&] { return transport->stopped_reason().has_value(); }));
        EXPECT_EQ(transport->stopped_reason(), c.reason);
    }
}

TEST(Transport, a_program_that_does_not_exist_does_not_start) {
    auto transport = lsp::Transport::spawn("/nonexistent/server", {}, "/", platform::current_environment());
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error().message(), "could not start /nonexistent/server");
}

TEST(CommandLoop, commands_reach_the_server_in_queue_order_and_closing_sends_exit) {
    runtime::TestApp app;
    lsp_test::FakeServer server(Json::array({Json{{"read", 2}}, Json{{"reply", "done"}}}));
    auto transport = spawn(server);
    ASSERT_TRUE(transport);
    int pid = *transport->pid();
    auto [sender, receiver] = runtime::unbounded_channel<lsp::ServerCommand>();
    auto [reply_sender, reply_receiver] = runtime::oneshot_channel<lsp::Reply>();
    // All three commands are queued before the loop exists, so their order on the wire can come
    // only from the queue.
    sender.send({lsp::ServerCommand::Notification{"textDocument/didOpen", Json::object()}});
    sender.send({lsp::ServerCommand::Request{"textDocument/completion", Json::object(), std::move(reply_sender)}});
    sender.send({lsp::ServerCommand::Notification{"textDocument/didChange", Json::object()}});
    {
        lsp::CommandLoop loop(transport, std::move(receiver));
        // The test gives up its own reference, so that it does not keep the server alive past the
        // end of the loop.
        transport.reset();
        ASSERT_TRUE(app.run_until([&] { return server.received().size() == 3; }));
        // Dropping the sender closes the queue. The loop is destroyed right after, at the end of
        // the block, and the check below expects the process to be gone by then.
        sender.reset();
    }
    EXPECT_NE(::kill(pid, 0), 0) << "the server still runs";
    // The server is killed right after "exit" is written, so it may not have
    // read it.
    auto methods = server.methods();
    ASSERT_GE(methods.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 3),
              (std::vector<std::string>{"textDocument/didOpen", "textDocument/completion", "textDocument/didChange"}));
    // A fourth message is allowed, as exit may have been read in time.
    EXPECT_LE(methods.size(), 4u);
}

}  // namespace

namespace {

TEST(CommandLoop, a_server_that_stops_reading_does_not_hold_the_loop_for_ever) {
    // The server sleeps for 30 seconds and reads nothing, so a write larger than the pipe cannot
    // finish by itself.
    lsp_test::FakeServer server(Json::array({Json{{"sleep", 30}}}));
    auto transport = spawn(server);
    ASSERT_TRUE(transport);
    int pid = *transport->pid();
    auto [sender, receiver] = runtime::unbounded_channel<lsp::ServerCommand>();
    // Far more than a pipe holds, so that the writer blocks.
    sender.send(
        {lsp::ServerCommand::Notification{"textDocument/didChange", Json{{"text", std::string(1 << 20, 'x')}}}});
    auto started = std::chrono::steady_clock::now();
    {
        lsp::CommandLoop loop(transport, std::move(receiver));
        transport.reset();
        // Gives the loop time to get stuck in the write before it is told to close.
        std::this_thread::sleep_for(100ms);
        sender.reset();
    }
    // Well below the server's 30 seconds of sleep, so passing means that the loop ended the server
    // instead of waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_NE(::kill(pid, 0), 0) << "the server still runs";
}

}  // namespace
