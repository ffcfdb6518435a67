/*
 * Checks that the application shares one set of set-up answers, how long an answer is kept and
 * when observers hear of it. The fixture installs a probe that counts its looks per agent and
 * answers by the ready flag, which lets a test tell a kept answer from a new look. Looks are asked
 * for inside an update and end while the app runs until idle.
 */
#include "agent/setup/setup_answers.h"

#include <map>

#include <gtest/gtest.h>

#include "runtime/test_app.h"

namespace agent {
namespace {

using namespace std::chrono_literals;

// The application's one set of answers over a probe that counts its looks.
struct Answers : ::testing::Test {
    Answers() {
        // The entity already exists when this probe is set, so it has to fetch the probe at the
        // time of a look. ready is read at each look as well.
        app.set_global(SetupProbe{[this](const SupportedAgent& agent) {
            ++looks[std::string(agent.id)];
            return std::vector<SetupStep>{
                SetupStep{std::nullopt, ready ? "Ready" : "Missing", "", ready ? StepState::Done : StepState::Needed}};
        }});
        watch = app.observe(answers, [this] { ++notified; });
    }
    template <class F>
    void on_answers(F&& fn) {
        // The update may return with looks still under way; running until idle finishes them
        // before the test reads.
        answers.update(app, [&](SetupAnswers& a, SetupAnswers::Cx& cx) { fn(a, cx); });
        app.run_until_idle();
    }
    const SupportedAgent* claude = supported_agent("claude");

    runtime::TestApp app;
    runtime::Entity<SetupAnswers> answers = SetupAnswers::of(app);
    std::map<std::string, int> looks;
    bool ready = false;
    int notified = 0;
    // The last member goes first, before the entity and the counter its callback uses.
    runtime::Subscription watch;
};

TEST_F(Answers, every_view_reads_one_answer_that_is_looked_for_again_only_once_it_is_stale) {
    EXPECT_EQ(SetupAnswers::of(app), answers) << "one for the application";
    EXPECT_FALSE(answers.read(app).steps("claude"));
    on_answers([&](SetupAnswers& a, SetupAnswers::Cx& cx) {
        a.refresh(std::array{claude}, cx);
        a.refresh(std::array{claude}, cx);  // a second view while the look runs
    });
    EXPECT_EQ(looks["claude"], 1);
    ASSERT_TRUE(answers.read(app).steps("claude"));
    EXPECT_EQ(answers.read(app).steps("claude")->front().title, "Missing");
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(answers.read(app).all()) << "the other agents were not looked at";

    app.advance_clock(4s);
    on_answers([&](SetupAnswers& a, SetupAnswers::Cx& cx) { a.refresh(std::array{claude}, cx); });
    EXPECT_EQ(looks["claude"], 1) << "a fresh answer is kept";
    // Now 4 + 1 = 5 seconds have passed, and at exactly five the answer is stale.
    app.advance_clock(1s);
    on_answers([&](SetupAnswers& a, SetupAnswers::Cx& cx) { a.refresh(std::array{claude}, cx); });
    EXPECT_EQ(looks["claude"], 2);
    EXPECT_EQ(notified, 1) << "the same answer again tells nobody";

    ready = true;
    // No time has passed since claude's second look, so it keeps the answer Missing. The other
    // agents' first answers reach the observer as one notification.
    on_answers([](SetupAnswers& a, SetupAnswers::Cx& cx) { a.refresh_all(cx); });
    EXPECT_EQ(looks["claude"], 2) << "claude's answer is still fresh";
    ASSERT_TRUE(answers.read(app).all());
    EXPECT_EQ(answers.read(app).all()->size(), supported_agents().size());
    EXPECT_EQ(notified, 2);
}

TEST_F(Answers, forgetting_drops_every_answer_and_the_look_under_way) {
    // Both calls share one update, so the look has not ended when forget comes.
    answers.update(app, [&](SetupAnswers& a, SetupAnswers::Cx& cx) {
        a.refresh(std::array{claude}, cx);
        a.forget(cx);
    });
    app.run_until_idle();
    EXPECT_FALSE(answers.read(app).steps("claude")) << "a look started before is not taken";
    on_answers([](SetupAnswers& a, SetupAnswers::Cx& cx) { a.look_now_at_missing(cx); });
    EXPECT_TRUE(answers.read(app).all()) << "looked at on the spot";
    // At least once and not exactly once, as claude may also have been counted for the forgotten
    // look.
    for (const SupportedAgent& row : supported_agents()) EXPECT_GE(looks[std::string(row.id)], 1) << row.id;
}

}  // namespace
}  // namespace agent
