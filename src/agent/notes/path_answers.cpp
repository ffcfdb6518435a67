#include "agent/notes/path_answers.h"

#include <algorithm>

#include "platform/path_facts.h"
#include "platform/paths.h"

namespace agent {

namespace {

thread_local JudgedFromAnswers* t_judged = nullptr;

}  // namespace

PathAnswer answer_of(const PathAsked& asked) {
    if (asked.question == PathQuestion::Canonical) {
        auto canonical = platform::canonical_path(asked.path);
        return PathAnswer{.canonical = canonical ? std::optional(*canonical) : std::nullopt, .exists = true};
    }
    // A look that fails otherwise (no permission on the way, a drive that
    // refused) counts as something there: never an unknown taken for an absence.
    auto facts = platform::path_facts(asked.path, platform::Links::Refused);
    return PathAnswer{.canonical = std::nullopt,
                      .exists = facts || !facts.error().is(platform::PlatformErrorKind::NotFound)};
}

PathAnswer unanswered_path() { return PathAnswer{.canonical = std::nullopt, .exists = true}; }

JudgedFromAnswers::JudgedFromAnswers(const PathAnswers& answers, std::vector<PathAsked>& missed)
    : m_answers(answers), m_missed(missed), m_outer(std::exchange(t_judged, this)) {}

JudgedFromAnswers::~JudgedFromAnswers() { t_judged = m_outer; }

JudgedFromAnswers* JudgedFromAnswers::current() { return t_judged; }

PathAnswer JudgedFromAnswers::answer(const PathAsked& asked) {
    if (const PathAnswer* known = m_answers.find(asked)) return *known;
    if (std::ranges::find(m_missed, asked) == m_missed.end()) m_missed.push_back(asked);
    return unanswered_path();
}

}  // namespace agent
