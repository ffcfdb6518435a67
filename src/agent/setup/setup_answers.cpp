#include "agent/setup/setup_answers.h"

#include <utility>

namespace agent {

runtime::Entity<SetupAnswers> SetupAnswers::of(runtime::App& app) {
    if (const auto* held = app.try_global<SetupAnswersGlobal>()) return held->answers;
    auto answers = app.new_entity<SetupAnswers>([] { return SetupAnswers{}; });
    app.set_global(SetupAnswersGlobal{answers});
    return answers;
}

SetupAnswers::StepsOf SetupAnswers::steps_of(const runtime::App& app) {
    if (const SetupProbe* probe = app.try_global<SetupProbe>(); probe && probe->steps) return probe->steps;
    return [](const SupportedAgent& agent) { return setup_checks(agent); };
}

const std::vector<SetupStep>* SetupAnswers::steps(std::string_view agent_id) const {
    const auto found = m_answers.find(agent_id);
    return found == m_answers.end() ? nullptr : &found->second.steps;
}

std::optional<std::vector<AgentSetupSteps>> SetupAnswers::all() const {
    std::vector<AgentSetupSteps> out;
    for (const SupportedAgent& row : supported_agents()) {
        const std::vector<SetupStep>* kept = steps(row.id);
        if (!kept) return std::nullopt;
        out.push_back({&row, *kept});
    }
    return out;
}

void SetupAnswers::refresh(std::span<const SupportedAgent* const> agents, Cx& cx) {
    const runtime::Instant now = cx.now();
    std::vector<const SupportedAgent*> due;
    for (const SupportedAgent* agent : agents) {
        if (!agent || m_looking.contains(agent->id)) continue;
        const auto found = m_answers.find(agent->id);
        if (found != m_answers.end() && now - found->second.at < lifetime) continue;
        due.push_back(agent);
        m_looking.insert(std::string(agent->id));
    }
    if (due.empty()) return;
    cx.spawn([due, look = steps_of(cx.app()), generation = m_generation](runtime::WeakEntity<SetupAnswers> self,
                                                                         runtime::App& app) -> runtime::Task<void> {
          auto job = app.background().spawn([due, look] {
              std::vector<AgentSetupSteps> found;
              for (const SupportedAgent* agent : due) found.push_back({agent, look(*agent)});
              return found;
          });
          std::vector<AgentSetupSteps> found = co_await std::move(job);
          (void)self.update(app, [&](SetupAnswers& answers, Cx& acx) {
              if (generation != answers.m_generation) return;
              answers.take(std::move(found), acx.now(), acx);
          });
      }).detach();
}

void SetupAnswers::refresh_all(Cx& cx) {
    std::vector<const SupportedAgent*> rows;
    for (const SupportedAgent& row : supported_agents()) rows.push_back(&row);
    refresh(rows, cx);
}

void SetupAnswers::look_now_at_missing(Cx& cx) {
    const StepsOf look = steps_of(cx.app());
    std::vector<AgentSetupSteps> found;
    for (const SupportedAgent& row : supported_agents())
        if (!m_answers.contains(row.id)) found.push_back({&row, look(row)});
    if (!found.empty()) take(std::move(found), cx.now(), cx);
}

void SetupAnswers::forget(Cx& cx) {
    m_answers.clear();
    m_looking.clear();
    ++m_generation;
    cx.notify();
}

void SetupAnswers::take(std::vector<AgentSetupSteps> found, runtime::Instant at, Cx& cx) {
    bool changed = false;
    for (AgentSetupSteps& one : found) {
        m_looking.erase(std::string(one.agent->id));
        auto kept = m_answers.find(one.agent->id);
        if (kept == m_answers.end()) {
            m_answers.emplace(std::string(one.agent->id), Answer{std::move(one.steps), at});
            changed = true;
        } else {
            if (kept->second.steps != one.steps) changed = true;
            kept->second = Answer{std::move(one.steps), at};
        }
    }
    if (changed) cx.notify();
}

}  // namespace agent
