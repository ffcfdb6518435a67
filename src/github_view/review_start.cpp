/*
 * Prepares an agent review from a pull request and a wanted kind, and returns the folder, title,
 * note and prompt to start the agent with. start_review first gets the review copy, since its head
 * commit feeds the rule files, the choice of kind and the stored row. It then gathers the rules
 * and the previous review's open findings, settles the kind and builds the prompt. The row goes in
 * near the end because the note needs its round number. The calls to GitHub and the store block,
 * and state passes between the steps in local values.
 */
#include "github_view/review_start.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "github/issues.h"
#include "github/pulls.h"
#include "pulls/clones.h"
#include "pulls/copies.h"
#include "review/base_branch.h"
#include "review/conversation.h"
#include "review/learned.h"
#include "review/prompts.h"
#include "store/reviews.h"

namespace github_view {

namespace {

// The limit handed to first_chars for each issue body, so that a long issue cannot swell the
// prompt without bound.
constexpr std::size_t issue_body_limit = 6000;

std::vector<review::ClosingIssue> linked_issues(const pulls::RepoLink& repo, std::string_view description) {
    std::vector<review::ClosingIssue> issues;
    std::vector<std::uint64_t> numbers = github::closing_issue_numbers(description);
    // The cut comes before the reading, so a number that fails to load is not replaced by a later
    // one. With issues 4, 7 and 9 named and 4 unreadable, only 7 is passed on.
    if (numbers.size() > linked_issue_limit) numbers.resize(linked_issue_limit);
    for (std::uint64_t number : numbers) {
        auto issue = github::get_issue(*repo.client, repo.repo(), number);
        // GitHub numbers issues and pull requests in one sequence, so a number may turn out to be
        // a pull request; such a one is left out, as is an issue that cannot be read.
        if (!issue || issue->pull_request) continue;
        issues.push_back(
            {issue->title, issue->number, std::string(base::first_chars(issue->body.value_or(""), issue_body_limit))});
    }
    return issues;
}

// Tells the user what the agent was given. For round 2 it may read: Review of #12 “Trim” (round 2,
// fix → main, at 1a2b3c4d). With issue #7, 1 learned rule. The sentences on material and on
// removed settings appear only when there is something to list.
std::string note_of(std::string_view label, const github::PullRequest& pull, std::uint32_t round,
                    const pulls::ReviewCopy& copy, const review::RepoRules& rules, std::size_t learned) {
    std::string note = fmt::format("{} of #{} \u201c{}\u201d (round {}, {} \u2192 {}, at {}).", label, pull.number,
                                   pull.title, round, pull.head.ref, pull.base.ref, copy.head.substr(0, 8));
    std::vector<std::string> items;
    if (rules.review_md) items.emplace_back("the repository's rules (.quillmarch/review.md)");
    for (const review::RuleFile& file : rules.rule_files) items.push_back(file.path);
    for (const review::ClosingIssue& issue : rules.issues) items.push_back(fmt::format("issue #{}", issue.number));
    if (learned == 1) items.emplace_back("1 learned rule");
    if (learned > 1) items.push_back(fmt::format("{} learned rules", learned));
    if (!rules.notes.empty()) {
        std::vector<std::string_view> names;
        for (const review::RuleFile& file : rules.notes) names.push_back(file.path);
        items.push_back(fmt::format("{}", fmt::join(names, ", ")));
    }
    if (!items.empty()) note += fmt::format(" With {}.", fmt::join(items, ", "));
    if (!copy.taken_out.empty())
        note += fmt::format(" Took out the pull request's agent settings so they cannot act on the agent: {}.",
                            fmt::join(copy.taken_out, ", "));
    return note;
}

}  // namespace

base::Result<ReviewStart> start_review(const store::StoreHandle& store, const ReviewRequest& request) {
    const pulls::RepoLink& repo = request.repo;
    github::PullRequest pull = request.pull;
    // A failed read is not an error here: the caller's copy of the pull request stands in, with
    // whatever title, body and base it had then.
    if (auto read = github::get_pull(*repo.client, repo.repo(), request.pull.number)) pull = std::move(*read);

    auto copy = pulls::prepare_review_copy(repo, pull.number);
    if (!copy) return base::fail(std::move(copy.error()));

    const store::PullKey key{repo.host(), repo.owner, repo.name, static_cast<std::int64_t>(pull.number)};
    const std::filesystem::path clone = pulls::repo_clone_dir({repo.host(), repo.owner, repo.name});
    const std::string description = pull.body.value_or("");

    review::RepoRules rules;
    // The repository's own rules and agent notes are looked up by the base branch; the rule files
    // take the copy's head as well.
    rules.review_md = review::repo_review_md(clone, pull.base.ref);
    rules.not_problems = review::learned_rules(store, {repo.host(), repo.owner, repo.name});
    rules.notes = review::agent_notes(clone, pull.base.ref);
    rules.rule_files = review::repo_rule_files(clone, pull.base.ref, copy->head);
    rules.issues = linked_issues(repo, description);

    // Comes before the findings are read, so that whatever it stores about them is seen below. A
    // failure is logged and the review goes on with what the store holds.
    if (auto synced = review::sync_conversation(store, {repo.host(), repo.owner, repo.name, pull.number}); !synced)
        QM_DEBUG("reading GitHub back before a review: {}", synced.error().with_causes());

    // Read before insert_review adds this round, so the previous review cannot be the one being
    // started. Having none is no error and leaves `open` empty.
    auto previous = store::previous_review(store, key, std::nullopt);
    if (!previous) return base::fail(std::move(previous.error()));
    std::vector<store::PrFinding> open;
    if (*previous) {
        auto findings = store::findings_of_review(store, (*previous)->id);
        if (!findings) return base::fail(std::move(findings.error()));
        for (store::PrFinding& finding : *findings)
            if (finding.status == "open") open.push_back(std::move(finding));
    }

    review::ReviewKind kind = review::ReviewKind::Full;
    std::string since;
    std::string label = request.review_template.id == "review" ? "Review" : request.review_template.name;
    if (request.kind == "followup") {
        // A follow-up needs an earlier review at another commit. If there is none, or its head
        // equals the copy's head, the kind stays Full and the label stays that of the template.
        if (*previous && (*previous)->head_sha != copy->head) {
            kind = review::ReviewKind::Followup;
            since = (*previous)->head_sha;
            label = "Check of the fixes";
        }
    } else if (request.kind == "double_check") {
        // Stops before a row is inserted; a double-check has no subject without open findings.
        if (open.empty()) return base::fail("There are no open findings to double-check.");
        kind = review::ReviewKind::DoubleCheck;
        label = "Double-check";
    } else if (request.kind == "second") {
        kind = review::ReviewKind::Second;
        label = "Second opinion";
    }

    const review::PullRequestFacts facts{pull.number, pull.title,    description,   pull.user.login, repo.owner,
                                         repo.name,   pull.base.ref, pull.head.ref, copy->head};
    // Every kind is told the open findings: a full review lists them as
    // earlier ones, so that it neither drops nor repeats them unawares.
    const std::string prompt =
        review::review_prompt(facts, kind, since, request.review_template.instructions, rules, open);

    // Stores the kind as settled above, not as requested: a "followup" that fell back is recorded
    // as a full review.
    auto row = store::insert_review(store, request.project_id, key, pull.title, copy->head,
                                    std::string(review::kind_word(kind)), request.agent);
    if (!row) return base::fail(std::move(row.error()));

    ReviewStart start;
    start.folder = copy->path;
    start.title = fmt::format("{} #{}: {}", label, pull.number, pull.title);
    start.note = note_of(label, pull, row->round, *copy, rules, rules.not_problems.size());
    start.prompt = prompt;
    start.review_id = row->id;
    return start;
}

std::string read_only_checkout_prompt(const std::filesystem::path& folder, std::string_view prompt) {
    return fmt::format(
        "(Note from Quillmarch: this is its own checkout of a pull request, at {}. It is read-only: read, search and "
        "run read-only commands such as git diff, log and show, but never edit files, commit, push or install "
        "anything.)\n\n{}",
        folder.string(), prompt);
}

}  // namespace github_view
