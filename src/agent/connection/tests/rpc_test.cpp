/*
 * Checks the JSON-RPC layer between this program and an agent without starting a process. What the
 * Rpc sends is read as text lines from the writer queue. What an agent would say is given as text
 * to the reader, which settles waiting calls through the table of pending calls and hands other
 * messages to an incoming queue. The tests pin the exact bytes sent, the numbering of ids, the
 * reading of replies and errors, and what becomes of calls once either direction has ended.
 */
#include <gtest/gtest.h>

#include "agent/connection/reader.h"
#include "agent/connection/rpc.h"
#include "printing.h"

namespace agent {
namespace {

using base::Json;

// Text that does not parse records a test failure and yields a null Json, so the caller goes on
// without touching an empty result. Use it only for text that is meant to be valid.
Json parse(std::string_view text) {
    auto parsed = base::parse_json(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : Json();
}

// An Rpc without a process: the test reads the writer queue itself.
struct Harness {
    // Only the writer is filled in; the other parts keep their defaults. The receiver has to be
    // kept for as long as sends should succeed, since they fail once it is gone.
    Harness() {
        auto [sender, receiver] = make_writer_queue();
        written = std::move(receiver);
        Rpc::Parts parts;
        parts.writer = std::move(sender);
        rpc = std::make_shared<Rpc>(std::move(parts));
    }
    // Takes what is queued and does not wait for more, so a second call shows only what was sent
    // since the first. Tests also use it to throw away the lines of their setup.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        while (auto line = written.try_pop()) out.push_back(std::move(*line));
        return out;
    }
    WriterReceiver written;
    std::shared_ptr<Rpc> rpc;
};

// Only requests use up ids: the two here get 1 and 2, although a notification and two responses
// are sent between them.
TEST(Rpc, messages_are_compact_lines_with_keys_in_order_and_ids_from_one) {
    Harness h;
    // The key `b` stands before `a` on purpose: sorting the keys anywhere on the way would change
    // the line expected below.
    PendingReply first = h.rpc->request("initialize", parse(R"({"b":1,"a":[true,null]})"));
    ASSERT_TRUE(h.rpc->send_notification("session/cancel", parse(R"({"sessionId":"s"})")));
    ASSERT_TRUE(h.rpc->respond(Json("req-1"), Json::object()));
    ASSERT_TRUE(h.rpc->respond(Json(), std::unexpected(RpcError{-32601, "Quillmarch does not support `x/y`"})));
    PendingReply second = h.rpc->request("session/new", Json());
    ASSERT_TRUE(h.rpc->respond(Json(5u), Json("ok")));

    // The whole text is compared, line end included, because each message must be exactly one
    // line. Null params are written out as `null` and not left away.
    EXPECT_EQ(h.lines(),
              (std::vector<std::string>{
                  "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"b\":1,\"a\":[true,null]}}\n",
                  "{\"jsonrpc\":\"2.0\",\"method\":\"session/cancel\",\"params\":{\"sessionId\":\"s\"}}\n",
                  "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{}}\n",
                  "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32601,\"message\":\"Quillmarch does not "
                  "support `x/y`\"}}\n",
                  "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"session/new\",\"params\":null}\n",
                  "{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":\"ok\"}\n",
              }));
    // The two requests are still unanswered and so have an entry each; the notification and the
    // responses leave none. The mutex must be held while `calls` is read.
    std::lock_guard lock(h.rpc->pending_calls()->mutex);
    EXPECT_EQ(h.rpc->pending_calls()->calls.size(), 2u);
}

// Takes an id the whole way round: the line is read into a Request, and `respond` writes an answer
// from the id stored in it. An id that cannot be repeated exactly must not come back altered, as
// the agent could not match the answer to its request.
TEST(Rpc, an_agents_request_id_goes_back_as_it_came_or_the_request_is_refused_under_no_id) {
    const std::string refused =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"The request's id is neither a string nor a )"
        R"(whole number of at most 64 bits, so it cannot be answered."}})"
        "\n";
    struct Case {
        const char* line;
        std::string answer;
    };
    // The first two ids are the ends of the accepted range, 2^64-1 and -2^63; the fourth and fifth
    // lie one beyond each end and are refused. `1e2` equals 100 but is refused too, so the way the
    // number is written counts as well as its value.
    const Case cases[] = {
        {R"({"id":18446744073709551615,"method":"session/request_permission"})",
         "{\"jsonrpc\":\"2.0\",\"id\":18446744073709551615,\"result\":{}}\n"},
        {R"({"id":-9223372036854775808,"method":"session/request_permission"})",
         "{\"jsonrpc\":\"2.0\",\"id\":-9223372036854775808,\"result\":{}}\n"},
        {R"({"id":"p-1","method":"session/request_permission"})",
         "{\"jsonrpc\":\"2.0\",\"id\":\"p-1\",\"result\":{}}\n"},
        {R"({"id":18446744073709551616,"method":"session/request_permission"})", refused},
        {R"({"id":-9223372036854775809,"method":"session/request_permission"})", refused},
        {R"({"id":1e2,"method":"session/request_permission"})", refused},
        {R"({"id":[1],"method":"session/request_permission"})", refused},
    };
    for (const Case& c : cases) {
        Harness h;
        auto [sender, receiver] = make_incoming_queue();
        PendingCalls pending;
        handle_agent_line(c.line, pending, sender);
        std::optional<AgentMessage> read = receiver.try_pop();
        ASSERT_TRUE(read) << c.line;
        const auto* request = std::get_if<AgentMessage::Request>(&read->value);
        ASSERT_NE(request, nullptr) << c.line;
        // The same successful result is passed for each row. For an id that cannot be repeated, it
        // is `respond` that writes the refusal in its place, so the code that handles the request
        // needs no check of its own.
        ASSERT_TRUE(h.rpc->respond(request->id, Json::object()));
        EXPECT_EQ(h.lines(), std::vector<std::string>{c.answer}) << c.line;
    }
}

