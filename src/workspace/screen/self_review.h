#pragma once

// Preparing an agent's review of the work in a folder that is not pushed
// yet: what it covers, the rules it follows, its prompt and its stored round.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "runtime/hooks.h"
#include "store/handle.h"

namespace workspace {

// What the review covers and how the agent sees it.
struct ReviewScope {
    std::string scope;
    std::string command;
};
ReviewScope review_scope(std::string_view branch, std::string_view upstream);

// The review prompts' own texts; the program installs the review
// component's (`program_review_prompts`), tests their own.
struct ReviewPrompts {
    // The review template's instructions, placed under "## How to review".
    std::function<std::string()> instructions;
    // The rules learned for a repository (host in lower case, owner, name).
    std::function<std::vector<std::string>(const std::string& host, const std::string& owner, const std::string& name)>
        learned_rules;
    // The whole prompt from what the review covers, the instructions, the
    // learned rules and the folder's own rules file (empty when none).
    std::function<std::string(const ReviewScope& scope, const std::string& instructions,
                              const std::vector<std::string>& learned, const std::string& repository_rules)>
        self_review_prompt;
};
QM_HOOK(workspace, ReviewPrompts);
// The review component's prompts over the store's templates and learned rules.
ReviewPrompts program_review_prompts(store::StoreHandle store);

struct SelfReviewInput {
    std::filesystem::path folder;
    store::StoreHandle store;
    std::int64_t project_id = 0;
    std::string agent_id;
    ReviewPrompts prompts;
};

struct LocalReview {
    std::filesystem::path folder;
    std::string agent_id;
    std::string title;
    std::string opening_message;
    std::string prompt;
    std::int64_t review_id = 0;
};

// The folder's ".quillmarch/review.md": its first 20000 characters, or
// nothing when it is missing, unreadable or blank.
std::string repository_review_rules(const std::filesystem::path& folder);
inline constexpr std::size_t review_rules_chars = 20000;

// "Review {} before it is pushed. See it with `{}`, ..."
std::string self_review_opening(const ReviewScope& scope);

// What a self-review's round is made of, before it is recorded.
struct SelfReviewDraft {
    std::filesystem::path folder;
    std::int64_t project_id = 0;
    std::string agent_id;
    std::string branch;
    std::string head;
    std::string scope;
    std::string prompt;
};

// Blocking: runs git in the folder and reads the prompt's parts (the
// store's templates and learned rules among them).
[[nodiscard]] base::Result<SelfReviewDraft> draft_self_review(const SelfReviewInput& input);
// The new review round's row: a store write, for the writer lane.
[[nodiscard]] base::Result<LocalReview> record_self_review(const store::StoreHandle& store,
                                                           const SelfReviewDraft& draft);
// Both, for a caller off the UI thread.
[[nodiscard]] base::Result<LocalReview> prepare_self_review(const SelfReviewInput& input);

}  // namespace workspace
