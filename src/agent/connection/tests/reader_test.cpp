/*
 * Feeds prepared agent output through the reader and checks what reaches the message queue, the
 * calls waiting for replies and the log. Each line is one JSON message: a reply goes to its
 * pending call, while requests, notifications and session updates go into the queue, which ends
 * with a closing message. Most tests use a helper that runs the reader to its end on the test's
 * own thread and drains the queue afterwards, so everything is still queued while the reader
 * works. The tests of a full queue build it by hand with room for four, because they depend on
 * when messages are taken.
 */
#include <thread>

#include <gtest/gtest.h>

#include "agent/connection/reader.h"
#include "base/text.h"
#include "test_support/log_capture.h"

namespace agent {
namespace {

using base::Json;

// Outcome of one run: the queued messages in order, the closing one included, and the warnings
// that were logged.
struct Read {
    std::vector<AgentMessage> messages;
    std::vector<std::string> warnings;
};

// Runs the reader over the output with `waiting` ids registered as pending
// calls, and drains the queue.
Read read_output(std::string output, std::vector<std::uint64_t> waiting = {},
                 std::vector<PendingReply>* replies = nullptr) {
    // Must exist before the reader runs, since only what is logged during its life lands in the
    // file read below.
    qm_test::LogCapture log;
    auto pending = std::make_shared<PendingCalls>();
    // Replies are stored in the order of the given ids, so replies[i] belongs to waiting[i].
    for (auto id : waiting) {
        auto [sender, reply] = make_reply_slot();
        pending->calls.emplace(id, std::move(sender));
        if (replies) replies->push_back(std::move(reply));
    }
    auto [sender, receiver] = make_incoming_queue();
    TextSource source(std::move(output), 5);
    // Nothing takes messages during this call, so a test's output must fit the queue's default
    // room. The sender is given away, which lets the loop below end once the queue is empty.
    read_agent_messages(source, pending, std::move(sender));
    Read out;
    while (auto message = next_message_blocking(receiver)) out.messages.push_back(std::move(*message));
    out.warnings = log.messages("WARN", "qm_agent::rpc");
    return out;
}

TEST(Reader, frames_lines_with_crlf_blank_lines_and_a_last_line_without_feed) {
    // The first two lines hold only white space and are skipped without a warning. The last
    // message has no line feed and still counts, which with the closing message makes four.
    Read r = read_output("\n   \t \r\n{\"method\":\"a\"}\r\n{\"method\":\"b\",\"params\":[1]}\n{\"method\":\"c\"}");
    EXPECT_TRUE(r.warnings.empty());
    ASSERT_EQ(r.messages.size(), 4u);
    EXPECT_EQ(r.messages[0].as<AgentMessage::Notification>().method, "a");
    // Missing params read as null and not as an empty object.
    EXPECT_TRUE(r.messages[0].as<AgentMessage::Notification>().params.is_null());
    EXPECT_EQ(r.messages[1].as<AgentMessage::Notification>().params, Json::array({1}));
    EXPECT_EQ(r.messages[2].as<AgentMessage::Notification>().method, "c");
    EXPECT_TRUE(r.messages[3].is<AgentMessage::Closed>());
}

TEST(Reader, warns_about_invalid_json_and_messages_without_method_or_id) {
    std::string long_line(250, 'y');
    long_line.replace(0, 3, "\xC3\xA9z");  // a two-byte character counts as one
    // Two objects on one line are invalid as a whole, so neither a nor b is handed on. The array
    // is valid JSON but not an object, and gets the same warning as an object without method or
    // id.
    Read r =
        read_output("{\"method\":\"a\"}{\"method\":\"b\"}\n" + long_line + "\n[{\"id\":1}]\n{\"jsonrpc\":\"2.0\"}\n");
    ASSERT_EQ(r.warnings.size(), 4u);
    EXPECT_TRUE(r.warnings[0].starts_with("agent sent invalid JSON ("));
    EXPECT_TRUE(r.warnings[0].ends_with("): {\"method\":\"a\"}{\"method\":\"b\"}")) << r.warnings[0];
    // The quoted text is cut at 200 characters, not bytes. The first character takes two bytes, so
    // 200 characters are the first 201 bytes.
    EXPECT_TRUE(r.warnings[1].ends_with("): " + long_line.substr(0, 201))) << r.warnings[1];
    EXPECT_EQ(r.warnings[2], "agent sent a message with neither method nor id");
    EXPECT_EQ(r.warnings[3], "agent sent a message with neither method nor id");
    // Only the closing message is left: bad lines are logged and skipped, and reading goes on.
    ASSERT_EQ(r.messages.size(), 1u);
}

TEST(Reader, only_unsigned_integer_ids_match_waiting_calls_and_only_once) {
    std::vector<PendingReply> replies;
    // The text "7", the fraction 7.0 and -7 match nothing. The first plain 7 settles the call with
    // 4 and removes it, so the second one, carrying 5, is ignored silently. In the last line the
    // method is a number and does not count, which makes the line a reply to call 3.
    Read r = read_output(
        "{\"id\":\"7\",\"result\":1}\n{\"id\":7.0,\"result\":2}\n{\"id\":-7,\"result\":3}\n"
        "{\"id\":7,\"result\":4}\n{\"id\":7,\"result\":5}\n{\"method\":5,\"id\":3,\"result\":6}\n",
        {7, 3}, &replies);
    EXPECT_TRUE(r.warnings.empty());
    // Replies never enter the queue, so the closing message is alone in it.
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(replies[0].wait().value(), Json(4));
    EXPECT_EQ(replies[1].wait().value(), Json(6));
}

TEST(Reader, requests_keep_their_id_and_session_update_with_an_id_is_a_request) {
    // The id is kept as the JSON the agent sent, since the answer has to repeat it. A null id is
    // still an id, so the second line is a request and not a notification.
    Read r = read_output(
        "{\"id\":\"abc\",\"method\":\"session/request_permission\",\"params\":{\"x\":1}}\n"
        "{\"id\":null,\"method\":\"fs/read_text_file\"}\n"
        "{\"id\":4,\"method\":\"session/update\",\"params\":{\"sessionId\":\"s\",\"update\":{}}}\n");
    ASSERT_EQ(r.messages.size(), 4u);
    auto& first = r.messages[0].as<AgentMessage::Request>();
    EXPECT_EQ(first.method, "session/request_permission");
    EXPECT_EQ(first.id, Json("abc"));
    EXPECT_EQ(first.params, Json::parse(R"({"x":1})"));
    auto& second = r.messages[1].as<AgentMessage::Request>();
    EXPECT_TRUE(second.id.is_null());
    EXPECT_TRUE(second.params.is_null());
    // Having an id decides before the method name does: this line has the shape of an update but
    // expects an answer.
    EXPECT_EQ(r.messages[2].as<AgentMessage::Request>().method, "session/update");
}

TEST(Reader, session_updates_carry_their_parent_tool_use_and_rate_limit) {
    const std::string chunk = R"("sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"hi"})";
    // Of seven lines only the first three give an update. The others lack the update, have a
    // number as session id, hold a chunk without content, or have no params, and are dropped
    // without a warning.
    Read r = read_output(
        R"({"method":"session/update","params":{"sessionId":"s1","update":{)" + chunk +
        R"(,"_meta":{"claudeCode":{"parentToolUseId":"tu"},"_claude/rateLimit":{"status":"allowed"}}}}})"
        "\n"
        R"({"method":"session/update","params":{"sessionId":"s2","update":{)" +
        chunk +
        R"(,"_meta":{"claudeCode":{"parentToolUseId":5},"_claude/rateLimit":"x"}},"_meta":{}}})"
        "\n"
        R"({"method":"session/update","params":["s3",{"sessionUpdate":"plan","entries":[]}]})"
        "\n"
        R"({"method":"session/update","params":{"sessionId":"s4"}})"
        "\n"
        R"({"method":"session/update","params":{"sessionId":4,"update":{)" +
        chunk +
        "}}}\n"
        R"({"method":"session/update","params":{"sessionId":"s5","update":{"sessionUpdate":"agent_message_chunk"}}})"
        "\n"
        R"({"method":"session/update"})"
        "\n");
    EXPECT_TRUE(r.warnings.empty());
    ASSERT_EQ(r.messages.size(), 4u);
    auto& first = r.messages[0].as<AgentMessage::SessionUpdate>();
    EXPECT_EQ(first.session_id, "s1");
    EXPECT_EQ(first.update.kind, acp::SessionUpdateKind::AgentMessageChunk);
    EXPECT_EQ(first.parent_tool_use_id, "tu");
    EXPECT_EQ(first.rate_limit, Json::parse(R"({"status":"allowed"})"));
    auto& second = r.messages[1].as<AgentMessage::SessionUpdate>();
    EXPECT_EQ(second.session_id, "s2");
    // A parent id that is not a string and a rate limit that is not an object are left out, while
    // the update itself is still delivered.
    EXPECT_FALSE(second.parent_tool_use_id);
    EXPECT_FALSE(second.rate_limit);
    // Params given as an array are read by position: the session id first, then the update.
    EXPECT_EQ(r.messages[2].as<AgentMessage::SessionUpdate>().update.kind, acp::SessionUpdateKind::Plan);
    EXPECT_TRUE(r.messages[3].is<AgentMessage::Closed>());
}

