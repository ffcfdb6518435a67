#pragma once

// The texts that ask an agent for a review, and the closing section that
// tells it how to answer: a summary in Markdown, then one fenced block
// tagged "json quillmarch-review" with the findings and the checks of
// earlier findings. Building a prompt never fails and reads nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "review/rules.h"

namespace review {

enum class ReviewKind : std::uint8_t { Full, Followup, Second, DoubleCheck };

// "\n## How to review\n\n" and the trimmed instructions, also when blank.
std::string how_to_review(std::string_view instructions);
// The "## Your answer" section; it ends the prompt, without a final line feed.
std::string answer_form(ReviewKind kind);

// A review of the user's own work before it is pushed: `what` it covers and
// the `command` that shows it, the template's instructions, the rules, and
// the answer form of a full review.
std::string self_review_prompt(std::string_view what, std::string_view command, std::string_view instructions,
                               const RepoRules& rules);

}  // namespace review
