#include "workspace/screen/self_review.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "git/branches.h"
#include "git/files.h"
#include "git/runner.h"
#include "review/learned.h"
#include "review/prompts.h"
#include "review/templates.h"
#include "store/reviews.h"

namespace workspace {

namespace {

std::string trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(start, end - start + 1));
}

}  // namespace

ReviewScope review_scope(std::string_view branch, std::string_view upstream) {
    if (upstream.empty())
        return {.scope = "the work not committed yet", .command = "git diff HEAD (and `git status` for new files)"};
    return {.scope = fmt::format("the changes on `{}` not pushed to `{}` yet (commits and work not committed)", branch,
                                 upstream),
            .command = "git diff @{upstream}"};
}

std::string repository_review_rules(const std::filesystem::path& folder) {
    auto text = git::read_file_if_exists(folder / ".quillmarch" / "review.md");
    if (!text || !*text || base::is_blank(**text)) return {};
    return std::string(base::first_chars(**text, review_rules_chars));
}

std::string self_review_opening(const ReviewScope& scope) {
    return fmt::format(
        "Review {} before it is pushed. See it with `{}`, and read whatever else you need: callers, tests, "
        "configuration. Do not edit any files.",
        scope.scope, scope.command);
}

ReviewPrompts program_review_prompts(store::StoreHandle store) {
    return ReviewPrompts{
        .instructions = [store] { return review::review_template(store).instructions; },
        .learned_rules =
            [store](const std::string& host, const std::string& owner, const std::string& name) {
                return review::learned_rules(store, review::Repository{.host = host, .owner = owner, .name = name});
            },
        .self_review_prompt =
            [](const ReviewScope& scope, const std::string& instructions, const std::vector<std::string>& learned,
               const std::string& repository_rules) {
                review::RepoRules rules{.not_problems = learned};
                if (!repository_rules.empty()) rules.review_md = repository_rules;
                return review::self_review_prompt(scope.scope, scope.command, instructions, rules);
            },
    };
}

base::Result<SelfReviewDraft> draft_self_review(const SelfReviewInput& input) {
    const auto& folder = input.folder;
    std::string branch;
    if (auto name = git::head_name(folder)) branch = std::move(*name);
    auto head_out = git::git_output(folder, {"rev-parse", "HEAD"});
    if (!head_out) return std::unexpected(std::move(head_out).error());
    const std::string head = trimmed(*head_out);
    std::string upstream;
    if (auto name = git::upstream_name(folder)) upstream = std::move(*name);
    const ReviewScope scope = review_scope(branch, upstream);

    std::vector<std::string> learned;
    if (auto remote = git::main_remote(folder); remote && input.prompts.learned_rules)
        learned = input.prompts.learned_rules(base::ascii_lower(remote->host), remote->owner, remote->repo);
    const std::string own = repository_review_rules(folder);

    const std::string instructions = input.prompts.instructions ? input.prompts.instructions() : std::string{};
    std::string prompt = input.prompts.self_review_prompt
                             ? input.prompts.self_review_prompt(scope, instructions, learned, own)
                             : self_review_opening(scope);
    return SelfReviewDraft{.folder = folder,
                           .project_id = input.project_id,
                           .agent_id = input.agent_id,
                           .branch = branch,
                           .head = head,
                           .scope = scope.scope,
                           .prompt = std::move(prompt)};
}

base::Result<LocalReview> record_self_review(const store::StoreHandle& store, const SelfReviewDraft& draft) {
    const std::string title = fmt::format("Your changes on {}", draft.branch);
    auto row = store::insert_review(store, draft.project_id,
                                    store::PullKey{.host = "local",
                                                   .owner = std::to_string(draft.project_id),
                                                   .repo = draft.branch.empty() ? std::string("HEAD") : draft.branch,
                                                   .number = 0},
                                    title, draft.head, "self", draft.agent_id);
    if (!row) return std::unexpected(std::move(row).error());
    return LocalReview{.folder = draft.folder,
                       .agent_id = draft.agent_id,
                       .title = title,
                       .opening_message = fmt::format("Review {} (round {}).", draft.scope, row->round),
                       .prompt = draft.prompt,
                       .review_id = row->id};
}

base::Result<LocalReview> prepare_self_review(const SelfReviewInput& input) {
    const SelfReviewDraft draft = QM_TRY(draft_self_review(input));
    return record_self_review(input.store, draft);
}

}  // namespace workspace
