/*
 * Checks how the agents on a machine are found, which of them becomes the default, and what the
 * end of a detection sets off. The tests put small scripts on a temporary PATH and compare the
 * rows found by their ids. Those that need the application let it run until idle and then look at
 * the log, the shared list or the model loads. The last one needs no machine: it compares lists of
 * set-up steps.
 */
#include "agent/setup/installed.h"

#include <gtest/gtest.h>

#include "agent/setup/preload.h"
#include "machine.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "store_fixture.h"
#include "test_support/log_capture.h"

namespace agent {
namespace {

using test_support::Machine;

std::vector<std::string_view> ids(const AgentRows& rows) {
    std::vector<std::string_view> out;
    for (const SupportedAgent* row : rows) out.push_back(row->id);
    return out;
}

TEST(Installed, detection_keeps_table_order_and_needs_the_agents_own_program) {
    Machine m;
    InstalledList list;
    // Before a detection there is no list at all, which differs from the empty list of a detection
    // that found nothing.
    EXPECT_FALSE(list.agents());
    // cline is added before gemini and still comes after it below, so the order is the table's.
    m.program("cline");
    m.program("gemini");
    // Node.js alone, or agy's own program without the store's helper, is no agent.
    m.program("npx");
    m.program("agy");
    EXPECT_EQ(ids(detect_installed(m.surroundings().commands, list)),
              (std::vector<std::string_view>{"gemini", "cline"}));
    m.program("claude");
    EXPECT_EQ(ids(detect_installed(m.surroundings().commands, list)),
              (std::vector<std::string_view>{"claude", "gemini", "cline"}));
    // detect_installed returns the rows and also puts them in the list it was given, in place of
    // the earlier two.
    EXPECT_EQ(ids(*list.agents()), (std::vector<std::string_view>{"claude", "gemini", "cline"}));
}

TEST(Installed, the_default_agent_prefers_the_configured_one_while_installed) {
    const auto rows = [](std::initializer_list<const char*> names) {
        AgentRows out;
        for (const char* name : names) out.push_back(supported_agent(name));
        return out;
    };
    // The setting is the stored JSON text, quotes included; installed is nullopt before a
    // detection.
    struct Case {
        std::optional<std::string> setting;
        std::optional<AgentRows> installed;
        std::string_view expected;
    };
    // A configured agent is kept while nothing is known or the list is empty. Otherwise it must be
    // in the list: gemini with claude and codex installed gives claude. Without a usable setting,
    // such as 5, the answer is claude while nothing is known.
    const std::vector<Case> cases = {
        {R"("cline")", std::nullopt, "cline"},
        {std::nullopt, std::nullopt, "claude"},
        {R"( "gemini" )", rows({"claude", "codex"}), "claude"},
        {R"("codex")", rows({"claude", "codex"}), "codex"},
        {R"("gemini")", AgentRows{}, "gemini"},
        {std::nullopt, AgentRows{}, "claude"},
        {"claude", rows({"codex"}), "codex"},
        {"5", std::nullopt, "claude"},
        {R"("Claude")", std::nullopt, "claude"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_default_agent(c.setting, c.installed).id, c.expected) << c.setting.value_or("(none)");
}

TEST(Installed, one_detection_at_a_time_and_its_end_is_logged) {
    qm_test::LogCapture log("warn,qm_agent=info");
    test_support::StoreFixture f;
    runtime::TestApp app;
    Machine m;
    m.program("gemini");
    InstalledDetection::init(app, f.store(), m.surroundings(), m.root());
    // The first call started it; the second finds it running.
    EXPECT_TRUE(InstalledDetection::global(app).running());
    (void)InstalledDetection::global(app);
    app.run_until_idle();
    EXPECT_FALSE(app.global<InstalledDetection>().running());
    // Exactly one message, so the further call of global began no second detection.
    EXPECT_EQ(log.messages("INFO", "qm_agent::installed"), (std::vector<std::string>{"agents installed: gemini"}));
    EXPECT_EQ(ids(*installed_agents()), (std::vector<std::string_view>{"gemini"}));
}

// "Check again" while a look runs: that look may have read the machine before
// the program was put there, so another follows it; with none running, a
// recheck looks at once although a record is held.
TEST(Installed, a_recheck_during_a_detection_looks_again_once_it_ends) {
    qm_test::LogCapture log("warn,qm_agent=info");
    test_support::StoreFixture f;
    runtime::TestApp app;
    Machine m;
    m.program("gemini");
    InstalledDetection::init(app, f.store(), m.surroundings(), m.root());
    ASSERT_TRUE(InstalledDetection::global(app).running());
    // Two rechecks during one look are merged into a single further look, hence two messages in
    // all and not three.
    recheck_agents(app);
    recheck_agents(app);
    app.run_until_idle();
    EXPECT_FALSE(app.global<InstalledDetection>().running());
    EXPECT_EQ(log.messages("INFO", "qm_agent::installed").size(), 2u);
    recheck_agents(app);
    // This holds before the app has run anything: the recheck marks the detection as running
    // within the call.
    EXPECT_TRUE(app.global<InstalledDetection>().running());
    app.run_until_idle();
    EXPECT_EQ(log.messages("INFO", "qm_agent::installed").size(), 3u);
}

TEST(Installed, a_finished_detection_preloads_only_the_agents_whose_models_are_due) {
    test_support::StoreFixture f;
    runtime::TestApp app;
    Machine m;
    InstalledDetection::init(app, f.store(), m.surroundings(), m.root());
    app.run_until_idle();
    // The stamp is taken from the app's own clock, so gemini's options have an age of zero.
    const std::int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(app.system_now().time_since_epoch()).count();
    ASSERT_TRUE(store::set_setting(f.store(), "agent.gemini.options_at", base::Json(now_ms)));
    ASSERT_TRUE(store::set_setting(f.store(), "agent.gemini.options_from", base::Json(nullptr)));
    // claude and cline have nothing kept and so are due; gemini's options are fresh.
    finish_detection({supported_agent("claude"), supported_agent("gemini"), supported_agent("cline")}, app);
    EXPECT_TRUE(ModelLoads::is_running(app));
    EXPECT_EQ(ModelLoads::load_of("claude", app), ModelLoad(ModelLoading{}));
    EXPECT_EQ(ModelLoads::load_of("cline", app), ModelLoad(ModelLoading{}));
    EXPECT_FALSE(ModelLoads::load_of("gemini", app));
    // A preload that runs takes no second one.
    finish_detection({supported_agent("gemini")}, app);
    EXPECT_FALSE(ModelLoads::load_of("gemini", app));
}

TEST(Installed, a_changed_list_with_a_ready_agent_calls_for_a_detection) {
    const SetupStep done{std::nullopt, "Codex is installed", "/bin/codex", StepState::Done};
    const SetupStep needed{CommandAction{"npm install -g cline"}, "Install Cline", "No `cline`", StepState::Needed};
    const SetupStep info{std::nullopt, "Adapter downloads on first start", "", StepState::Info};
    const std::vector<AgentSetupSteps> waiting = {{supported_agent("cline"), {needed}}};
    // An Info step asks nothing of the user, so codex with Done and Info is ready, while a Needed
    // step keeps cline waiting.
    const std::vector<AgentSetupSteps> ready = {{supported_agent("cline"), {needed}},
                                                {supported_agent("codex"), {done, info}}};
    EXPECT_FALSE(calls_for_detection(std::nullopt, waiting));
    EXPECT_TRUE(calls_for_detection(std::nullopt, ready));
    EXPECT_TRUE(calls_for_detection(waiting, ready));
    // The same list again calls for nothing, even with a ready agent in it.
    EXPECT_FALSE(calls_for_detection(ready, ready));
    // An agent without a single step counts as ready too.
    EXPECT_TRUE(calls_for_detection(waiting, {{supported_agent("gemini"), {}}}));
}

}  // namespace
}  // namespace agent
