#pragma once

// Findings written outside the posted review: all of a review's findings
// as one Markdown document, the title and body of an issue made from one
// finding, and the reviewers' comments handed to an agent that fixes them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "review/posting.h"
#include "store/handle.h"
#include "store/reviews.h"

namespace review {

// Open before closed, then by severity, stable.
std::vector<store::PrFinding> finding_order(std::vector<store::PrFinding> findings);
std::string findings_markdown(std::string_view title, std::string_view introduction,
                              const std::vector<store::PrFinding>& findings);

struct IssueText {
    std::string title = {};
    std::string body = {};
};
// `repository` is its web address, "{web address}/{owner}/{repo}".
IssueText issue_text(const store::PrFinding& finding, const store::PrReview& review, std::string_view repository);
// The explanation parts as bold-labelled paragraphs.
std::string details_text(std::string_view what, std::string_view why, std::string_view example);

struct ReviewerComment {
    std::string author = {};
    // "{path}:{line}", or "the conversation".
    std::string place = {};
    std::string text = {};
    friend bool operator==(const ReviewerComment&, const ReviewerComment&) = default;
};

// The open threads' line comments and the conversation comments of others
// than the account, oldest first.
[[nodiscard]] base::Result<std::vector<ReviewerComment>> conversation_to_fix(const store::StoreHandle& store,
                                                                             const PullRef& pull);
std::string comments_fix_prompt(std::uint64_t number, const std::vector<ReviewerComment>& comments);

}  // namespace review
