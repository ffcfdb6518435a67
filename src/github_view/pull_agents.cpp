/*
 * Prepares the walkthroughs, line questions and chat folders for one pull request. The blocking
 * functions first bring the review copy to the pull request's head and then build the texts a chat
 * starts with; the walkthrough also stores a review row. The functions in the queue namespace wrap
 * two of them: they copy what the job needs, run it in the background and pass its result through
 * hand_over to the caller's handler.
 */
#include "github_view/pull_agents.h"

#include <fmt/format.h>

#include "agent/setup/installed.h"
#include "base/text.h"
#include "github_view/hand_over.h"
#include "pulls/clones.h"
#include "review/prompts.h"
#include "store/reviews.h"

namespace github_view {

namespace {

review::PullRequestFacts facts_of(const pulls::RepoLink& repo, const github::PullRequest& pull,
                                  const pulls::ReviewCopy& copy) {
    // The head commit comes from the copy, not from the pull request record, so the prompt names
    // the commit the agent finds in the folder. A pull request without a body gives an empty
    // description.
    return {.number = pull.number,
            .title = pull.title,
            .description = pull.body.value_or(""),
            .author = pull.user.login,
            .owner = repo.owner,
            .repository = repo.name,
            .base_branch = pull.base.ref,
            .head_branch = pull.head.ref,
            .head_commit = copy.head};
}

}  // namespace

base::Result<ReviewStart> start_walkthrough(const store::StoreHandle& store, std::int64_t project_id,
                                            const pulls::RepoLink& repo, const github::PullRequest& pull,
                                            std::string_view agent) {
    // The copy comes before the row, so a checkout that fails leaves no stored walkthrough behind.
    const pulls::ReviewCopy copy = QM_TRY(pulls::prepare_review_copy(repo, pull.number));
    const std::string prompt = review::walkthrough_prompt(facts_of(repo, pull, copy));
    const store::PullKey key{repo.host(), repo.owner, repo.name, static_cast<std::int64_t>(pull.number)};
    // The row keeps the copy's commit, the same one the prompt names. Its id travels in the result
    // so that the chat can be tied to it.
    const store::PrReview row =
        QM_TRY(store::insert_review(store, project_id, key, pull.title, copy.head, "walkthrough", std::string(agent)));
    return ReviewStart{.folder = copy.path,
                       .title = fmt::format("Walkthrough #{}: {}", pull.number, pull.title),
                       .note = fmt::format("Walk me through #{} \u201c{}\u201d.", pull.number, pull.title),
                       .prompt = prompt,
                       .review_id = row.id};
}

base::Result<PullQuestion> ask_about_lines(const pulls::RepoLink& repo, const github::PullRequest& pull,
                                           const LinesQuestion& question) {
    const pulls::ReviewCopy copy = QM_TRY(pulls::prepare_review_copy(repo, pull.number));
    // Trimmed for the visible note alone; the prompt below gets the question as it was typed.
    const std::string_view text = base::trim_unicode_space(question.text);
    return PullQuestion{
        .folder = copy.path,
        .title = fmt::format("{}:{} in #{}", question.path, question.first, pull.number),
        .note = fmt::format("About `{}` lines {}-{}: {}", question.path, question.first, question.last, text),
        .prompt = review::line_question_prompt(facts_of(repo, pull, copy), question.path, question.first, question.last,
                                               question.text)};
}

base::Result<std::filesystem::path> prepare_pull_chat(const pulls::RepoLink& repo, std::uint64_t number) {
    pulls::ReviewCopy copy = QM_TRY(pulls::prepare_review_copy(repo, number));
    return std::move(copy.path);
}

namespace queue {

void walkthrough(GithubView& view, const pulls::RepoLink& repo, const github::PullRequest& pull,
                 Finish<ReviewStart> finish, Cx& cx) {
    // The stored row needs a project id, so the workspace is made before the job is spawned. When
    // that fails, the handler runs at once, inside this call.
    auto project = review_workspace(view.store, {repo.host(), repo.owner, repo.name});
    if (!project) {
        finish(view, base::fail(std::move(project.error())), cx);
        return;
    }
    // The job holds copies of everything, the agent's name included, because it outlives this call
    // and must not read the view from another thread.
    auto job = cx.app().background().spawn(
        [store = view.store, id = project->id, repo, pull, agent = std::string(agent::default_agent(view.store).name)] {
            return start_walkthrough(store, id, repo, pull, agent);
        });
    hand_over(view, cx, cx.weak_entity(), std::move(job), std::move(finish));
}

void ask_about_lines(GithubView& view, const pulls::RepoLink& repo, const github::PullRequest& pull,
                     LinesQuestion question, Finish<PullQuestion> finish, Cx& cx) {
    // No workspace is needed, as a question stores no row. The qualified name calls the blocking
    // function above, not this one.
    auto job = cx.app().background().spawn(
        [repo, pull, question = std::move(question)] { return github_view::ask_about_lines(repo, pull, question); });
    hand_over(view, cx, cx.weak_entity(), std::move(job), std::move(finish));
}

}  // namespace queue

}  // namespace github_view
