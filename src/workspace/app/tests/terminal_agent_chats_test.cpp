// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "agent/terminal_agents/hook_events.h"
#include "app_fixture.h"
#include "platform/pty.h"
#include "platform/root.h"
#include "store/projects.h"
#include "store/reviews.h"
#include "store/sessions.h"
#include "terminal/terminal_hub.h"
#include "test_support/temp_dir.h"
#include "workspace/app/terminal_agent_launch.h"
#include "workspace/operations/housekeeping.h"

namespace workspace {
namespace {

// Drives the registry of terminal agents against the store and checks what reaches the chats: the
// row an agent's session gets, the tie between a launched terminal and its chat, and the
// transcript copied over once the terminal is gone. The cases put entries into the global
// TerminalAgents or launch one, call the saving or watching function, let the app run, and then
// read the store back. SetUp loads the app before it opens the project, because the store is
// needed for that and the rows carry the project's id.
class TerminalAgentChats : public testing::AppFixture {
protected:
    qm_test::TempDir folder;
    store::Project project;

    void SetUp() override {
        load();
        project = *store::open_project(store(), folder.path());
        // Held as the workspace model holds a workspace's folder.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder.path())));
    }
    // at(0) throws on an empty registry, so a case that lost its entry fails here and does not
    // read past the end.
    const agent::TerminalAgent& entry() { return app.global<agent::TerminalAgents>().entries.at(0); }
    // Reads the row anew on each call, so it shows what was saved and not what the entry holds.
    // The entry must already have a chat_id; a row that is missing comes back as an empty
    // optional.
    std::optional<store::Session> chat() { return *store::get_session(store(), *entry().chat_id); }
};

TEST_F(TerminalAgentChats, an_agent_gets_a_terminal_chat_whose_title_time_and_last_line_follow_it) {
    app.set_global(agent::TerminalAgents{{agent::TerminalAgent{.pane = "t1",
                                                               .session_id = "s-1",
                                                               .agent_id = "claude",
                                                               .project_id = project.id,
                                                               .last_event_at = 1000,
                                                               .state = agent::TerminalAgentState::Working}}});
    // The entry starts without a chat_id, so the one asserted below has to come from this save and
    // the work it leaves for the idle run.
    save_terminal_agents(app);
    app.run_until_idle();
    ASSERT_TRUE(entry().chat_id);
    auto row = chat();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->kind, "terminal");
    EXPECT_EQ(row->title, "Claude Code in a terminal");
    EXPECT_EQ(row->acp_session_id, "s-1");
    EXPECT_EQ(row->updated_at, 1000);
    EXPECT_GE(app.global<AgentNotices>().next, 1u) << "the workspace's chats changed";

    app.update_global<agent::TerminalAgents>([](agent::TerminalAgents& all) {
        auto& e = all.entries[0];
        e.title = "Fix the build";
        e.activity = "All done.";
        e.state = agent::TerminalAgentState::Finished;
        // The event time moves by 20000 - 1000 = 19000 ms, which is under the 30 s named below.
        // Title and last line are written, while updated_at stays at 1000.
        e.last_event_at = 20000;
    });
    save_terminal_agents(app);
    app.run_until_idle();
    row = chat();
    EXPECT_EQ(row->title, "Fix the build");
    EXPECT_EQ(row->last_line, "All done.");
    EXPECT_EQ(row->updated_at, 1000) << "the time moves at most every 30 s";
    // The time held back is no reason to save again: the entry says 20000 and the row 1000, yet
    // nothing counts as unsaved.
    EXPECT_FALSE(agent::needs_save(entry()));

    // A later agent of the same session binds to that chat again.
    const std::int64_t first = *entry().chat_id;
    // The new entry has another pane and neither chat_id nor title. Both values expected below can
    // therefore only come from the row stored for session s-1.
    app.set_global(agent::TerminalAgents{
        {agent::TerminalAgent{.pane = "t2", .session_id = "s-1", .agent_id = "claude", .project_id = project.id}}});
    save_terminal_agents(app);
    app.run_until_idle();
    EXPECT_EQ(entry().chat_id, first);
    EXPECT_EQ(entry().title, "Fix the build");
}

TEST_F(TerminalAgentChats, a_launch_without_hooks_opens_an_agent_terminal_keyed_by_it) {
    auto chat = *store::create_session(store(), project.id, "Port the parser", "gemini");
    (void)terminal::TerminalHub::get(app);
    // The hook gives the workspace's terminals a fixed base environment, so the launch does not
    // depend on the PATH of whoever runs the tests. It has to be in place before the launch makes
    // its terminal.
    app.update_global<terminal::TerminalHub>([](terminal::TerminalHub& hub) {
        hub.prepare = [](terminal::WorkspaceTerminals& l) {
            l.base_env = platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}};
        };
    });
    auto launched = launch_terminal_agent({.request = {.folder = folder.path(),
                                                       .chat_id = chat.id,
                                                       .agent_id = "gemini",
                                                       .workspace_id = project.id,
                                                       .resume_id = "has space"},
                                           .keep_title = true},
                                          app);
    ASSERT_TRUE(launched) << launched.error().with_causes();
    EXPECT_EQ(launched->read(app).label, "Gemini CLI");
    // The hub answers for two sets of one project: the launched terminal is expected in the set
    // for agents' programs, and the plain workspace set must not come into being.
    auto set = terminal::TerminalHub::cli_terminals_of(app, project.id);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->read(app).terminals.size(), 1u);
    EXPECT_FALSE(terminal::TerminalHub::workspace_terminals(app, project.id)) << "not in the terminals tool";
    const auto& e = entry();
    // The key is made from the terminal's own entity id, so a terminal with id 12 has the pane
    // "t12". That is how a launch without hooks gets a key at all.
    EXPECT_EQ(e.pane, "t" + std::to_string(static_cast<std::uint64_t>(launched->entity_id())));
    EXPECT_EQ(e.source, agent::TerminalAgentSource::Launched);
    EXPECT_EQ(e.chat_id, chat.id);
    EXPECT_EQ(e.title, "Port the parser");
    EXPECT_FALSE(e.session_id) << "a resume id with a space is dropped";
    // An agent id that the app does not know must give an error, not a terminal.
    EXPECT_FALSE(launch_terminal_agent({.request = {.folder = folder.path(), .agent_id = "nobody"}}, app));
    // The fixture has no TearDown of its own, so the case drops its terminals and its entry
    // itself.
    terminal::TerminalHub::forget(app, project.id);
    app.set_global(agent::TerminalAgents{});
}