TEST(Reader, invalid_utf8_is_replaced_before_parsing) {
    // The bad byte sits inside a JSON string. Replacing it before parsing keeps the line valid, so
    // one stray byte does not cost the whole message.
    Read r = read_output(
        "{\"method\":\"n\",\"params\":\"a\xFF"
        "b\"}\n");
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].as<AgentMessage::Notification>().params, Json("a\xEF\xBF\xBD"
                                                                          "b"));
}

TEST(Reader, stops_reading_while_the_queue_is_full) {
    auto pending = std::make_shared<PendingCalls>();
    auto [sender, receiver] = make_incoming_queue(4);
    std::string output;
    // Plain notifications are used because they cannot merge: each of the ten needs its own place
    // among the four.
    for (int i = 0; i < 10; ++i) output += fmt::format("{{\"method\":\"n{}\"}}\n", i);
    TextSource source(output);
    // The reader needs its own thread here, as it blocks on the fifth message until one is taken.
    // The lambda owns the sender and is mutable so that it can pass it on.
    std::thread reader([&, s = std::move(sender)]() mutable { read_agent_messages(source, pending, std::move(s)); });
    // The reader fills the queue and then waits for room.
    while (receiver.size() < 4) std::this_thread::yield();
    EXPECT_EQ(receiver.size(), 4u);
    std::vector<std::string> methods;
    while (auto message = next_message_blocking(receiver)) {
        // Leaves out the closing message, which is handed over as well.
        if (message->is<AgentMessage::Notification>())
            methods.push_back(message->as<AgentMessage::Notification>().method);
        EXPECT_LE(receiver.size(), 4u);
    }
    // Joined only after the queue is drained; before that the reader could still be waiting for
    // room and the join would not return.
    reader.join();
    ASSERT_EQ(methods.size(), 10u);
    EXPECT_EQ(methods.front(), "n0");
    EXPECT_EQ(methods.back(), "n9");
}

