#pragma once

// The answers of the set-up checks that every view shows (the chat's set-up
// card and welcome, the agents page): one model of the application that
// looks at the machine in the background and keeps the last answer of each
// agent, so that two views never probe twice and never disagree. Views
// observe it and ask it to look again when what they show is due.
//
//   auto answers = agent::SetupAnswers::of(app);
//   answers.update(app, [&](agent::SetupAnswers& a, auto& cx) { a.refresh({&agent}, cx); });
//   ... answers.read(app).steps(agent.id) ...

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "agent/setup/installed.h"
#include "agent/setup/setup_checks.h"
#include "runtime/app.h"
#include "runtime/clock.h"

namespace agent {

// How the program learns an agent's set-up steps, on the background
// executor: the machine's checks unless the application holds another
// (tests do).
struct SetupProbe {
    std::function<std::vector<SetupStep>(const SupportedAgent&)> steps;
};

class SetupAnswers {
public:
    using Cx = runtime::Context<SetupAnswers>;

    // An answer is fresh this long.
    static constexpr runtime::Duration lifetime = std::chrono::seconds(5);

    // The application's one, made on first use.
    static runtime::Entity<SetupAnswers> of(runtime::App& app);

    // The agent's last answer; none before its first look.
    const std::vector<SetupStep>* steps(std::string_view agent_id) const;
    // Every supported agent's last answer, in the table's order; none until
    // each was looked at once.
    std::optional<std::vector<AgentSetupSteps>> all() const;
    // A look at the agent is under way.
    bool looking(std::string_view agent_id) const { return m_looking.contains(agent_id); }

    // Looks in the background at each agent whose answer is missing or
    // older than its lifetime and that no look is under way for; notifies
    // when the answers came, if any changed.
    void refresh(std::span<const SupportedAgent* const> agents, Cx& cx);
    void refresh_all(Cx& cx);
    // Looks at every agent that has no answer yet on the calling thread, for
    // a view that must not open without them.
    void look_now_at_missing(Cx& cx);
    // "Check again": every answer is forgotten and a look under way is not
    // taken; the next refresh looks anew.
    void forget(Cx& cx);

private:
    struct Answer {
        std::vector<SetupStep> steps;
        runtime::Instant at{};
    };
    using StepsOf = std::function<std::vector<SetupStep>(const SupportedAgent&)>;
    static StepsOf steps_of(const runtime::App& app);
    void take(std::vector<AgentSetupSteps> found, runtime::Instant at, Cx& cx);

    std::map<std::string, Answer, std::less<>> m_answers;
    std::set<std::string, std::less<>> m_looking;
    // Looks started before the last forget() bring nothing.
    std::uint64_t m_generation = 0;
};

// The global that holds the application's answers.
struct SetupAnswersGlobal {
    runtime::Entity<SetupAnswers> answers;
};

}  // namespace agent
