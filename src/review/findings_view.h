#pragma once

// What the findings view and the GitHub view compute from findings: the row
// of a finding read back from a posted review, a finding's text split into
// its explanation sections, a repository's review figures, and the triage
// facts of a pull request found by a search.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "github/search.h"
#include "review/data_block.h"
#include "store/handle.h"
#include "store/reviews.h"

namespace review {

// A row that belongs to no stored review, keyed by its label.
store::PrFinding shared_finding_row(const Shared& shared);

struct ExplanationSection {
    // "What happens", "Why it matters" or "Example"; none before the first.
    std::optional<std::string> heading = {};
    std::string text = {};
    friend bool operator==(const ExplanationSection&, const ExplanationSection&) = default;
};
std::vector<ExplanationSection> explanation_sections(std::string_view text);

struct AgentFigures {
    std::uint64_t findings = 0;
    std::uint64_t not_problem = 0;
    friend bool operator==(const AgentFigures&, const AgentFigures&) = default;
};

struct ReviewStatistics {
    std::uint64_t pull_requests = 0;
    std::uint64_t findings = 0;
    std::uint64_t open = 0;
    std::uint64_t fixed = 0;
    std::uint64_t not_problem = 0;
    std::uint64_t wont_fix = 0;
    std::uint64_t found_late = 0;
    std::map<std::string, AgentFigures> by_agent = {};
    float mean_rounds = 0;
};

ReviewStatistics summarize_reviews(const std::vector<std::pair<std::uint32_t, std::vector<store::PrFinding>>>& rounds);
[[nodiscard]] base::Result<ReviewStatistics> repository_statistics(const store::StoreHandle& store,
                                                                   std::string_view host, std::string_view owner,
                                                                   std::string_view name);

struct PullTriage {
    std::vector<std::string> areas = {};
    std::string head_sha = {};
    std::uint64_t changed_lines = 0;
    bool new_commits = false;
    bool reviewed_at_head = false;
    std::uint8_t size_class = 0;
    github::ChecksState checks_state = github::ChecksState::NoChecks;
};

// The risk areas (auth, security, migration, payments, CI, dependencies)
// whose words stand in any of the paths, ASCII case folded, in table order.
std::vector<std::string> risk_areas(const std::vector<std::string>& paths);

// None for a result of the plain search, which has no details. `reference`
// is the head of the latest finished review, when there is one; without it
// the user's own review's commit on GitHub stands in.
std::optional<PullTriage> pull_triage(const github::FoundPull& hit, const std::optional<std::string>& reference);

}  // namespace review