// One line of a text piece; `extra` goes into the update beside the content.
std::string piece(std::string_view session, std::string_view text, std::string_view kind = "agent_message_chunk",
                  std::string_view extra = "") {
    // Doubled braces are fmt's way to write a single one. The text goes in without JSON escaping,
    // so callers must pass characters that need none.
    return fmt::format(R"({{"method":"session/update","params":{{"sessionId":"{}","update":{{"sessionUpdate":"{}",)"
                       R"("content":{{"type":"text","text":"{}"}}{}}}}}}})"
                       "\n",
                       session, kind, text, extra);
}

// What the consumer was handed, one word per message: the text of a piece,
// a notification's method, "end" for the end of the output.
std::vector<std::string> handed(const Read& r) {
    std::vector<std::string> out;
    for (const AgentMessage& m : r.messages) {
        if (m.is<AgentMessage::SessionUpdate>()) {
            // Gives null for an update that is not a content chunk; both that and content other
            // than text show up as "?".
            const auto* chunk = m.as<AgentMessage::SessionUpdate>().update.get<acp::ContentChunk>();
            const auto* text = chunk ? std::get_if<acp::TextContent>(&chunk->content.payload) : nullptr;
            out.push_back(text ? text->text : "?");
        } else if (m.is<AgentMessage::Notification>()) {
            out.push_back(m.as<AgentMessage::Notification>().method);
        } else {
            // Stands for whatever is neither an update nor a notification; in these tests that is
            // the closing message.
            out.push_back("end");
        }
    }
    return out;
}

