// Whole chats against the scripted fake agent, a real child process.

#include <gtest/gtest.h>

#include "agent/records/entries.h"
#include "fake_connection_start.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test_support::FakeAgent;
using test_support::json;

// Each test scripts the agent's replies as JSON before it connects, sends one message, and pumps
// the app until the state it needs shows up. What the agent got is read back from the lines the
// fake logged, not from the chat.
class Scenarios : public test_support::ThreadFixture {
protected:
    Scenarios() { fake.install("gemini"); }

    const SupportedAgent& gemini() { return *supported_agent("gemini"); }
    std::shared_ptr<LiveConnection> connect() { return test_support::connect_fake_agent(app, gemini(), fake); }
    // Gives up after 20 seconds and returns false. Callers assert on the result, because the lines
    // after it index entries that exist only once the wait has succeeded.
    bool wait_for(const std::function<bool()>& done) { return app.run_until(done, 20s); }
    // A plain substring search in each logged line, so a needle has to match the JSON as it was
    // sent, key order and missing spaces included.
    bool received(std::string_view needle) {
        for (const std::string& line : fake.received())
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }
    // Counts lines, not matches: a line that holds the needle twice adds one.
    std::size_t count_received(std::string_view needle) {
        std::size_t n = 0;
        for (const std::string& line : fake.received())
            if (line.find(needle) != std::string::npos) ++n;
        return n;
    }

    FakeAgent fake;
};

// A process that ended but was not reaped yet counts as gone.
bool alive(int pid) {
    // The stat line has the form "812 (sh) Z 1". The command name may itself contain spaces or
    // parentheses, so the search is for the last ')', and the state letter is two characters
    // further on: here ')' is at 7 and 'Z' at 9.
    const std::string stat = test_support::read_file(fmt::format("/proc/{}/stat", pid));
    if (stat.empty()) return false;
    const std::size_t close = stat.rfind(')');
    // A line that can't be parsed counts as alive, so a wait for the end of the process fails
    // instead of passing by mistake.
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// The text goes into the JSON unescaped, so it must hold no quotes or backslashes.
std::string chunk(const char* session, const char* text) {
    return fmt::format(
        R"({{"notify":"session/update","params":{{"sessionId":"{}","update":{{"sessionUpdate":"agent_message_chunk","content":{{"type":"text","text":"{}"}}}}}}}})",
        session, text);
}

// A member without outer braces, for splicing into "handlers". It goes in as a format argument, so
// its braces are single, while those in the scenario strings are doubled.
constexpr const char* initialize = R"("initialize":{"result":{"protocolVersion":1}})";

TEST_F(Scenarios, a_whole_turn_is_saved_and_read_back) {
    // The tool call sits between two chunks of text, and the checks below expect the text on
    // either side of it as an entry of its own.
    fake.scenario(json(fmt::format(R"({{"handlers":{{{},
        "session/new":{{"result":{{"sessionId":"S1"}}}},
        "session/prompt":{{"before":[{},
            {{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"tool_call","toolCallId":"t1","title":"Read a.txt","kind":"read","status":"completed"}}}}}},
            {},
            {{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"plan","entries":[{{"content":"Look","priority":"high","status":"completed"}}]}}}}}}],
          "result":{{"stopReason":"end_turn"}}}}}}}})",
                                   initialize, chunk("S1", "Reading "), chunk("S1", "done."))));
    auto connection = connect();
    auto thread = ChatThread::create(app, services(), spec(), ChatAgent::from(gemini()));
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.submit_message(prompt("Read it"), connection, cx); });
    ASSERT_TRUE(wait_for([&] { return read(thread).phase() == TurnPhase::Idle; }));
    // The saves run on the background executor.
    app.run_until_idle();

    const ChatThread& t = read(thread);
    ASSERT_EQ(t.entries().size(), 5u);
    EXPECT_TRUE(std::holds_alternative<UserMessage>(t.entries()[0]));
    EXPECT_EQ(std::get<AgentMessageEntry>(t.entries()[1]).text, "Reading ");
    EXPECT_EQ(std::get<ToolCallEntry>(t.entries()[2]).tool.title, "Read a.txt");
    EXPECT_EQ(std::get<AgentMessageEntry>(t.entries()[3]).text, "done.");
    EXPECT_EQ(std::get<PlanEntry>(t.entries()[4]).items.size(), 1u);
    // The needle stops at the opening bracket, which leaves the content blocks of the prompt
    // unchecked.
    EXPECT_TRUE(received(R"("method":"session/prompt","params":{"sessionId":"S1","prompt":[)"));

    // A second thread built from the saved session. Both sides are turned into their stored form
    // before they are compared, so only what is meant to be saved has to match.
    auto back = stored_thread(*t.session());
    ASSERT_EQ(read(back).entries().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(same_saved_entry(*stored_entry_of(t.entries()[i]), *stored_entry_of(read(back).entries()[i])));
}