TEST_F(TerminalAgentChats, a_finished_turn_gives_its_answer_and_a_closed_terminal_leaves_its_transcript_in_the_chat) {
    const std::string walk = "<!-- quillmarch-walkthrough -->\n# The change\n<!-- /quillmarch-walkthrough -->";
    // Two lines, a user's and an assistant's, each ended by a newline. They are the two messages
    // that the chat is expected to hold at the end.
    const auto transcript = folder.write(
        "session.jsonl",
        base::Json{{"type", "user"}, {"message", {{"content", "walk me"}}}}.dump() + "\n" +
            base::Json{{"type", "assistant"}, {"message", {{"content", {{{"type", "text"}, {"text", walk}}}}}}}.dump() +
            "\n");
    auto chat = *store::create_session(store(), project.id, "Walk", "claude");
    ASSERT_TRUE(store::set_session_kind(store(), chat.id, "terminal", folder.path().string()));
    // The review is tied to the chat below, which is the link by which an answer given in the
    // terminal can finish it.
    auto review =
        *store::insert_review(store(), project.id, {"github.com", "o", "r", 1}, "PR", "abc", "walkthrough", "claude");
    ASSERT_TRUE(store::set_review_session(store(), review.id, chat.id));

    (void)terminal::TerminalHub::get(app);
    app.update_global<terminal::TerminalHub>([](terminal::TerminalHub& hub) {
        hub.prepare = [](terminal::WorkspaceTerminals& l) {
            // cat waits on its input, so the terminal stays open until the test lets it go.
            l.shell = [] { return terminal::ChosenShell{"/bin/cat", {}}; };
            l.base_env = platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}};
        };
    });
    auto list = terminal::TerminalHub::cli_terminals_for(app, project.id, folder.path());
    auto t = *list.update(app, [](terminal::WorkspaceTerminals& l, runtime::Context<terminal::WorkspaceTerminals>& cx) {
        return l.new_terminal({}, cx);
    });
    // The entry points at the terminal through downgrade(), a weak handle, so the registry alone
    // does not keep the terminal alive.
    app.set_global(agent::TerminalAgents{{agent::TerminalAgent{.chat_id = chat.id,
                                                               .pane = "p1",
                                                               .transcript_path = transcript,
                                                               .terminal = t.downgrade(),
                                                               .agent_id = "claude",
                                                               .project_id = project.id,
                                                               .last_event_at = 1000,
                                                               .source = agent::TerminalAgentSource::Hooks,
                                                               .state = agent::TerminalAgentState::Finished}}});
    (void)watched_terminal_agents(app);
    // Checked before the app runs again, so the call itself has to set the mark. It equals
    // last_event_at, the event that was dealt with.
    EXPECT_EQ(entry().synced_at, 1000);
    EXPECT_TRUE(app.run_until([&] { return (*store::get_review(store(), review.id))->finished; }))
        << "the walkthrough given in the program finishes the review";
    EXPECT_TRUE(store::messages_of_session(store(), chat.id)->empty()) << "the chat is mirrored when the agent goes";

    // The test's two handles and the hub's set each hold on to the terminal. All of them must go
    // before the idle run can release it and leave the entry's weak handle dead.
    t = {};
    terminal::TerminalHub::forget(app, project.id);
    list = {};
    app.run_until_idle();
    (void)watched_terminal_agents(app);
    EXPECT_TRUE(app.global<agent::TerminalAgents>().entries.empty());
    // The entry is gone at once, but its messages are waited for, since the transcript may be
    // stored later than the call returns.
    EXPECT_TRUE(app.run_until([&] { return store::messages_of_session(store(), chat.id)->size() == 2; }));
    EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace workspace