TEST(Rpc, error_texts) {
    EXPECT_EQ((RpcError{-32601, "Method not found"}).text(), "Method not found (code -32601)");
    EXPECT_EQ((RpcError{-32601, "M"}).debug_text(), "RpcError { code: -32601, message: \"M\" }");
    EXPECT_EQ(CallError::exited().text(), "the agent process exited");
    EXPECT_FALSE(CallError::exited().is_rpc());
    // The message equals the text of `exited()`, yet the error still counts as an RPC error.
    // Callers must tell the two apart with `is_rpc()`, not by the text.
    CallError wrapped = CallError::rpc(RpcError{-32000, "the agent process exited"});
    ASSERT_TRUE(wrapped.is_rpc());
    EXPECT_EQ(wrapped.rpc_error()->code, -32000);
    EXPECT_EQ(fmt::format("{}", wrapped), "the agent process exited (code -32000)");
}

// `result` is JSON text and is parsed before it is compared. It is looked at only when `error` is
// none.
struct OutcomeRow {
    const char* name;
    const char* reply;
    std::optional<RpcError> error;  // none: success with `result`
    const char* result = "null";
};

// The rows fix how an error object is reduced to a code and a message. A code that is no whole
// number in the signed 64-bit range becomes -32603, and a message that is no string becomes
// "unknown error". A detail found in `data` is trimmed and added after a colon, so "M" with "  D
// " gives "M: D", unless it is blank or the message already contains it.
TEST(Rpc, reply_outcomes) {
    const OutcomeRow rows[] = {
        {"result", R"({"id":1,"result":{"x":1}})", std::nullopt, R"({"x":1})"},
        {"neither result nor error", R"({"id":1})", std::nullopt, "null"},
        {"code and message", R"({"id":1,"error":{"code":-32601,"message":"M"}})", RpcError{-32601, "M"}},
        {"no code, string data trimmed", R"({"id":1,"error":{"message":"M","data":"  D  "}})",
         RpcError{-32603, "M: D"}},
        {"detail already in message",
         R"({"id":1,"error":{"code":1,"message":"failed: D here","data":{"details":" D "}}})",
         RpcError{1, "failed: D here"}},
        {"data message when details is no string",
         R"({"id":1,"error":{"code":2,"message":"M","data":{"details":5,"message":"why"}}})", RpcError{2, "M: why"}},
        {"data error as last resort", R"({"id":1,"error":{"code":2,"message":"M","data":{"error":"E"}}})",
         RpcError{2, "M: E"}},
        {"blank detail", R"({"id":1,"error":{"code":2,"message":"M","data":"   "}})", RpcError{2, "M"}},
        {"null error beats result", R"({"id":1,"error":null,"result":{}})", RpcError{-32603, "unknown error"}},
        {"fraction code", R"({"id":1,"error":{"code":1.5,"message":"M"}})", RpcError{-32603, "M"}},
        {"code above the signed range", R"({"id":1,"error":{"code":9223372036854775808,"message":"M"}})",
         RpcError{-32603, "M"}},
        {"largest signed code", R"({"id":1,"error":{"code":9223372036854775807,"message":"M"}})",
         RpcError{9223372036854775807LL, "M"}},
        {"message not a string", R"({"id":1,"error":{"code":3,"message":7}})", RpcError{3, "unknown error"}},
    };
    for (const auto& row : rows) {
        ReplyOutcome outcome = reply_outcome(parse(row.reply));
        if (row.error) {
            ASSERT_FALSE(outcome) << row.name;
            EXPECT_EQ(outcome.error(), *row.error) << row.name;
        } else {
            ASSERT_TRUE(outcome) << row.name;
            EXPECT_EQ(*outcome, parse(row.result)) << row.name;
        }
    }
}

