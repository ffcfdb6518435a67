// The panel in a window against the scripted fake agent, a real child
// process: a turn with a tool call and a question answered from the panel,
// a prompt queued meanwhile that goes after the turn, and a stop.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/panel_views/tests/panel_views_fixture.h"
#include "fake_connection_start.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

// Builds one script step in which the agent sends a piece of its reply. The text goes into the
// JSON unescaped, so it must hold no quotes, backslashes or line breaks. The doubled braces are
// fmt's way to write single ones, and S1 has to match the session id the scenarios hand out.
std::string chunk(const char* text) {
    return fmt::format(
        R"({{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"agent_message_chunk","content":{{"type":"text","text":"{}"}}}}}}}})",
        text);
}

class PanelWithAgent : public PanelViewTest {
protected:
    // The starter is set before a test opens its window, so the chat's first prompt already
    // reaches the fake agent.
    PanelWithAgent() {
        fake.install("gemini");
        app.set_global(ConnectionStarter{[this](runtime::App& a, const store::StoreHandle&, const WorkspaceInfo&,
                                                std::string_view, std::string_view) {
            // Connects at the first request and hands out the same connection afterwards, so later
            // prompts go to the same process and continue its script. The scenario therefore has
            // to be set before the first prompt.
            if (!live) live = test_support::connect_fake_agent(a, *supported_agent("gemini"), fake);
            return std::static_pointer_cast<ChatConnection>(live);
        }});
    }
    // The limit is in real time because the agent is a real process; false means that it ran out.
    bool wait_for(const std::function<bool()>& done) { return app.run_until(done, 20s); }
    // Looks in one message at a time, so text spread over two entries is not found.
    bool said(std::string_view text) {
        for (const ThreadEntry& e : chat().entries())
            if (const auto* m = std::get_if<AgentMessageEntry>(&e); m && m->text.view().find(text) != std::string::npos)
                return true;
        return false;
    }
    // Compares with the raw lines the agent got, so a needle must have the exact key order and
    // spacing of the JSON sent.
    bool received(std::string_view needle) {
        for (const std::string& line : fake.received())
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }

    // For the failure message: each entry's index, with the status number in brackets for a tool
    // call, as in "0 1(2) 2 ".
    std::string dump() {
        std::string out;
        for (const ThreadEntry& e : chat().entries()) {
            out += std::to_string(e.index());
            if (const auto* t = std::get_if<ToolCallEntry>(&e)) out += "(" + std::to_string(int(t->tool.status)) + ")";
            out += " ";
        }
        return out;
    }
    test_support::FakeAgent fake;
    std::shared_ptr<LiveConnection> live;
};

