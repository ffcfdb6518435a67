// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "agent/terminal_agents/hook_events.h"
#include "agent/terminal_agents/session_discovery.h"
#include "agent/terminal_agents/watch.h"
#include "platform/pty.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "terminal/terminal_hub.h"
#include "test_support/temp_dir.h"

namespace {

using agent::TerminalAgents;
using agent::TerminalAgentState;
using terminal::WorkspaceTerminals;
using ListCx = runtime::Context<WorkspaceTerminals>;

// Runs the watch against a terminal hub with live terminals. The list belongs to workspace 5, the
// number that later shows up as an entry's project_id.
struct WatchScene {
    qm_test::TempDir folder;
    runtime::TestApp app;
    runtime::Entity<WorkspaceTerminals> list;

    WatchScene() {
        (void)terminal::TerminalHub::get(app);
        // The hook that prepares a list is set before terminals_for makes one, so that list
        // already starts the program chosen here.
        app.update_global<terminal::TerminalHub>([](terminal::TerminalHub& hub) {
            hub.prepare = [](WorkspaceTerminals& l) {
                // cat prints nothing by itself and waits for input, so a terminal stays open and
                // quiet, and the user's own shell and its startup files play no part.
                l.shell = [] { return terminal::ChosenShell{"/bin/cat", {}}; };
                l.base_env = platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}};
            };
        });
        // Held as the workspace model holds a workspace's folder.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder.path())));
        list = terminal::TerminalHub::terminals_for(app, 5, folder.path());
        app.set_global(TerminalAgents{});
    }
    // Both the hub's hold on the list and the scene's own are given up, and the queued work runs,
    // before the wait for the programs to end. The temporary folder is deleted only after this
    // body, when the members go.
    ~WatchScene() {
        terminal::TerminalHub::forget(app, 5);
        list = {};
        app.run_until_idle();
        EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
    }
    runtime::Entity<terminal::Terminal> open() {
        return *list.update(app, [](WorkspaceTerminals& l, ListCx& cx) { return l.new_terminal({}, cx); });
    }
    // The reference is to the live registry, so an element taken from it must not be used after a
    // call that adds or removes entries.
    const std::vector<agent::TerminalAgent>& entries() { return app.global<TerminalAgents>().entries; }
};

// Of two open terminals only one reports a status. The other stays a plain shell, to show that an
// open terminal alone makes no entry.
TEST(CliAgentWatch, a_status_report_makes_an_entry_and_its_end_drops_it) {
    WatchScene s;
    auto t = s.open();
    auto plain = s.open();
    t.update(s.app, [](terminal::Terminal& term) {
        term.status = terminal::ProgramStatus{
            .app = "Claude Code", .state = terminal::ProgramState::Working, .title = "Fixing", .msg = "Bash: make"};
    });
    agent::watch_terminal_agents(s.app);
    ASSERT_EQ(s.entries().size(), 1u) << "a shell without a status is no agent";
    const auto& e = s.entries()[0];
    // The key is "t" and the terminal's entity id, which lets a later watch find the same entry
    // again.
    EXPECT_EQ(e.pane, "t" + std::to_string(static_cast<std::uint64_t>(t.entity_id())));
    EXPECT_EQ(e.agent_id, "claude");
    EXPECT_EQ(e.project_id, 5);
    EXPECT_EQ(e.state, TerminalAgentState::Working);
    EXPECT_EQ(e.title, "Fixing");
    EXPECT_EQ(e.activity, "Bash: make");
    EXPECT_EQ(e.source, agent::TerminalAgentSource::StatusSequence);

    t.update(s.app, [](terminal::Terminal& term) { term.status.reset(); });
    // The dropped entry is handed back complete, so its agent id can still be read after the
    // registry is empty.
    const auto removed = agent::watch_terminal_agents(s.app);
    EXPECT_TRUE(s.entries().empty());
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].agent_id, "claude");
    (void)plain;
}

// Both entries come from hooks and are not detected from a terminal. "p1" has a live terminal and
// "p2" an empty handle, so only the first outlives a watch.
TEST(CliAgentWatch, a_hook_agents_finish_ends_with_its_mark_and_dead_entries_go) {
    WatchScene s;
    auto t = s.open();
    s.app.update_global<TerminalAgents>([&](TerminalAgents& all) {
        all.entries.push_back({.pane = "p1",
                               .terminal = t.downgrade(),
                               .source = agent::TerminalAgentSource::Hooks,
                               .state = TerminalAgentState::Finished});
        all.entries.push_back({.pane = "p2", .source = agent::TerminalAgentSource::Hooks});
    });
    // The finish lasts as long as this mark: the watch reads the terminal's activity, and once the
    // mark is cleared below it turns the entry idle.
    agent::set_badge(s.app, t, terminal::TerminalActivity::Done);
    agent::watch_terminal_agents(s.app);
    ASSERT_EQ(s.entries().size(), 1u) << "no terminal, no entry";
    EXPECT_EQ(s.entries()[0].state, TerminalAgentState::Finished) << "still shown done";
    agent::set_badge(s.app, t, std::nullopt);
    agent::watch_terminal_agents(s.app);
    EXPECT_EQ(s.entries()[0].state, TerminalAgentState::Idle);
    EXPECT_EQ(agent::agent_for_program("My AGY build"), "antigravity");
    EXPECT_FALSE(agent::agent_for_program("vim"));
}