// Feeds the agent's output to the reader and drains the queue on this
// thread, as the connection's consumer would.
std::vector<AgentMessage> read_all(Harness& h, std::string output) {
    auto [sender, receiver] = make_incoming_queue();
    TextSource source(std::move(output), 7);
    // The reader runs to the end of the output before anything is taken from the queue, so the
    // queue has to hold all messages without blocking. The sender is given away so that none stays
    // open here while the loop below waits for the end.
    read_agent_messages(source, h.rpc->pending_calls(), std::move(sender));
    std::vector<AgentMessage> out;
    while (auto message = next_message_blocking(receiver)) out.push_back(std::move(*message));
    return out;
}

TEST(Rpc, replies_complete_their_calls_and_errors_arrive_wrapped) {
    Harness h;
    // A fresh Rpc numbers from one, so this call is 1 and the next is 2, the ids used in the lines
    // fed below.
    PendingReply ok = h.rpc->request("a", Json());
    PendingReply refused = h.rpc->request("b", Json());
    auto messages = read_all(h,
                             "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"v\":1}}\n"
                             "{\"jsonrpc\":\"2.0\",\"id\":2,\"error\":{\"code\":-32601,\"message\":\"M\"}}\n");
    // Replies go to their calls and not into the consumer's queue, which leaves only the closing
    // message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].is<AgentMessage::Closed>());
    // Waiting is possible only after `read_all`: this same thread feeds the reader, so an earlier
    // wait would never be answered.
    CallResult a = ok.wait();
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, parse(R"({"v":1})"));
    CallResult b = refused.wait();
    ASSERT_FALSE(b);
    ASSERT_TRUE(b.error().is_rpc());
    EXPECT_EQ(b.error().text(), "M (code -32601)");
}

// The end of the output shows itself in two forms. Calls already waiting get an RPC error with
// code -32000, while calls made later get the plain `exited()` error, so code that looks for an
// ended agent has to know both.
TEST(Rpc, calls_waiting_when_the_output_ends_fail_and_later_calls_fail_at_once) {
    Harness h;
    std::vector<PendingReply> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(h.rpc->request("session/prompt", Json::object()));
    (void)h.lines();
    auto messages = read_all(h, "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].is<AgentMessage::Closed>());
    for (auto& call : waiting) {
        CallResult result = call.wait();
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().is_rpc());
        EXPECT_EQ(*result.error().rpc_error(), (RpcError{-32000, "the agent process exited"}));
    }
    PendingReply late = h.rpc->request("session/new", Json::object());
    CallResult result = late.wait();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().is_rpc());
    EXPECT_EQ(result.error().text(), "the agent process exited");
    // The earlier lines were drained above, so an empty queue proves that the late request was not
    // written at all.
    EXPECT_TRUE(h.lines().empty());
}

TEST(Rpc, sends_fail_once_the_writer_has_ended) {
    Harness h;
    // Assigning an empty receiver destroys the real one, which the sender sees as the end of the
    // writer.
    h.written = WriterReceiver();
    auto notified = h.rpc->send_notification("session/cancel", Json::object());
    ASSERT_FALSE(notified);
    EXPECT_EQ(notified.error().text(), "the agent process exited");
    EXPECT_FALSE(h.rpc->respond(Json(1u), Json()));
    PendingReply call = h.rpc->request("x", Json());
    EXPECT_EQ(call.wait().error().text(), "the agent process exited");
    // The entry stays until the agent's output ends.
    std::lock_guard lock(h.rpc->pending_calls()->mutex);
    EXPECT_EQ(h.rpc->pending_calls()->calls.size(), 1u);
}

TEST(Rpc, an_abandoned_call_discards_its_late_reply) {
    Harness h;
    { PendingReply dropped = h.rpc->request("a", Json()); }
    auto messages = read_all(h, "{\"id\":1,\"result\":1}\n");
    // The end of the output alone accounts for one message, so the late reply has added none to
    // the consumer's queue.
    ASSERT_EQ(messages.size(), 1u);
    std::lock_guard lock(h.rpc->pending_calls()->mutex);
    EXPECT_TRUE(h.rpc->pending_calls()->calls.empty());
}

TEST(Rpc, dropping_the_consumer_still_delivers_queued_replies) {
    Harness h;
    PendingReply call = h.rpc->request("a", Json());
    {
        // Nothing is ever taken from this queue, and it is gone before the wait below. The reply
        // must therefore reach its call through the pending table alone, even with another message
        // queued behind it.
        auto [sender, receiver] = make_incoming_queue();
        TextSource source("{\"id\":1,\"result\":\"late\"}\n{\"method\":\"n\"}\n");
        read_agent_messages(source, h.rpc->pending_calls(), std::move(sender));
    }
    CallResult result = call.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Json("late"));
}

}  // namespace
}  // namespace agent
