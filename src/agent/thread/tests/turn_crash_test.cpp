// A chat whose program is killed while its turn runs: what the user saw
// before the crash is in the store.

#include <csignal>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/records/entries.h"
#include "fake_agent/fake_agent.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/sessions.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The doubled braces come out of fmt as single ones; only the lone pair is filled. The text goes
// into the JSON unescaped, so it must hold no quote, backslash or line break.
std::string chunk(std::string_view text) {
    return fmt::format(
        R"({{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"agent_message_chunk","content":{{"type":"text","text":"{}"}}}}}}}})",
        text);
}

// The fake agent streams two pieces of a reply, announces a tool call and then waits on a
// permission request, which holds the turn open. The driver runs that turn in a process of its
// own, so killing it leaves this test alive to read the store.
TEST(TurnCrash, a_chat_killed_at_a_question_keeps_the_reply_streamed_before_it) {
    test_support::FakeAgent fake;
    fake.scenario(base::Json::parse(fmt::format(R"({{"handlers":{{
        "initialize":{{"result":{{"protocolVersion":1}}}},
        "session/new":{{"result":{{"sessionId":"S1"}}}},
        "session/prompt":{{"before":[
            {},{},
            {{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"tool_call","toolCallId":"t1","title":"Edit README.md","kind":"edit","status":"pending"}}}}}},
            {{"request":"session/request_permission","id":41,"await":true,"params":{{"sessionId":"S1",
              "toolCall":{{"toolCallId":"t1","title":"Edit README.md","kind":"edit"}},
              "options":[{{"optionId":"allow","name":"Allow","kind":"allow_once"}}]}}}}],
          "result":{{"stopReason":"end_turn"}}}}}}}})",
                                                chunk("Reading the "), chunk("readme first."))));
    const fs::path program = fake.install("agent");
    test_support::TempFolder data;

    platform::ProcessSpec spec;
    spec.program = QM_TURN_DRIVER;
    // In the order the driver reads them: data folder, agent program, prompt.
    spec.arguments = {data.path().string(), program.string(), "Fix the readme's title"};
    spec.environment = platform::current_environment();
    spec.environment["SHELL"] = "/bin/sh";
    spec.stdout_mode = platform::Stdio::Null;
    // The driver prints why it gave up to stderr, so its reason shows up beside the test's
    // failure.
    spec.stderr_mode = platform::Stdio::Inherit;
    auto driver = platform::ChildProcess::spawn(spec);
    ASSERT_TRUE(driver) << driver.error().with_causes();
    // A generous deadline: a loaded machine starts the driver and its agent slowly.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The driver makes this file only after the question has come and its app has run until idle.
    // Killing it sooner could come before the chat's entries were written.
    while (!fs::exists(data.path() / "asked")) {
        auto ended = driver->try_wait();
        // Fails at once if the wait itself fails or the driver has exited, rather than sitting out
        // the deadline.
        ASSERT_TRUE(ended && !*ended) << "the driver ended before the agent's question";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no question came";
        std::this_thread::sleep_for(20ms);
    }
    auto killed = driver->kill_group();
    ASSERT_TRUE(killed) << killed.error().with_causes();
    // SIGKILL cannot be caught, so the driver gets no chance to save anything on its way out.
    EXPECT_EQ(killed->signal, SIGKILL);

    auto store = store::StoreHandle::open(data.path() / "quillmarch.db");
    ASSERT_TRUE(store) << store.error().with_causes();
    // The same work folder the driver opened its project with, so its chat is looked up under that
    // project.
    auto project = store::open_project(*store, data.path() / "work");
    ASSERT_TRUE(project) << project.error().with_causes();
    auto chats = store::sessions_of_project(*store, project->id);
    ASSERT_TRUE(chats && chats->size() == 1u);
    auto entries = load_entries(*store, chats->front().id);
    ASSERT_TRUE(entries) << entries.error().with_causes();
    // The prompt, one reply joined from both pieces, the tool call, and a notice for the question
    // left open.
    ASSERT_EQ(entries->size(), 4u);
    EXPECT_EQ(std::get<UserMessage>((*entries)[0]).text, "Fix the readme's title");
    EXPECT_EQ(std::get<AgentMessageEntry>((*entries)[1]).text, "Reading the readme first.");
    EXPECT_EQ(std::get<ToolCallEntry>((*entries)[2]).tool.title, "Edit README.md");
    EXPECT_EQ(std::get<NoticeEntry>((*entries)[3]).text, "Edit README.md \u2014 not answered");
}

}  // namespace
}  // namespace agent
