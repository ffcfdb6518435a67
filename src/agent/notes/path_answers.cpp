#include "agent/notes/path_answers.h"

#include <algorithm>

#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/real_looks.h"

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

std::vector<std::pair<PathAsked, PathAnswer>> answers_of_walk(const PathAsked& asked) {
    std::vector<std::pair<PathAsked, PathAnswer>> out;
    const auto look = [&out](PathAsked one) -> std::optional<PathAnswer> {
        const auto known = std::ranges::find(out, one, &std::pair<PathAsked, PathAnswer>::first);
        if (known != out.end()) return known->second;
        if (std::optional<platform::Drive> drive = platform::drive_at(one.path);
            drive && platform::look_guarded_at(*drive))
            return std::nullopt;
        PathAnswer answer = answer_of(one);
        out.emplace_back(std::move(one), answer);
        return answer;
    };
    if (!look(asked)) return out;
    // The walk asks as the judgement would, so that its looks are those the
    // judgement will ask; one left out ends it as a look that failed does.
    const platform::RealLooks walked{
        .canonical = [&look](const std::filesystem::path& path) -> std::optional<std::filesystem::path> {
            std::optional<PathAnswer> answer = look({.question = PathQuestion::Canonical, .path = path});
            return answer ? answer->canonical : std::nullopt;
        },
        .there =
            [&look](const std::filesystem::path& path) {
                std::optional<PathAnswer> answer = look({.question = PathQuestion::Exists, .path = path});
                return !answer || answer->exists;
            },
    };
    (void)platform::real_place(asked.path, walked);
    return out;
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
