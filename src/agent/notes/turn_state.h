#pragma once

// The one state of a chat's turn and every way it changes. A chat is idle,
// putting its folder back to a checkpoint, starting a prompt turn (the
// prompt is accepted, "session/prompt" has not gone out), running it, or
// watching a turn of the agent's own (or tool calls the last turn left
// running). What belongs to one state (when it began, when a stop was asked,
// whether the first waiting prompt goes once it stops) lives in that state,
// so it cannot outlive it. Apart from that, while "session/load" replays an
// earlier session the chat either skips or takes the replayed updates.

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace agent {

using TurnInstant = std::chrono::steady_clock::time_point;

// What the panel draws of the turn.
enum class TurnPhase : std::uint8_t {
    Idle,
    // The working folder is being put back to a checkpoint; prompts wait.
    Restoring,
    // A prompt was accepted; "session/prompt" has not gone out yet.
    Starting,
    // The agent works on our prompt.
    Running,
    // The agent works on a turn of its own, or on tool calls the last turn left running.
    AgentTurn,
};

// While "session/load" replays the history: a chat that already shows it
// skips the replayed updates, an empty one takes them as its entries.
enum class Replay : std::uint8_t { None, Skip, Take };

namespace turn_state {
struct Idle {};
struct Restoring {};
struct Starting {
    TurnInstant since;
    bool send_after_stop = false;
};
struct Running {
    TurnInstant since;
    std::optional<TurnInstant> stop_requested_at;
    bool send_after_stop = false;
};
struct AgentTurn {
    TurnInstant since;
    std::optional<TurnInstant> stop_requested_at;
    bool send_after_stop = false;
};
}  // namespace turn_state

// What a turn that ended had asked for.
struct EndedTurn {
    TurnPhase phase = TurnPhase::Idle;
    // The first waiting prompt goes now, whatever ended the turn.
    bool send_after_stop = false;
};

class TurnMachine {
public:
    using State = std::variant<turn_state::Idle, turn_state::Restoring, turn_state::Starting, turn_state::Running,
                               turn_state::AgentTurn>;

    const State& state() const { return m_state; }
    TurnPhase phase() const;
    bool idle() const { return phase() == TurnPhase::Idle; }
    // A prompt turn or the agent's own turn is under way.
    bool in_turn() const;
    std::optional<TurnInstant> started_at() const;
    std::optional<TurnInstant> stop_requested_at() const;
    bool send_after_stop() const;
    Replay replay() const { return m_replay; }

    // Each change answers whether it applied; a change that does not fit the
    // state leaves it as it was.

    // Idle to Starting.
    bool begin_prompt(TurnInstant now);
    // Starting to Running: "session/prompt" went out.
    bool prompt_sent();
    // Idle to AgentTurn.
    bool begin_agent_turn(TurnInstant now);
    // Running or AgentTurn: the first stop request is the one kept.
    bool stop_requested(TurnInstant now);
    // In a turn: the first waiting prompt goes once this turn is stopped.
    bool send_after_stop_wanted();
    // Any turn to Idle, telling what the turn was; none when no turn ran.
    std::optional<EndedTurn> end_turn();
    // Idle to Restoring and back.
    bool begin_restore();
    bool end_restore();

    void begin_replay(bool chat_has_entries) { m_replay = chat_has_entries ? Replay::Skip : Replay::Take; }
    void end_replay() { m_replay = Replay::None; }

private:
    State m_state;
    Replay m_replay = Replay::None;
};

}  // namespace agent
