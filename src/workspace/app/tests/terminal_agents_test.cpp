// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "workspace/app/terminal_agents.h"

#include <gtest/gtest.h>

#include "agent/terminal_agents/registry.h"
#include "control/registry.h"
#include "platform/pty.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace workspace {
namespace {

// Checks how terminals, registry entries and hook events are tied together: which terminals offer
// a transcript and where it is looked for, and how an agent.event call changes the entry of its
// pane. The helper call goes through the control method table and turns an unfinished reply into
// an error, so the tests handle one kind of result. cat_terminal makes live terminals for the
// first test's entries; the second test needs none, as its event finds the entry by pane.
base::Result<base::Json> call(runtime::App& app, base::Json params) {
    auto outcome = control::call_method("agent.event", std::move(params), app);
    auto value = outcome.reply.take();
    if (!value) return base::fail("the reply had not finished");
    return std::move(*value);
}

// A terminal running `cat` in `folder`, for the registry to point at.
runtime::Entity<terminal::Terminal> cat_terminal(runtime::TestApp& app, const std::filesystem::path& folder) {
    auto started = terminal::Terminal::spawn({.program = "/bin/cat", .arguments = {}, .cwd = folder, .extra_env = {}},
                                             platform::EnvironmentMap{{"PATH", "/usr/bin:/bin"}});
    EXPECT_TRUE(started) << started.error().with_causes();
    return app.new_entity<terminal::Terminal>(
        [&](runtime::Context<terminal::Terminal>& cx) { return terminal::Terminal::make(std::move(*started), cx); });
}

TEST(TerminalAgents, only_terminals_of_agents_with_readable_transcripts_offer_one) {
    runtime::TestApp app;
    qm_test::TempDir folder;
    std::vector<runtime::Entity<terminal::Terminal>> terminals;
    // One terminal for each entry made below: terminal n belongs to entry n.
    for (int i = 0; i < 4; ++i) terminals.push_back(cat_terminal(app, folder.path()));
    const auto id = [&](std::size_t n) { return terminals.at(n).entity_id(); };
    EXPECT_FALSE(terminal_offers_transcript(id(0), app));  // no registry at all
    EXPECT_FALSE(transcript_locator(id(0), app));
    auto entry = [&](std::size_t n, std::string agent) {
        return agent::TerminalAgent{.pane = "p" + std::to_string(n),
                                    .terminal = terminals.at(n).downgrade(),
                                    .agent_id = std::move(agent),
                                    .created_at = 50};
    };
    app.set_global(
        agent::TerminalAgents{{entry(0, "claude"), entry(1, "antigravity"), entry(2, "Codex"), entry(3, "cline")}});
    // Entry 0 gets a session id and entry 3 a transcript path, so both ways to a transcript are
    // met: 3 has a known file, 0 has to be searched for.
    app.update_global<agent::TerminalAgents>([](agent::TerminalAgents& r) {
        r.entries[0].session_id = "s1";
        r.entries[3].transcript_path = "/saved/c.json";
    });
    EXPECT_TRUE(terminal_offers_transcript(id(0), app));
    EXPECT_FALSE(terminal_offers_transcript(id(1), app));
    EXPECT_FALSE(terminal_offers_transcript(id(2), app));  // matched exactly
    EXPECT_TRUE(terminal_offers_transcript(id(3), app));

    // What the hooks named is taken as it is; otherwise the saved sessions are searched.
    EXPECT_EQ(transcript_locator(id(3), app), TranscriptLocator(KnownTranscript{"/saved/c.json"}));
    EXPECT_EQ(resolve_transcript(*transcript_locator(id(3), app)), std::filesystem::path("/saved/c.json"));
    // The search is put together from two places: the agent, session and start time 50 come from
    // the entry, the folder from the terminal, which was started there.
    EXPECT_EQ(transcript_locator(id(0), app),
              TranscriptLocator(TranscriptSearch{
                  .agent_id = "claude", .folder = folder.path(), .session_id = "s1", .started_at = 50}));

    // A terminal that went offers nothing, whatever its entry still says.
    const auto gone = id(0);
    // The id was copied first, because id(0) goes by position: after this erase it would name the
    // terminal that used to be second.
    terminals.erase(terminals.begin());
    app.run_until_idle();
    EXPECT_FALSE(terminal_offers_transcript(gone, app));
    // The other three go before the wait, since their cat programs would otherwise still be
    // running.
    terminals.clear();
    app.run_until_idle();
    EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
}

TEST(TerminalAgents, hook_events_move_the_registrys_entry_of_their_pane) {
    runtime::TestApp app;
    register_agent_event(app);
    // There is no registry yet, so the pane matches nothing; the call must still succeed with a
    // null reply.
    auto before = call(app, base::Json{{"pane", "p7"}});
    ASSERT_TRUE(before) << "an event before the registry exists is dropped, not refused";
    EXPECT_TRUE(before->is_null());

    app.set_global(agent::TerminalAgents{});
    app.update_global<agent::TerminalAgents>([](agent::TerminalAgents& agents) {
        agents.entries.push_back(agent::TerminalAgent{.pane = "p7", .agent_id = "claude"});
    });
    // The pane "p7" picks the entry, and the submitted prompt in the nested event puts it to
    // Working.
    ASSERT_TRUE(call(app, base::Json{{"pane", "p7"}, {"event", base::Json{{"hook_event_name", "UserPromptSubmit"}}}}));
    EXPECT_EQ(app.global<agent::TerminalAgents>().entries.at(0).state, agent::TerminalAgentState::Working);
}

}  // namespace
}  // namespace workspace