TEST(SessionDiscovery, an_entry_without_a_session_is_looked_for_at_once_then_after_doubling_delays) {
    // The delay is 2000 ms doubled once per attempt and held at 600000: 8 attempts give 512000,
    // while 9 would give 1024000 and are cut. The largest count checks that the doubling does not
    // overflow.
    const std::pair<std::uint32_t, std::int64_t> delays[] = {{0, 2000},   {1, 4000},    {8, 512000},
                                                             {9, 600000}, {10, 600000}, {UINT32_MAX, 600000}};
    for (auto [attempts, delay] : delays) EXPECT_EQ(agent::lookup_delay_ms(attempts), delay) << attempts;

    WatchScene s;
    auto t = s.open();
    s.app.update_global<TerminalAgents>([&](TerminalAgents& all) {
        // The first entry has no session and the second holds "held". That id must appear among
        // the claimed ones of the first search, although the two agents differ.
        all.entries.push_back({.pane = "t1", .terminal = t.downgrade(), .agent_id = "claude", .created_at = 40});
        all.entries.push_back(
            {.pane = "t2", .session_id = "held", .terminal = t.downgrade(), .agent_id = "codex", .created_at = 40});
    });
    const std::int64_t now = 1'000'000;
    // The first lookup is due at once and counts as attempt 1, which makes the next wait 4000 ms:
    // nothing at 3999, one lookup at 4000, and then the count is 2.
    auto due = agent::take_due_lookups(s.app, now);
    ASSERT_EQ(due.size(), 1u) << "an entry with a session is never looked for";
    EXPECT_EQ(due[0].first, "t1");
    EXPECT_EQ(due[0].second.launched_at, 40);
    EXPECT_EQ(due[0].second.claimed, std::vector<std::string>{"held"});
    EXPECT_EQ(due[0].second.folder, t.read(s.app).cwd);
    EXPECT_TRUE(agent::take_due_lookups(s.app, now + 3999).empty());
    EXPECT_EQ(agent::take_due_lookups(s.app, now + 4000).size(), 1u);
    EXPECT_EQ(s.entries()[0].lookup_attempts, 2u);

    // A found session fills what is missing and never moves the time back.
    s.app.update_global<TerminalAgents>([](TerminalAgents& all) {
        all.entries[0].transcript_path = "/hooks/said.jsonl";
        all.entries[0].last_event_at = 5000;
    });
    // The file's time 10 is older than the entry's 5000, and the entry already has a path from the
    // hooks, so only the session id is taken over.
    agent::apply_found_session(s.app, "t1", {.id = "found", .title = "", .path = "/found.jsonl", .modified_ms = 10});
    const auto& e = s.entries()[0];
    EXPECT_EQ(e.session_id, "found");
    EXPECT_EQ(e.transcript_path, std::filesystem::path("/hooks/said.jsonl"));
    EXPECT_EQ(e.title, std::nullopt) << "an empty title is no title";
    EXPECT_EQ(e.last_event_at, 5000);
    // This result is newer and has a title, yet it is ignored as a whole because the entry already
    // has a session.
    agent::apply_found_session(s.app, "t1", {.id = "later", .title = "T", .path = {}, .modified_ms = 9000});
    EXPECT_EQ(s.entries()[0].session_id, "found") << "a session is given once";
    // The time is far past the longest delay, so it is the session, and not the waiting time, that
    // stops the lookups.
    EXPECT_TRUE(agent::take_due_lookups(s.app, now + 10'000'000).empty());
}

TEST(SessionDiscovery, the_wait_for_a_chats_session_ends_at_once_when_there_is_one_or_no_agent) {
    WatchScene s;
    auto t = s.open();
    s.app.update_global<TerminalAgents>([&](TerminalAgents& all) {
        // Chat 7 has an entry with a session and chat 8 has no entry. One run of the queue must
        // settle both waits, the first with true and the second with false.
        all.entries.push_back({.chat_id = 7, .pane = "t1", .session_id = "s", .terminal = t.downgrade()});
    });
    qm_test::TempDir data;
    auto store = *store::StoreHandle::open(data.path() / "quillmarch.db");
    auto known = s.app.spawn([&](runtime::App& app) { return agent::wait_for_session(app, 7, store); });
    auto unknown = s.app.spawn([&](runtime::App& app) { return agent::wait_for_session(app, 8, store); });
    s.app.run_until_idle();
    ASSERT_FALSE(known.is_pending()) << "no timer was waited for";
    ASSERT_FALSE(unknown.is_pending());
    EXPECT_TRUE(*known.take());
    EXPECT_FALSE(*unknown.take());
}

}  // namespace
