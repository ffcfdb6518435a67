/*
 * Holds one chat's turn as a variant whose current alternative is the state, and moves it from one
 * alternative to the next. A change first checks which alternative is held, then either applies
 * and says so, or leaves m_state untouched. A prompt turn runs through begin_prompt, prompt_sent
 * and end_turn; a turn of the agent's own through begin_agent_turn and end_turn. The queries read
 * the same variant and answer nullopt or false when the held state has no such field.
 */
#include "agent/notes/turn_state.h"

namespace agent {

namespace {

// Merges the lambdas into one callable with an overload per state, so a state added to the variant
// without its own lambda in phase() fails to compile.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

}  // namespace

TurnPhase TurnMachine::phase() const {
    return std::visit(Overload{[](const turn_state::Idle&) { return TurnPhase::Idle; },
                               [](const turn_state::Restoring&) { return TurnPhase::Restoring; },
                               [](const turn_state::Starting&) { return TurnPhase::Starting; },
                               [](const turn_state::Running&) { return TurnPhase::Running; },
                               [](const turn_state::AgentTurn&) { return TurnPhase::AgentTurn; }},
                      m_state);
}

// Not the opposite of idle(): while Restoring, both are false.
bool TurnMachine::in_turn() const {
    const TurnPhase now = phase();
    return now == TurnPhase::Starting || now == TurnPhase::Running || now == TurnPhase::AgentTurn;
}

std::optional<TurnInstant> TurnMachine::started_at() const {
    if (const auto* s = std::get_if<turn_state::Starting>(&m_state)) return s->since;
    if (const auto* s = std::get_if<turn_state::Running>(&m_state)) return s->since;
    if (const auto* s = std::get_if<turn_state::AgentTurn>(&m_state)) return s->since;
    return std::nullopt;
}

std::optional<TurnInstant> TurnMachine::stop_requested_at() const {
    if (const auto* s = std::get_if<turn_state::Running>(&m_state)) return s->stop_requested_at;
    if (const auto* s = std::get_if<turn_state::AgentTurn>(&m_state)) return s->stop_requested_at;
    return std::nullopt;
}

bool TurnMachine::send_after_stop() const {
    if (const auto* s = std::get_if<turn_state::Starting>(&m_state)) return s->send_after_stop;
    if (const auto* s = std::get_if<turn_state::Running>(&m_state)) return s->send_after_stop;
    if (const auto* s = std::get_if<turn_state::AgentTurn>(&m_state)) return s->send_after_stop;
    return false;
}

bool TurnMachine::begin_prompt(TurnInstant now) {
    if (!idle()) return false;
    m_state = turn_state::Starting{now, false};
    return true;
}

bool TurnMachine::prompt_sent() {
    const auto* starting = std::get_if<turn_state::Starting>(&m_state);
    if (!starting) return false;
    // The new state is fully built before the assignment destroys the Starting that `starting`
    // points into; don't use the pointer after this line.
    m_state = turn_state::Running{starting->since, std::nullopt, starting->send_after_stop};
    return true;
}

bool TurnMachine::begin_agent_turn(TurnInstant now) {
    if (!idle()) return false;
    m_state = turn_state::AgentTurn{now, std::nullopt, false};
    return true;
}

bool TurnMachine::stop_requested(TurnInstant now) {
    // Points into the live variant, so the write below changes the state in place.
    std::optional<TurnInstant>* at = nullptr;
    if (auto* s = std::get_if<turn_state::Running>(&m_state))
        at = &s->stop_requested_at;
    else if (auto* s = std::get_if<turn_state::AgentTurn>(&m_state))
        at = &s->stop_requested_at;
    // Null means the state takes no stop. With stops at t1 and t2, the second returns false and t1
    // stays.
    if (!at || *at) return false;
    *at = now;
    return true;
}

bool TurnMachine::send_after_stop_wanted() {
    bool* wanted = nullptr;
    if (auto* s = std::get_if<turn_state::Starting>(&m_state))
        wanted = &s->send_after_stop;
    else if (auto* s = std::get_if<turn_state::Running>(&m_state))
        wanted = &s->send_after_stop;
    else if (auto* s = std::get_if<turn_state::AgentTurn>(&m_state))
        wanted = &s->send_after_stop;
    if (!wanted) return false;
    *wanted = true;
    return true;
}

std::optional<EndedTurn> TurnMachine::end_turn() {
    if (!in_turn()) return std::nullopt;
    // Read before the reset below, since both values come from m_state.
    EndedTurn ended{phase(), send_after_stop()};
    m_state = turn_state::Idle{};
    return ended;
}

bool TurnMachine::begin_restore() {
    if (!idle()) return false;
    m_state = turn_state::Restoring{};
    return true;
}

bool TurnMachine::end_restore() {
    if (phase() != TurnPhase::Restoring) return false;
    m_state = turn_state::Idle{};
    return true;
}

}  // namespace agent