TEST(Reader, text_pieces_still_queued_merge_with_their_neighbour_of_the_same_message_only) {
    const std::string note = "{\"method\":\"n\"}\n";
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> expected;
    };
    // A piece joins only the entry directly before it in the queue, and only if session, kind and
    // message id agree and it carries no parent or rate limit of its own. In the second case b
    // cannot reach back past the notification to a, but c still joins b, which gives a, n, bc.
    const std::vector<Case> cases = {
        {"pieces of one message", piece("s", "a") + piece("s", "b") + piece("s", "c"), {"abc", "end"}},
        {"another message between keeps the order",
         piece("s", "a") + note + piece("s", "b") + piece("s", "c"),
         {"a", "n", "bc", "end"}},
        {"another session", piece("s", "a") + piece("t", "b"), {"a", "b", "end"}},
        {"a thought beside the message", piece("s", "a") + piece("s", "b", "agent_thought_chunk"), {"a", "b", "end"}},
        {"thoughts merge too",
         piece("s", "a", "agent_thought_chunk") + piece("s", "b", "agent_thought_chunk"),
         {"ab", "end"}},
        {"another message id",
         piece("s", "a", "agent_message_chunk", R"(,"messageId":"m1")") +
             piece("s", "b", "agent_message_chunk", R"(,"messageId":"m2")"),
         {"a", "b", "end"}},
        {"a piece of a sub-agent",
         piece("s", "a") + piece("s", "b", "agent_message_chunk", R"(,"_meta":{"claudeCode":{"parentToolUseId":"t"}})"),
         {"a", "b", "end"}},
        {"a piece with a rate limit",
         piece("s", "a") + piece("s", "b", "agent_message_chunk", R"(,"_meta":{"_claude/rateLimit":{}})"),
         {"a", "b", "end"}},
    };
    // The helper takes nothing until the reader is done, so the pieces are sure to be queued
    // together and the merging does not depend on timing.
    for (const Case& c : cases) EXPECT_EQ(handed(read_output(c.output)), c.expected) << c.name;
}

TEST(Reader, a_full_queue_still_takes_text_pieces_and_merges_them_up_to_their_limit) {
    auto pending = std::make_shared<PendingCalls>();
    // Room for four entries, and nobody takes any while the reader runs: had
    // a single piece waited for room, the reader would never end.
    auto [sender, receiver] = make_incoming_queue(4);
    // Two halves alone fit the limit, but not with the hundred short pieces before them. That
    // places the split exactly between the halves.
    const std::string half(merged_chunk_limit / 2, 'x');
    std::string output = "{\"method\":\"n\"}\n";
    for (int i = 0; i < 100; ++i) output += piece("s", "y");
    output += piece("s", half) + piece("s", half);
    TextSource source(output, 1 << 16);
    // Called on this thread on purpose, with no one to make room.
    read_agent_messages(source, pending, std::move(sender));
    Read r;
    while (auto message = next_message_blocking(receiver)) r.messages.push_back(std::move(*message));
    const std::vector<std::string> got = handed(r);
    // The notification, two merged entries and the closing message: 102 pieces took only two
    // places.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "n");
    // The hundred pieces and the first half fit in one entry. Adding the second half would pass
    // the limit, so it starts a new entry and is not cut in two.
    EXPECT_EQ(got[1], std::string(100, 'y') + half);
    EXPECT_EQ(got[2], half);
    EXPECT_EQ(got[3], "end");
}

}  // namespace
}  // namespace agent
