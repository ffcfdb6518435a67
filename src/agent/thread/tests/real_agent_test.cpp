// Runs only when QM_TEST_AGENT_CMD holds the command line of a real agent
// program that speaks the protocol on its standard streams and needs no
// sign-in, and QM_TEST_AGENT_PROMPT a prompt for it, for example
//   QM_TEST_AGENT_CMD="gemini --acp" QM_TEST_AGENT_PROMPT="Say hello." ctest -R RealAgentChat

#include <cstdlib>

#include <gtest/gtest.h>

#include "agent/records/entries.h"
#include "fake_connection_start.h"
#include "test_support/command_line.h"
#include "thread_fixture.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

using qm_test::split_command;

class RealAgentChat : public test_support::ThreadFixture {
protected:
};

TEST_F(RealAgentChat, a_prompt_and_its_reply_are_saved_and_read_back) {
    const char* command_line = std::getenv("QM_TEST_AGENT_CMD");
    const char* prompt_text = std::getenv("QM_TEST_AGENT_PROMPT");
    if (!command_line || !*command_line || !prompt_text || !*prompt_text)
        GTEST_SKIP() << "QM_TEST_AGENT_CMD and QM_TEST_AGENT_PROMPT are not both set: no real agent to talk to";
    const std::vector<std::string> words = split_command(command_line);
    ASSERT_FALSE(words.empty());

    SupportedAgent row;
    row.id = "real";
    row.name = "The agent under test";
    row.command = words.front();
    CliLaunch launch{words.front(), {}};
    for (std::size_t i = 1; i < words.size(); ++i) launch.args.push_back(words[i]);
    row.launch = launch;

    auto connection = test_support::connect_agent_in(app, row, folder() / "work");
    auto thread = new_thread(ChatAgent::from(row));
    with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.submit_message(prompt(prompt_text), connection, cx); });
    ASSERT_TRUE(app.run_until([&] { return read(thread).phase() == TurnPhase::Idle; }, 120s))
        << "the turn did not end within 120 s";

    // The end of the turn hands its entries to the chat's writer, which
    // reports back once the store holds them.
    ASSERT_TRUE(app.run_until([&] { return read(thread).saved().saved_count == read(thread).entries().size(); }, 30s))
        << "the chat's save queue did not write the turn within 30 s";

    const ChatThread& t = read(thread);
    ASSERT_TRUE(t.session());
    ASSERT_GE(t.entries().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<UserMessage>(t.entries()[0]));
    bool replied = false;
    for (const ThreadEntry& entry : t.entries())
        if (std::holds_alternative<AgentMessageEntry>(entry) || std::holds_alternative<ToolCallEntry>(entry))
            replied = true;
    EXPECT_TRUE(replied);

    auto back = stored_thread(*t.session());
    ASSERT_EQ(read(back).entries().size(), t.entries().size());
    for (std::size_t i = 0; i < t.entries().size(); ++i) {
        auto a = stored_entry_of(t.entries()[i]);
        auto b = stored_entry_of(read(back).entries()[i]);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(same_saved_entry(*a, *b)) << i;
    }
}

}  // namespace
}  // namespace agent
