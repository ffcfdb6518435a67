#pragma once

// The slow part of starting an agent review of a pull request, run on a
// background thread: the pull request read back, the review copy at its
// head, what the reviewing agent is told besides the change (the
// repository's rules, instruction and agent files, learned rules, the issues
// it closes, the open findings of the previous review), the final kind, the
// prompt, and last the review's row, so that every failure leaves no row.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "github/records.h"
#include "pulls/repo_link.h"
#include "review/templates.h"
#include "store/handle.h"

namespace github_view {

struct ReviewStart {
    std::filesystem::path folder;
    std::string title;
    std::string note;
    std::string prompt;
    std::int64_t review_id = 0;
};

struct ReviewRequest {
    std::int64_t project_id = 0;
    pulls::RepoLink repo;
    // As the caller last read it; used when GitHub cannot be read.
    github::PullRequest pull;
    review::Template review_template;
    // "full", "followup", "second" or "double_check"; others review in full.
    std::string kind;
    // The agent's display name, as the rounds record it.
    std::string agent;
};

// The issue numbers a description says it closes, as the preparation reads
// them: the first two are read.
inline constexpr std::size_t linked_issue_limit = 2;

[[nodiscard]] base::Result<ReviewStart> start_review(const store::StoreHandle& store, const ReviewRequest& request);

// What an agent's own program is typed in a pull request's checkout: the
// note that the checkout is its own and only to be read, an empty line,
// then the prompt. The program works in the checkout with the user's own
// rights, so it is told what the checkout is for.
std::string read_only_checkout_prompt(const std::filesystem::path& folder, std::string_view prompt);

}  // namespace github_view