TEST_F(PanelWithAgent, a_turn_with_a_question_a_queued_prompt_and_a_stop) {
    // The three prompt handlers answer the three prompts in order. The first holds its turn open
    // until request 99 is answered and then completes the tool call; the third never ends by
    // itself, as it waits for session/cancel. The chunks fill the empty braces from top to bottom.
    fake.scenario(test_support::json(fmt::format(R"({{"handlers":{{
        "initialize":{{"result":{{"protocolVersion":1}}}},
        "session/new":{{"result":{{"sessionId":"S1"}}}},
        "session/prompt":[
          {{"before":[
            {{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"tool_call","toolCallId":"t1","title":"Edit a.txt","kind":"edit","status":"in_progress"}}}}}},
            {{"request":"session/request_permission","id":99,"await":true,"params":{{"sessionId":"S1",
              "toolCall":{{"toolCallId":"t1","title":"Edit a.txt","kind":"edit"}},
              "options":[{{"optionId":"yes","name":"Allow","kind":"allow_once"}},{{"optionId":"no","name":"Reject","kind":"reject_once"}}]}}}},
            {{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"}}}}}},
            {}],
           "result":{{"stopReason":"end_turn"}}}},
          {{"before":[{}],"result":{{"stopReason":"end_turn"}}}},
          {{"before":[{},{{"wait_for":"session/cancel"}}],"result":{{"stopReason":"cancelled"}}}}]}}}})",
                                                 chunk("Edited."), chunk("Second done."), chunk("Working on it"))));
    auto w = window({900, 700});
    w.click("composer-input");
    w.type("Edit a.txt");
    w.press("enter");
    ASSERT_TRUE(wait_for([&] { return !chat().pending_questions(app).empty(); }));
    w.draw();
    // The question is drawn in the transcript, where it is answered.
    const auto question = static_cast<std::uint64_t>(chat().pending_questions(app).front().entity_id());
    // The last number is the choice's position in the options, so 0 is "Allow", whose option id is
    // "yes".
    const std::string allow = fmt::format("permission-choice-{}-0", question);
    ASSERT_TRUE(w.exists(allow));
    EXPECT_TRUE(w.text("chat-transcript").find("Edit a.txt") != std::string::npos) << w.text("chat-transcript");

    // Typed while the agent works: it waits in the queue.
    w.type("Then the rest");
    w.press("enter");
    // The turn cannot have ended here, as the agent is still waiting for its answer; that makes
    // the queue's size certain.
    ASSERT_EQ(chat().queue().size(), 1u);
    w.draw();
    EXPECT_EQ(w.text("queued-text-0"), "Then the rest");
    screenshots(w, "panel-agent-question");

    // The answer must carry the request's own id, 99, and the id of the option rather than its
    // label.
    w.click(allow);
    ASSERT_TRUE(
        wait_for([&] { return received(R"("id":99,"result":{"outcome":{"outcome":"selected","optionId":"yes"}})"); }));
    // The turn ends; the chat waits a little for the agent's late updates
    // of the tool call, then the queued prompt goes out by itself.
    ASSERT_TRUE(wait_for([&] { return said("Edited.") && chat().phase() != TurnPhase::Running; }));
    // Moves the app's clock past that wait without spending the 11 seconds. It comes after the
    // turn's end was seen, since a wait that has not begun yet would not be shortened by it.
    app.advance_clock(11s);
    ASSERT_TRUE(wait_for([&] { return said("Second done.") && chat().phase() == TurnPhase::Idle; }))
        << "phase " << static_cast<int>(chat().phase()) << ", queued " << chat().queue().size() << ", entries "
        << chat().entries().size() << " " << dump();
    EXPECT_TRUE(said("Edited."));
    EXPECT_TRUE(chat().queue().empty());
    // The question and the final update both name t1, so the entry made by the first update is the
    // one that has to end as Done.
    const auto tool = std::ranges::find_if(
        chat().entries(), [](const ThreadEntry& e) { return std::holds_alternative<ToolCallEntry>(e); });
    ASSERT_NE(tool, chat().entries().end());
    EXPECT_EQ(std::get<ToolCallEntry>(*tool).tool.status, ToolStatus::Done);
    w.draw();
    EXPECT_FALSE(w.exists("queued-0"));
    EXPECT_FALSE(w.exists("stop-agent"));

    w.click("composer-input");
    w.type("Keep going");
    w.press("enter");
    // Once this text is there the turn is surely running, and the script keeps it so until the
    // cancel; the stop button can then be clicked without a race.
    ASSERT_TRUE(wait_for([&] { return said("Working on it"); }));
    w.draw();
    w.click("stop-agent");
    ASSERT_TRUE(wait_for([&] { return chat().phase() == TurnPhase::Idle; }));
    w.draw();
    EXPECT_FALSE(w.exists("stop-agent"));
    EXPECT_TRUE(received(R"("method":"session/cancel")"));
    // Stopping ends the turn and not the connection, which could take another prompt.
    EXPECT_TRUE(live->is_usable());
}

// A flood of small pieces and a long paragraph of lines, as fast as the
// agent can write them: frames drawn while they come, and the whole reply
// in the chat and on screen once the turn ends.
TEST_F(PanelWithAgent, a_flood_of_small_pieces_and_one_long_paragraph_end_shown_whole) {
    // The script sends 20,000 pieces of "word ", then 4,000 lines that each begin with a line
    // break, and last the closing chunk. Inside the raw string \n is JSON's escape, so it arrives
    // as one character.
    fake.scenario(test_support::json(fmt::format(R"({{"handlers":{{
        "initialize":{{"result":{{"protocolVersion":1}}}},
        "session/new":{{"result":{{"sessionId":"S1"}}}},
        "session/prompt":[
          {{"before":[
            {{"updates":{{"sessionId":"S1","text":"word ","count":20000}}}},
            {{"updates":{{"sessionId":"S1","text":"\na line of the log","count":4000}}}},
            {}],
           "result":{{"stopReason":"end_turn"}}}}]}}}})",
                                                 chunk(" The end."))));
    auto w = window({900, 700});
    w.click("composer-input");
    w.type("Print the log");
    w.press("enter");
    // Drawing inside the condition lays out the half-finished reply at every check, so frames and
    // incoming pieces alternate.
    ASSERT_TRUE(wait_for([&] {
        w.draw();
        return said("The end.") && chat().phase() == TurnPhase::Idle;
    }));
    // Summed over the agent's messages, so the total holds even if the reply is split into several
    // entries.
    std::size_t length = 0;
    for (const ThreadEntry& e : chat().entries())
        if (const auto* m = std::get_if<AgentMessageEntry>(&e)) length += m->text.size();
    EXPECT_EQ(length, 20000 * 5 + 4000 * 18 + 9);
    w.draw();
    // The length proves what the chat holds; this proves that the end of it is drawn, with the
    // last log line and the closing chunk joined. A failure prints just the first 400 characters
    // of the long text.
    const std::string shown = w.text("chat-transcript");
    EXPECT_NE(shown.find("a line of the log The end."), std::string::npos) << shown.substr(0, 400);
}

}  // namespace
}  // namespace agent
