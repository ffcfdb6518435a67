/*
 * Turns an action on a pull request into a `PullChat`: the folder to work in, a title, an opening
 * message and the prompt. `prepare_pull_chat` picks a builder by the action's type, and each
 * builder prepares a review copy whose head commit goes into the prompt. Reviews and walkthroughs
 * also store a round and carry its id. That insert comes after the other steps that can return an
 * error, so a preparation that fails earlier leaves no round behind.
 */
#include "pulls/agent_chats.h"

#include <fmt/format.h>

#include "pulls/clones.h"
#include "pulls/copies.h"
#include "review/learned.h"
#include "review/prompts.h"
#include "review/templates.h"
#include "store/reviews.h"

namespace pulls {

namespace {

// A non-empty `head` wins over the pull request's own head sha, so the prompt names the commit
// that was copied even if the pull request data is older. A missing description becomes an empty
// string.
review::PullRequestFacts facts_of(const github::PullRequest& pull, const RepoLink& link, const std::string& head) {
    return {.number = pull.number,
            .title = pull.title,
            .description = pull.body.value_or(std::string()),
            .author = pull.user.login,
            .owner = link.owner,
            .repository = link.name,
            .base_branch = pull.base.ref,
            .head_branch = pull.head.ref,
            .head_commit = head.empty() ? pull.head.sha : head};
}

// What the repository says about reviewing, as it stands on the base branch.
review::RepoRules rules_of(const store::StoreHandle& store, const RepoLink& link, const std::filesystem::path& clone,
                           const std::string& base) {
    review::RepoRules rules;
    rules.not_problems = review::learned_rules(store, {.host = link.host(), .owner = link.owner, .name = link.name});
    // These files and `review.md` are read from the base branch, so edits a pull request makes to
    // them do not affect its own review.
    for (auto& [path, text] : base_instruction_files(clone, base))
        rules.notes.push_back({.path = std::move(path), .text = std::move(text)});
    rules.review_md = show_base_file(clone, base, ".quillmarch/review.md");
    return rules;
}

// Reading the previous round and inserting a new one both go through this key, which is how rounds
// of one pull request find each other.
store::PullKey key_of(const RepoLink& link, std::uint64_t number) {
    return {.host = link.host(), .owner = link.owner, .repo = link.name, .number = static_cast<std::int64_t>(number)};
}

base::Result<PullChat> review_chat(const PullChatInput& input, const pull_action::Review& asked) {
    // The kind is checked first, so an unknown word fails before a copy is prepared.
    const std::optional<review::ReviewKind> kind = review::kind_from_word(asked.kind);
    if (!kind) return base::fail(fmt::format("\"{}\" is no kind of review.", asked.kind));
    const ReviewCopy copy = QM_TRY(prepare_review_copy(input.link, asked.pull.number));
    const store::PullKey key = key_of(input.link, asked.pull.number);

    // A later round reads the last one: its head for a follow-up, its
    // findings to check again or not to report twice.
    std::string since;
    std::vector<store::PrFinding> findings;
    // A full review leaves `since` and `findings` empty and needs no history; the other kinds fail
    // when no earlier review exists.
    if (*kind != review::ReviewKind::Full) {
        // This lookup has to stay ahead of `insert_review`, or the round being started could be
        // taken for its own predecessor.
        const std::optional<store::PrReview> last = QM_TRY(store::previous_review(input.store, key, std::nullopt));
        if (!last) return base::fail("There is no earlier review of this pull request to build on.");
        since = last->head_sha;
        findings = QM_TRY(store::findings_of_review(input.store, last->id));
    }
    const std::string prompt = review::review_prompt(
        facts_of(asked.pull, input.link, copy.head), *kind, since, review::review_template(input.store).instructions,
        rules_of(input.store, input.link, repo_clone_dir(repo_key(input.link)), asked.pull.base.ref), findings);
    const std::string title = fmt::format("Review #{}: {}", asked.pull.number, asked.pull.title);
    // The store gives back the round's number, which the opening message uses: round 2 of pull
    // request 12 opens with "Review #12 (round 2)."
    const store::PrReview round =
        QM_TRY(store::insert_review(input.store, input.project_id, key, title, copy.head, asked.kind, input.agent_id));
    return PullChat{.folder = copy.path,
                    .agent_id = input.agent_id,
                    .title = title,
                    .opening_message = fmt::format("Review #{} (round {}).", asked.pull.number, round.round),
                    .prompt = prompt,
                    .review_id = round.id};
}

base::Result<PullChat> walkthrough_chat(const PullChatInput& input, const github::PullRequest& pull) {
    const ReviewCopy copy = QM_TRY(prepare_review_copy(input.link, pull.number));
    const std::string title = fmt::format("Walkthrough of #{}", pull.number);
    // Stored through the same call as a review, with the fixed word "walkthrough" as its kind.
    const store::PrReview round =
        QM_TRY(store::insert_review(input.store, input.project_id, key_of(input.link, pull.number), title, copy.head,
                                    "walkthrough", input.agent_id));
    return PullChat{.folder = copy.path,
                    .agent_id = input.agent_id,
                    .title = title,
                    .opening_message = fmt::format("Walk me through #{}.", pull.number),
                    .prompt = review::walkthrough_prompt(facts_of(pull, input.link, copy.head)),
                    .review_id = round.id};
}

base::Result<PullChat> question_chat(const PullChatInput& input, const pull_action::AskAgent& asked) {
    const ReviewCopy copy = QM_TRY(prepare_review_copy(input.link, asked.pull.number));
    const review::PullRequestFacts facts = facts_of(asked.pull, input.link, copy.head);
    // A first line of 0 means the question is about the whole file. Path `a.cpp` with the prompt
    // "Why?" then becomes the task "About `a.cpp`: Why?"; any other value asks about the lines
    // from `first` to `last`.
    const std::string prompt =
        asked.first == 0
            ? review::pull_request_task_prompt(facts, fmt::format("About `{}`: {}", asked.path, asked.prompt))
            : review::line_question_prompt(facts, asked.path, asked.first, asked.last, asked.prompt);
    // A question stores no round, so there is no review id to hand on.
    return PullChat{.folder = copy.path,
                    .agent_id = input.agent_id,
                    .title = fmt::format("#{}: {}", asked.pull.number, asked.path),
                    .opening_message = asked.prompt,
                    .prompt = prompt,
                    .review_id = std::nullopt};
}

}  // namespace

// Must name the same alternatives as `prepare_pull_chat`: an action accepted here but not handled
// there would end in its closing error.
bool is_chat_action(const PullAction& action) {
    return std::holds_alternative<pull_action::Review>(action) ||
           std::holds_alternative<pull_action::Walkthrough>(action) ||
           std::holds_alternative<pull_action::AskAgent>(action);
}

base::Result<PullChat> prepare_pull_chat(const PullChatInput& input) {
    if (const auto* asked = std::get_if<pull_action::Review>(&input.action)) return review_chat(input, *asked);
    if (const auto* asked = std::get_if<pull_action::Walkthrough>(&input.action))
        return walkthrough_chat(input, asked->pull);
    if (const auto* asked = std::get_if<pull_action::AskAgent>(&input.action)) return question_chat(input, *asked);
    // Reached by exactly those actions for which `is_chat_action` is false.
    return base::fail("This work on a pull request runs in a task, which is not available yet.");
}

}  // namespace pulls
