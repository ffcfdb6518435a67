#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "agent/panel/chat_panel.h"
#include "agent/panel/tests/fake_connection.h"
#include "agent/panel/tests/panel_harness.h"
#include "agent/setup/installed.h"
#include "agent/thread/routing.h"
#include "runtime/test_app.h"
#include "store/sessions.h"

namespace agent {
namespace {

class AgentState : public ::testing::Test, public panel_test::PanelHarness<panel_test::SilentConnection> {
protected:
    AgentState() {
        // Counts the agent programs the workspace's chats start.
        app.set_global(ConnectionStarter{
            [this](runtime::App&, const store::StoreHandle&, const WorkspaceInfo&, std::string_view, std::string_view) {
                ++starts;
                return std::static_pointer_cast<ChatConnection>(link);
            }});
        make_panel();
    }

    void refresh() {
        act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.refresh_agent_state(cx); });
    }
    std::size_t sessions_asked() const {
        return static_cast<std::size_t>(
            std::ranges::count_if(link->requests, [](const auto& request) { return request.first == "session/new"; }));
    }
    // The detection of the installed agents begins (with a task that runs
    // until the test ends) or ends, as the application's global tells it.
    void detection(bool running) {
        std::optional<runtime::Task<void>> task;
        if (running)
            task = app.spawn([](runtime::App& a) -> runtime::Task<void> { co_await a.timer(std::chrono::hours(1)); });
        if (!app.has_global<InstalledDetection>()) app.set_global(InstalledDetection{});
        app.update_global<InstalledDetection>([&](InstalledDetection& d) { d.detection = std::move(task); });
        app.run_until_idle();
    }
    void switch_chat_to(const char* agent_id) {
        p().thread().update(app, [&](ChatThread& t, ChatThread::Cx& cx) {
            t.switch_agent(chat_agent_of(*supported_agent(agent_id)), cx);
        });
        app.run_until_idle();
    }

    int starts = 0;
};

TEST_F(AgentState, AnInstalledAgentIsConnectedOnceHoweverOftenThePanelRefreshes) {
    install({"claude"});
    refresh();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(sessions_asked(), 1u);
    EXPECT_EQ(chat().connection(), link);
    EXPECT_FALSE(p().detecting_agents());

    // Focus, screen activation and option picks all refresh.
    refresh();
    refresh();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(sessions_asked(), 1u);

    // The first prompt waits for the opening under way instead of starting another.
    send("hello");
    refresh();
    EXPECT_TRUE(chat().in_turn());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(sessions_asked(), 1u);
}

TEST_F(AgentState, NothingStartsForAnAgentThatIsNotInstalledOrAChatInItsOwnProgram) {
    install({"codex"});
    refresh();
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(chat().connection());
    EXPECT_FALSE(p().detecting_agents());

    install({"claude"});
    act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.enter_cli(CliRecord{}, cx); });
    refresh();
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(chat().connection());
}

TEST_F(AgentState, ARefreshDuringADetectionConnectsWhenItEnds) {
    detection(true);
    refresh();
    EXPECT_TRUE(p().detecting_agents());
    // An older answer without the chat's agent, while a new detection runs.
    install({"codex"});
    refresh();
    EXPECT_TRUE(p().detecting_agents());
    EXPECT_EQ(starts, 0);

    install({"claude", "codex"});
    detection(false);
    EXPECT_FALSE(p().detecting_agents());
    EXPECT_EQ(chat().agent_id(), "claude");
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(sessions_asked(), 1u);

    // Only a refresh that waited runs again.
    detection(true);
    detection(false);
    EXPECT_EQ(sessions_asked(), 1u);
}

TEST_F(AgentState, AChatWhoseFolderIsStillToBePreparedDoesNotStartItsAgent) {
    install({"claude"});
    const std::filesystem::path folder = f.temp().path() / "copy";
    act([&](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.set_pending_start(PendingStart{"", folder, {}}, cx); });
    refresh();
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(p().detecting_agents());

    f.temp().mkdir("copy");
    refresh();
    EXPECT_EQ(starts, 1);
}

TEST_F(AgentState, AFreshChatOfAnAgentNotInstalledTakesTheDefaultWhenTheDetectionEnds) {
    switch_chat_to("gemini");
    install({"codex"});
    detection(false);
    EXPECT_EQ(chat().agent_id(), "codex");

    // A chat that has begun keeps its agent.
    switch_chat_to("gemini");
    send("hello");
    detection(false);
    EXPECT_EQ(chat().agent_id(), "gemini");
}

TEST_F(AgentState, TheInstalledWatchEndsWithThePanel) {
    runtime::WeakEntity<ChatPanel> weak = panel.downgrade();
    panel = {};
    app.run_until_idle();
    ASSERT_TRUE(weak.is_released());
    install({"claude"});
    detection(false);
    EXPECT_EQ(starts, 0);
}

// Quitting saves the chat and then stops the agents; the turn they cut is
// not the user's failure, unlike the stop the user asks for.
TEST_F(AgentState, AQuitDuringATurnStoresNoErrorForTheCutTurn) {
    install({"claude"});
    send("hello");
    const std::int64_t chat_id = chat().session()->id;
    p().thread().update(app,
                        [](ChatThread& t, ChatThread::Cx& cx) { t.push_entry(AgentMessageEntry{"half a reply"}, cx); });
    app.quit();
    app.run_until_idle();
    // What stopping every agent process leads to: the pending requests fail
    // and the program's end is reported to its chats.
    link->shut_down("Claude Code stopped.");
    route_agent_exit(*link, app);
    app.run_until_idle();

    const std::vector<store::MessageRow> rows = store::messages_of_session(f.store(), chat_id).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[1].body.find("half a reply"), std::string::npos) << rows[1].body;
}

}  // namespace
}  // namespace agent
