#include "workspace/app/terminal_agents.h"

#include <gtest/gtest.h>

#include "control/registry.h"
#include "runtime/test_app.h"

namespace workspace {
namespace {

base::Result<base::Json> call(runtime::App& app, base::Json params) {
    auto outcome = control::call_method("agent.event", std::move(params), app);
    auto value = outcome.reply.take();
    if (!value) return base::fail("the reply had not finished");
    return std::move(*value);
}

TEST(TerminalAgents, only_terminals_of_agents_with_readable_transcripts_offer_one) {
    runtime::TestApp app;
    const auto view = [](std::uint64_t n) { return static_cast<runtime::EntityId>(n); };
    EXPECT_FALSE(terminal_offers_transcript(view(1), app));  // no registry at all
    EXPECT_FALSE(transcript_locator(view(1), app));
    app.set_global(TerminalAgents{{
        {.view = view(1),
         .agent_id = "claude",
         .agent_name = "Claude",
         .folder = "/w",
         .started_at = 50,
         .session_id = "s1",
         .session_file = std::nullopt},
        {.view = view(2),
         .agent_id = "agy",
         .agent_name = "Agy",
         .folder = "/w",
         .started_at = 0,
         .session_id = std::nullopt,
         .session_file = std::nullopt},
        {.view = view(3),
         .agent_id = "Codex",
         .agent_name = "Codex",
         .folder = "/w",
         .started_at = 0,
         .session_id = std::nullopt,
         .session_file = std::nullopt},
        {.view = view(4),
         .agent_id = "cline",
         .agent_name = "Cline",
         .folder = "/w",
         .started_at = 0,
         .session_id = std::nullopt,
         .session_file = "/saved/c.json"},
    }});
    EXPECT_TRUE(terminal_offers_transcript(view(1), app));
    EXPECT_FALSE(terminal_offers_transcript(view(2), app));
    EXPECT_FALSE(terminal_offers_transcript(view(3), app));  // matched exactly
    EXPECT_TRUE(terminal_offers_transcript(view(4), app));
    EXPECT_FALSE(terminal_offers_transcript(view(9), app));

    // What the hooks named is taken as it is; otherwise the saved sessions are searched.
    EXPECT_EQ(transcript_locator(view(4), app), TranscriptLocator(KnownTranscript{"/saved/c.json"}));
    EXPECT_EQ(resolve_transcript(*transcript_locator(view(4), app)), std::filesystem::path("/saved/c.json"));
    EXPECT_EQ(transcript_locator(view(1), app),
              TranscriptLocator(
                  TranscriptSearch{.agent_id = "claude", .folder = "/w", .session_id = "s1", .started_at = 50}));
}

TEST(TerminalAgents, hook_events_wait_for_the_terminals_component) {
    runtime::TestApp app;
    register_agent_event(app);
    auto refused = call(app, base::Json{{"pane", "pane-7"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().with_causes(), "Agents in terminals are not available yet.");

    std::vector<base::Json> seen;
    app.set_global(TerminalAgentHooks{[&](const base::Json& params, runtime::App&) -> base::Result<base::Json> {
        seen.push_back(params);
        return base::Json(nullptr);
    }});
    ASSERT_TRUE(call(app, base::Json{{"pane", "pane-7"}}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), (base::Json{{"pane", "pane-7"}}));
}

}  // namespace
}  // namespace workspace
