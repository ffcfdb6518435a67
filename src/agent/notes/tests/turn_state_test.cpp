/*
 * Drives TurnMachine without a host or an agent. The first test replays rows of steps on a new
 * machine per row, checking whether each step was accepted and which phase the row ends in. The
 * other two call the machine directly to follow its data: start time, first stop time and the
 * send-after-stop flag must last exactly as long as their turn, while the replay mode is kept
 * apart from the turn.
 */
#include "agent/notes/turn_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace agent;
using namespace std::chrono_literals;

enum class Step { Prompt, Sent, AgentTurn, Stop, SendAfterStop, End, Restore, Restored };

struct Row {
    std::string name;
    std::vector<Step> steps;
    // Whether each step applied.
    std::vector<bool> applied;
    // The phase after the last step. Refused steps count too, so this also shows that a refusal
    // left the phase alone.
    TurnPhase phase;
};

// One hour past the clock's zero, so a start time from these tests can't be mistaken for a
// default-constructed TurnInstant.
const TurnInstant t0 = TurnInstant() + 1h;

// Step i happens i seconds after t0, so times rise within a row. Only acceptance is reported: the
// state returned by end_turn is reduced to whether there was one.
bool apply(TurnMachine& machine, Step step, std::size_t i) {
    const TurnInstant now = t0 + std::chrono::seconds(i);
    switch (step) {
        case Step::Prompt:
            return machine.begin_prompt(now);
        case Step::Sent:
            return machine.prompt_sent();
        case Step::AgentTurn:
            return machine.begin_agent_turn(now);
        case Step::Stop:
            return machine.stop_requested(now);
        case Step::SendAfterStop:
            return machine.send_after_stop_wanted();
        case Step::End:
            return machine.end_turn().has_value();
        case Step::Restore:
            return machine.begin_restore();
        case Step::Restored:
            return machine.end_restore();
    }
    // Each enumerator returns inside the switch; this line covers a Step value outside the list.
    return false;
}

TEST(TurnMachine, TransitionsApplyOnlyWhereTheyFit) {
    using enum Step;
    // In the row with a stop during the start, Stop gives false but the following End gives true:
    // the machine records no stop while Starting and leaves the turn for the caller to end.
    const Row rows[] = {
        {"a prompt turn", {Prompt, Sent, End}, {true, true, true}, TurnPhase::Idle},
        {"a second prompt waits",
         {Prompt, Prompt, AgentTurn, Restore},
         {true, false, false, false},
         TurnPhase::Starting},
        {"a stop during the start ends it at once", {Prompt, Stop, End}, {true, false, true}, TurnPhase::Idle},
        {"a stop while running is kept once",
         {Prompt, Sent, Stop, Stop},
         {true, true, true, false},
         TurnPhase::Running},
        {"the agent's own turn", {AgentTurn, Stop, Prompt, End}, {true, true, false, true}, TurnPhase::Idle},
        {"a restore holds prompts back",
         {Restore, Prompt, AgentTurn, End, Restored},
         {true, false, false, false, true},
         TurnPhase::Idle},
        {"no restore during a turn", {Prompt, Restore, Restored}, {true, false, false}, TurnPhase::Starting},
        {"nothing to end or send when idle",
         {End, Sent, Stop, SendAfterStop},
         {false, false, false, false},
         TurnPhase::Idle},
        {"a tool wait after a turn", {Prompt, Sent, End, AgentTurn}, {true, true, true, true}, TurnPhase::AgentTurn},
    };
    for (const Row& row : rows) {
        TurnMachine machine;
        // The loop indexes applied by the step number, so a shorter list would be read past its
        // end. A mismatch leaves the whole test, not just this row.
        ASSERT_EQ(row.steps.size(), row.applied.size()) << row.name;
        for (std::size_t i = 0; i < row.steps.size(); ++i)
            EXPECT_EQ(apply(machine, row.steps[i], i), row.applied[i]) << row.name << ", step " << i;
        EXPECT_EQ(machine.phase(), row.phase) << row.name;
    }
}

TEST(TurnMachine, EachStateKeepsItsOwnData) {
    TurnMachine machine;
    ASSERT_TRUE(machine.begin_prompt(t0));
    EXPECT_TRUE(machine.in_turn());
    EXPECT_EQ(machine.started_at(), t0);
    EXPECT_FALSE(machine.stop_requested_at());

    // A steer that had to stop the start carries over to the running turn.
    ASSERT_TRUE(machine.send_after_stop_wanted());
    ASSERT_TRUE(machine.prompt_sent());
    EXPECT_TRUE(machine.send_after_stop());
    // Going from Starting to Running keeps the time of begin_prompt; prompt_sent takes no time of
    // its own.
    EXPECT_EQ(machine.started_at(), t0);
    ASSERT_TRUE(machine.stop_requested(t0 + 2s));
    EXPECT_FALSE(machine.stop_requested(t0 + 5s));
    // The refused second stop at 5s must not move the first one, made at 2s.
    EXPECT_EQ(machine.stop_requested_at(), t0 + 2s);

    // The ended state is handed out as a value, so its phase and flag can still be read once the
    // machine is idle.
    const auto ended = machine.end_turn();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->phase, TurnPhase::Running);
    EXPECT_TRUE(ended->send_after_stop);
    // Nothing of the ended turn outlives it: the next turn starts clean.
    EXPECT_FALSE(machine.started_at());
    EXPECT_FALSE(machine.stop_requested_at());
    EXPECT_FALSE(machine.send_after_stop());
    ASSERT_TRUE(machine.begin_agent_turn(t0 + 10s));
    EXPECT_FALSE(machine.send_after_stop());
    EXPECT_FALSE(machine.stop_requested_at());
    EXPECT_EQ(machine.started_at(), t0 + 10s);

    // The restore is no turn.
    ASSERT_TRUE(machine.end_turn());
    ASSERT_TRUE(machine.begin_restore());
    EXPECT_FALSE(machine.in_turn());
    EXPECT_FALSE(machine.idle());
    // Ending a turn is refused here and must not break off the restore; only end_restore leaves
    // this phase in these tests.
    EXPECT_FALSE(machine.end_turn());
    EXPECT_EQ(machine.phase(), TurnPhase::Restoring);
}

TEST(TurnMachine, AReplaySkipsOrTakesTheHistory) {
    TurnMachine machine;
    EXPECT_EQ(machine.replay(), Replay::None);
    machine.begin_replay(true);
    EXPECT_EQ(machine.replay(), Replay::Skip);
    machine.end_replay();
    machine.begin_replay(false);
    EXPECT_EQ(machine.replay(), Replay::Take);
    // The replay runs beside the turn's state, not instead of it.
    EXPECT_TRUE(machine.begin_prompt(t0));
    EXPECT_EQ(machine.replay(), Replay::Take);
    machine.end_replay();
    EXPECT_EQ(machine.replay(), Replay::None);
}

}  // namespace
