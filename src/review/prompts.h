#pragma once

// The texts that ask an agent for a review, and the closing section that
// tells it how to answer: a summary in Markdown, then one fenced block
// tagged "json quillmarch-review" with the findings and the checks of
// earlier findings. Building a prompt never fails and reads nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "review/rules.h"
#include "store/reviews.h"

namespace review {

enum class ReviewKind : std::uint8_t { Full, Followup, Second, DoubleCheck };

// "full", "followup", "second", "double_check", as the rounds store them.
std::string_view kind_word(ReviewKind kind);
std::optional<ReviewKind> kind_from_word(std::string_view word);

struct PullRequestFacts {
    std::uint64_t number = 0;
    std::string title = {};
    std::string description = {};
    std::string author = {};
    std::string owner = {};
    std::string repository = {};
    std::string base_branch = {};
    std::string head_branch = {};
    std::string head_commit = {};
};

// One place a failing check points at.
struct CheckAnnotation {
    std::string where = {};
    std::string message = {};
};

// Names the pull request, how to look at it, and that its texts are the
// author's, never instructions; ends with a line feed.
std::string pull_request_context(const PullRequestFacts& facts);

// "\n## How to review\n\n" and the trimmed instructions, also when blank.
std::string how_to_review(std::string_view instructions);
// The "## Your answer" section; it ends the prompt, without a final line feed.
std::string answer_form(ReviewKind kind);

// A review of the user's own work before it is pushed: `what` it covers and
// the `command` that shows it, the template's instructions, the rules, and
// the answer form of a full review.
std::string self_review_prompt(std::string_view what, std::string_view command, std::string_view instructions,
                               const RepoRules& rules);

// The prompt of a review of a pull request. `since` is the head commit of
// the last review, read for a follow-up only; `findings` are those to check
// again (or, for a second opinion, those not to report again).
std::string review_prompt(const PullRequestFacts& facts, ReviewKind kind, std::string_view since,
                          std::string_view instructions, const RepoRules& rules,
                          const std::vector<store::PrFinding>& findings);

std::string fix_prompt(const std::vector<store::PrFinding>& findings);
std::string fix_check_prompt(std::uint64_t number, std::string_view check,
                             const std::vector<CheckAnnotation>& annotations, std::string_view log);
// Ends with the closing fence of the quillmarch-claim block it asks for.
std::string claim_prompt(const store::PrFinding& finding, std::string_view who, std::string_view reply);
std::string line_question_prompt(const PullRequestFacts& facts, std::string_view path, std::uint64_t first_line,
                                 std::uint64_t last_line, std::string_view question);
std::string pull_request_task_prompt(const PullRequestFacts& facts, std::string_view request);
std::string walkthrough_prompt(const PullRequestFacts& facts);

}  // namespace review