TEST_F(Scenarios, an_agent_that_ignores_cancel_is_stopped_by_force) {
    // With "no_reply" the prompt stays unanswered, so the turn can't end by itself. The agent's
    // own child leaves its pid in the given file.
    fake.scenario(json(fmt::format(R"({{"handlers":{{{},
        "session/new":{{"result":{{"sessionId":"S1"}}}},
        "session/prompt":{{"before":[{{"grandchild":"{}"}},{}],"no_reply":true}}}}}})",
                                   initialize, (fake.folder() / "grandchild.pid").string(), chunk("S1", "Working"))));
    auto connection = connect();
    auto thread = ChatThread::create(app, services(), spec(), ChatAgent::from(gemini()));
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.submit_message(prompt("Loop"), connection, cx); });
    // The user's message and the "Working" chunk. The chunk comes after the grandchild step in the
    // script, so that step's turn has come by now.
    ASSERT_TRUE(wait_for([&] { return read(thread).entries().size() == 2; }));

    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    ASSERT_TRUE(wait_for([&] { return received(R"("method":"session/cancel","params":{"sessionId":"S1"})"); }));
    // The first stop only asks. Without an answer from the agent the turn goes on.
    EXPECT_EQ(read(thread).phase(), TurnPhase::Running);
    const int pid = fake.start_record()["pid"].get<int>();

    // The app's clock is moved by hand, so the offer to force the stop appears without a real
    // wait.
    app.advance_clock(3s);
    ASSERT_TRUE(read(thread).offers_force_stop(app.now()));
    // The same call as before, but now that force is on offer it ends the process.
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.stop(cx); });
    app.run_until_idle();

    const ChatThread& t = read(thread);
    EXPECT_EQ(t.phase(), TurnPhase::Idle);
    EXPECT_FALSE(connection->is_usable());
    EXPECT_EQ(std::get<NoticeEntry>(t.entries().back()).text,
              "Gemini CLI did not stop when asked, so its process was ended. Your next message starts it again.");
    // The whole process group is gone, the agent's own child too.
    const std::string grandchild = test_support::read_file(fake.folder() / "grandchild.pid");
    ASSERT_FALSE(grandchild.empty());
    const int child_pid = std::stoi(grandchild);
    // Real processes take a moment to die, hence a wait and not a single check.
    EXPECT_TRUE(wait_for([&] { return !alive(pid) && !alive(child_pid); }));
}

TEST_F(Scenarios, a_crash_mid_turn_loses_none_of_the_finished_entries) {
    // The prompt never gets a result: the agent writes a line to stderr, sleeps 0.2 seconds and
    // exits with code 3 in the middle of the turn.
    fake.scenario(json(fmt::format(R"({{"handlers":{{{},
        "session/new":{{"result":{{"sessionId":"S1"}}}},
        "session/prompt":{{"before":[{},
            {{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"tool_call","toolCallId":"t1","title":"Run make","kind":"execute","status":"completed"}}}}}},
            {{"stderr":"segfault in worker"}},
            {{"sleep":0.2}},
            {{"exit":3}}]}}}}}})",
                                   initialize, chunk("S1", "Half way"))));
    auto connection = connect();
    auto thread = ChatThread::create(app, services(), spec(), ChatAgent::from(gemini()));
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.submit_message(prompt("Build"), connection, cx); });
    // Using >= lets a surplus entry end the wait, so it fails the exact count below and not by
    // timeout.
    ASSERT_TRUE(
        wait_for([&] { return read(thread).phase() == TurnPhase::Idle && read(thread).entries().size() >= 4; }));
    app.run_until_idle();

    const ChatThread& t = read(thread);
    ASSERT_EQ(t.entries().size(), 4u);
    EXPECT_EQ(std::get<AgentMessageEntry>(t.entries()[1]).text, "Half way");
    EXPECT_EQ(std::get<ToolCallEntry>(t.entries()[2]).tool.title, "Run make");
    const auto& stopped = std::get<NoticeEntry>(t.entries()[3]);
    EXPECT_TRUE(stopped.is_error);
    EXPECT_EQ(stopped.text, "Gemini CLI stopped:\nsegfault in worker");
    auto rows = store::messages_of_session(store(), t.session()->id);
    ASSERT_TRUE(rows);
    // Four rows for four entries: the notice about the crash is saved as well.
    EXPECT_EQ(rows->size(), 4u);
}

TEST_F(Scenarios, a_permission_request_is_answered_once_when_the_turn_ends_first) {
    // The agent asks under id 99 but doesn't wait for the answer: 0.3 seconds later it ends the
    // turn.
    fake.scenario(json(fmt::format(R"({{"handlers":{{{},
        "session/new":{{"result":{{"sessionId":"S1"}}}},
        "session/prompt":{{"before":[
            {{"request":"session/request_permission","id":99,"params":{{"sessionId":"S1",
              "toolCall":{{"toolCallId":"t1","title":"Edit a.txt","kind":"edit"}},
              "options":[{{"optionId":"yes","name":"Allow","kind":"allow_once"}}]}}}},
            {{"sleep":0.3}}],
          "result":{{"stopReason":"end_turn"}}}}}}}})",
                                   initialize)));
    auto connection = connect();
    auto thread = ChatThread::create(app, services(), spec(), ChatAgent::from(gemini()));
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.submit_message(prompt("Edit"), connection, cx); });
    std::vector<runtime::Entity<PermissionRequest>> asked;
    ASSERT_TRUE(wait_for([&] {
        asked = inbox();
        return !asked.empty();
    }));
    ASSERT_TRUE(wait_for([&] { return read(thread).phase() == TurnPhase::Idle; }));
    // The choice comes after the turn is over, through the handle kept from the inbox, so "yes"
    // must not reach the agent.
    answer(asked[0], [](PermissionRequest& r, auto& cx) { r.choose(cx, "yes"); });
    ASSERT_TRUE(wait_for([&] { return received(R"("id":99)"); }));
    // Gives a second answer the chance to go out before the count.
    app.run_until_idle();
    EXPECT_EQ(count_received(R"("id":99)"), 1u);
    EXPECT_TRUE(received(R"({"jsonrpc":"2.0","id":99,"result":{"outcome":{"outcome":"cancelled"}}})"));
}

}  // namespace
}  // namespace agent
