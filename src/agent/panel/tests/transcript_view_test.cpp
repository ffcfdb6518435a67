/*
 * Checks the read-only view of a session and the step that carries it on in a chat. Each case adds
 * entries to a thread, lets the app settle, and then reads the frame the view would draw or
 * collects the events it sends.
 */
#include "agent/panel/transcript_view.h"

#include <gtest/gtest.h>

#include "agent/hub/workspace_chats.h"
#include "agent/panel/tests/panel_fixture.h"
#include "runtime/test_app.h"

namespace agent {
namespace {

class Transcript : public ::testing::Test {
protected:
    panel_test::StoreFixture f;
    runtime::TestApp app;
    runtime::Entity<ChatThread> thread =
        ChatThread::create(app, chat_services(app, f.store()), chat_spec_of(WorkspaceInfo::from_workspace(f.project())),
                           chat_agent_of(*supported_agent("claude")));
    runtime::Entity<TranscriptView> view = open_transcript_view(app, thread, true);

    // The handles are dropped first and the work this leaves is run while the app and the store
    // still exist.
    ~Transcript() override {
        view = {};
        thread = {};
        app.run_until_idle();
    }
    void add(ThreadEntry entry) {
        thread.update(app, [&](ChatThread& t, ChatThread::Cx& cx) { t.push_entry(std::move(entry), cx); });
        // Runs pending work so that the view has taken in the entry before a test reads it.
        app.run_until_idle();
    }
};

TEST_F(Transcript, AnEmptyThreadShowsOnlyTheEmptyState) {
    TranscriptFrame frame = transcript_frame(view, app);
    EXPECT_EQ(frame.empty_text, "Nothing in this session yet.");
    EXPECT_FALSE(frame.continue_button);
    EXPECT_TRUE(frame.header_label.empty());
}

TEST_F(Transcript, TheHeaderOffersToContinueWhileTheViewAllows) {
    add(UserMessage{"one", {}, {}});
    add(AgentMessageEntry{"two"});
    TranscriptFrame frame = transcript_frame(view, app);
    EXPECT_EQ(frame.header_label, "Read only");
    ASSERT_TRUE(frame.continue_button);
    EXPECT_EQ(frame.continue_button->id, "cli-transcript-continue");
    EXPECT_EQ(frame.continue_button->label, "Continue in a chat");
    EXPECT_EQ(frame.list_id, "cli-transcript");

    view.update(app, [](TranscriptView& v) { v.can_continue = false; });
    EXPECT_FALSE(transcript_frame(view, app).continue_button);
}

TEST_F(Transcript, ContinuingNeedsAHandover) {
    std::vector<ContinueInChat> picked;
    auto sub = app.subscribe<ContinueInChat>(view, [&](const ContinueInChat& e) { picked.push_back(e); });
    auto agents = continue_menu_agents();
    ASSERT_EQ(agents.size(), 5u);
    EXPECT_EQ(agents[0]->name, "Claude Code");
    EXPECT_EQ(agents[4]->name, "Cline");

    // The thread is still empty, so there is nothing to hand over and no event is sent.
    continue_in_chat(view, *agents[1], app);
    app.run_until_idle();
    EXPECT_TRUE(picked.empty());

    add(AgentMessageEntry{"I looked at the build."});
    continue_in_chat(view, *agents[1], app);
    app.run_until_idle();
    ASSERT_EQ(picked.size(), 1u);
    // An agent's message is enough for a handover, but the title comes from the user's words, so
    // the default one is used.
    EXPECT_EQ(picked[0].title, "Terminal session");
    EXPECT_EQ(picked[0].agent->id, "codex");
    EXPECT_FALSE(picked[0].note.empty());

    // The empty message is passed over, and the next one gives its first line without the carriage
    // return.
    add(UserMessage{"", {}, {}});
    add(UserMessage{"Fix the build\r\nplease", {}, {}});
    continue_in_chat(view, *agents[1], app);
    app.run_until_idle();
    EXPECT_EQ(picked.back().title, "Fix the build");
}

}  // namespace
}  // namespace agent
