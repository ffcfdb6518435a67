#pragma once

// What the pull-request screens ask of the code that holds them: agent work
// as one `PullAction`, which travels up unchanged (the pull-request view
// emits it, the panel passes it on with the repository it concerns), and
// the two requests the panel answers itself or passes on as they are.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "github/records.h"

namespace pulls {

namespace pull_action {
// An agent review; `kind` is "full", "followup", "second" or "double_check".
struct Review {
    github::PullRequest pull;
    std::string kind;
};
// An agent checks one finding again and drafts a reply.
struct CheckFinding {
    std::uint64_t finding = 0;
};
struct Walkthrough {
    github::PullRequest pull;
};
// A question about a file, or a range of its lines, for an agent's chat.
struct AskAgent {
    std::string path;
    std::string prompt;
    github::PullRequest pull;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};
// The findings, by key, fixed by an agent on the branch.
struct FixFindings {
    github::PullRequest pull;
    std::vector<std::string> findings;
};
// A task on the branch whose agent works through the reviewers' comments.
struct AddressReviews {
    github::PullRequest pull;
};
// A task on the branch whose agent is given what a failing check said:
// each annotation as its location and its message.
struct FixCheck {
    std::string check;
    std::vector<std::pair<std::string, std::string>> annotations;
    std::string output;
    github::PullRequest pull;
};
struct FixIssue {
    std::string markdown;
    github::Issue issue;
};
}  // namespace pull_action

using PullAction =
    std::variant<pull_action::Review, pull_action::CheckFinding, pull_action::Walkthrough, pull_action::AskAgent,
                 pull_action::FixFindings, pull_action::AddressReviews, pull_action::FixCheck, pull_action::FixIssue>;

// Whether the action's agent works in a chat rather than a task.
inline bool is_chat_action(const PullAction& action) {
    return std::holds_alternative<pull_action::Review>(action) ||
           std::holds_alternative<pull_action::Walkthrough>(action) ||
           std::holds_alternative<pull_action::AskAgent>(action);
}

}  // namespace pulls
