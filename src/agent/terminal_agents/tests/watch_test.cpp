// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "agent/terminal_agents/hook_events.h"
#include "agent/terminal_agents/watch.h"
#include "platform/pty.h"
#include "runtime/test_app.h"
#include "terminal/terminal_hub.h"

namespace {

using agent::CliAgents;
using agent::CliAgentState;
using terminal::WorkspaceTerminals;
using ListCx = runtime::Context<WorkspaceTerminals>;

struct WatchScene {
    runtime::TestApp app;
    runtime::Entity<WorkspaceTerminals> list;

    WatchScene() {
        (void)terminal::TerminalHub::get(app);
        app.update_global<terminal::TerminalHub>([](terminal::TerminalHub& hub) {
            hub.prepare = [](WorkspaceTerminals& l) {
                l.shell = [] { return terminal::ChosenShell{"/bin/cat", {}}; };
                l.base_env = platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}};
            };
        });
        list = terminal::TerminalHub::terminals_for(app, 5, std::filesystem::temp_directory_path());
        app.set_global(CliAgents{});
    }
    ~WatchScene() {
        terminal::TerminalHub::forget(app, 5);
        list = {};
        app.run_until_idle();
        EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
    }
    runtime::Entity<terminal::Terminal> open() {
        return *list.update(app, [](WorkspaceTerminals& l, ListCx& cx) { return l.new_terminal({}, cx); });
    }
    const std::vector<agent::CliAgent>& entries() { return app.global<CliAgents>().entries; }
};

TEST(CliAgentWatch, a_status_report_makes_an_entry_and_its_end_drops_it) {
    WatchScene s;
    auto t = s.open();
    auto plain = s.open();
    t.update(s.app, [](terminal::Terminal& term) {
        term.status = terminal::ProgramStatus{
            .app = "Claude Code", .state = terminal::ProgramState::Working, .title = "Fixing", .msg = "Bash: make"};
    });
    agent::watch_cli_agents(s.app);
    ASSERT_EQ(s.entries().size(), 1u) << "a shell without a status is no agent";
    const auto& e = s.entries()[0];
    EXPECT_EQ(e.pane, "t" + std::to_string(static_cast<std::uint64_t>(t.entity_id())));
    EXPECT_EQ(e.agent_id, "claude");
    EXPECT_EQ(e.project_id, 5);
    EXPECT_EQ(e.state, CliAgentState::Working);
    EXPECT_EQ(e.title, "Fixing");
    EXPECT_EQ(e.activity, "Bash: make");
    EXPECT_EQ(e.source, agent::CliAgentSource::StatusSequence);

    t.update(s.app, [](terminal::Terminal& term) { term.status.reset(); });
    const auto removed = agent::watch_cli_agents(s.app);
    EXPECT_TRUE(s.entries().empty());
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].agent_id, "claude");
    (void)plain;
}

TEST(CliAgentWatch, a_hook_agents_finish_ends_with_its_mark_and_dead_entries_go) {
    WatchScene s;
    auto t = s.open();
    s.app.update_global<CliAgents>([&](CliAgents& all) {
        all.entries.push_back({.pane = "p1",
                               .terminal = t.downgrade(),
                               .source = agent::CliAgentSource::Hooks,
                               .state = CliAgentState::Finished});
        all.entries.push_back({.pane = "p2", .source = agent::CliAgentSource::Hooks});
    });
    agent::set_badge(s.app, t, terminal::TerminalActivity::Done);
    agent::watch_cli_agents(s.app);
    ASSERT_EQ(s.entries().size(), 1u) << "no terminal, no entry";
    EXPECT_EQ(s.entries()[0].state, CliAgentState::Finished) << "still shown done";
    agent::set_badge(s.app, t, std::nullopt);
    agent::watch_cli_agents(s.app);
    EXPECT_EQ(s.entries()[0].state, CliAgentState::Idle);
    EXPECT_EQ(agent::agent_for_program("My AGY build"), "antigravity");
    EXPECT_FALSE(agent::agent_for_program("vim"));
}

}  // namespace
