/*
 * Declares the calls that carry out pull request operations on GitHub and hand back typed records,
 * wrapped in a base::Result that the caller must not drop. Calls that change something on GitHub
 * take a WritePass as their first argument and reading calls do not, so the signature shows which
 * is which. Ids flow from one call to the next: a ReviewThread carries the thread id that
 * resolve_review_thread needs and a comment id that suits reply_to_review_comment. The functions
 * that build texts and request bodies take no client, so they can be used without sending
 * anything.
 */
#pragma once

// Pull requests: reading them with their files, commits and comparisons;
// their reviews, line comments and conversation, read and written; their
// review threads over GraphQL; opening, merging and updating them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "github/client.h"
#include "github/records.h"
#include "github/repo_ref.h"

namespace github {

[[nodiscard]] base::Result<PullRequest> get_pull(const GitHubClient& client, const RepoRef& repo, std::uint64_t number);
[[nodiscard]] base::Result<std::vector<PullRequest>> list_pulls(const GitHubClient& client, const RepoRef& repo);
[[nodiscard]] base::Result<std::vector<PullFile>> pull_files(const GitHubClient& client, const RepoRef& repo,
                                                             std::uint64_t number);
[[nodiscard]] base::Result<std::vector<Commit>> pull_commits(const GitHubClient& client, const RepoRef& repo,
                                                             std::uint64_t number);
// Takes two refs instead of a pull number, so it needs no pull request. GitHub compares head with
// the merge base of the two, so changes made only on base do not show up.
[[nodiscard]] base::Result<std::vector<PullFile>> compare(const GitHubClient& client, const RepoRef& repo,
                                                          std::string_view base, std::string_view head);

[[nodiscard]] base::Result<std::vector<Review>> list_reviews(const GitHubClient& client, const RepoRef& repo,
                                                             std::uint64_t number);
[[nodiscard]] base::Result<std::vector<ReviewComment>> review_comments(const GitHubClient& client, const RepoRef& repo,
                                                                       std::uint64_t number);
[[nodiscard]] base::Result<std::vector<ReviewComment>> comments_of_review(const GitHubClient& client,
                                                                          const RepoRef& repo, std::uint64_t number,
                                                                          std::uint64_t review);
// On GitHub a pull is also an issue, so its conversation is stored as issue comments under the
// same number. Comments tied to lines of the diff are not among them; those come from
// review_comments.
[[nodiscard]] base::Result<std::vector<IssueComment>> issue_comments(const GitHubClient& client, const RepoRef& repo,
                                                                     std::uint64_t number);

enum class ReviewEvent { Approve, RequestChanges, Comment };
std::string_view review_event_text(ReviewEvent event);

struct NewReviewComment {
    std::string path;
    // File lines count from 1, so 0 means not set yet and must be replaced before sending.
    std::uint64_t line = 0;
    // RIGHT is the new text of the diff and LEFT the old, so a comment on a deleted line needs
    // LEFT.
    std::string side = "RIGHT";
    std::string body;
    std::optional<std::uint64_t> start_line;
    std::optional<std::string> start_side;
};

struct ReviewThread {
    // The GraphQL node id, an opaque string; it is what resolve_thread_mutation takes, and
    // comment_id cannot stand in for it.
    std::string id;
    // Matches the databaseId the query asks of the first comment in the thread, the number that
    // the REST calls use for the same comment.
    std::uint64_t comment_id = 0;
    bool resolved = false;
};

// The documents sent over GraphQL, exactly as sent.
inline constexpr std::string_view review_threads_query =
    "query($owner: String!, $name: String!, $number: Int!) {\n"
    "           repository(owner: $owner, name: $name) {\n"
    "             pullRequest(number: $number) {\n"
    "               reviewThreads(first: 100) {\n"
    "                 nodes { id isResolved comments(first: 1) { nodes { databaseId } } }\n"
    "               }\n"
    "             }\n"
    "           }\n"
    "         }";
// The id travels as a variable, so it is never pasted into the document and needs no escaping.
inline constexpr std::string_view resolve_thread_mutation =
    "mutation($id: ID!) { resolveReviewThread(input: {threadId: $id}) { thread { id } } }";

// The request bodies, keys in the order sent.
base::Json review_body(std::string_view commit_id, ReviewEvent event, std::string_view body,
                       const std::vector<NewReviewComment>& comments);
// Takes the same commit and comment as add_review_comment, for a comment posted alone; comments
// that belong to a review go through review_body instead.
base::Json review_comment_body(std::string_view commit_id, const NewReviewComment& comment);

[[nodiscard]] base::Result<Review> post_review(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                               std::uint64_t number, std::string_view commit_id, ReviewEvent event,
                                               std::string_view body, const std::vector<NewReviewComment>& comments);
[[nodiscard]] base::Result<ReviewComment> add_review_comment(const WritePass& pass, const GitHubClient& client,
                                                             const RepoRef& repo, std::uint64_t number,
                                                             std::string_view commit_id,
                                                             const NewReviewComment& comment);
// GitHub accepts replies only to the comment that starts a thread, so pass that one's id, not the
// id of another reply.
[[nodiscard]] base::Result<ReviewComment> reply_to_review_comment(const WritePass& pass, const GitHubClient& client,
                                                                  const RepoRef& repo, std::uint64_t number,
                                                                  std::uint64_t comment, std::string_view body);
[[nodiscard]] base::Result<IssueComment> add_issue_comment(const WritePass& pass, const GitHubClient& client,
                                                           const RepoRef& repo, std::uint64_t number,
                                                           std::string_view body);
// Issue comment ids are unique across the repository, so no pull number is needed here or in
// get_issue_comment.
[[nodiscard]] base::Result<IssueComment> edit_issue_comment(const WritePass& pass, const GitHubClient& client,
                                                            const RepoRef& repo, std::uint64_t comment,
                                                            std::string_view body);
[[nodiscard]] base::Result<IssueComment> get_issue_comment(const GitHubClient& client, const RepoRef& repo,
                                                           std::uint64_t comment);
// One sending of review_threads_query yields at most 100 threads, since it asks for the first 100
// and for no cursor.
[[nodiscard]] base::Result<std::vector<ReviewThread>> pull_review_threads(const GitHubClient& client,
                                                                          const RepoRef& repo, std::uint64_t number);
[[nodiscard]] base::Result<void> resolve_review_thread(const WritePass& pass, const GitHubClient& client,
                                                       std::string_view thread_id);

// Merge keeps the commits and adds a merge commit, Squash makes them one commit, and Rebase
// replays them, so the last two give the base branch new commit ids.
enum class MergeMethod { Merge, Squash, Rebase };
std::string_view merge_method_text(MergeMethod method);

[[nodiscard]] base::Result<PullRequest> create_pull(const WritePass& pass, const GitHubClient& client,
                                                    const RepoRef& repo, std::string_view head, std::string_view base,
                                                    std::string_view title, std::string_view body, bool draft);
// In GitHub's merge request the head sha is the commit the pull must still point at, so a push
// made after the caller looked makes the merge fail instead of slipping in.
[[nodiscard]] base::Result<base::Json> merge_pull(const WritePass& pass, const GitHubClient& client,
                                                  const RepoRef& repo, std::uint64_t number, std::string_view head_sha,
                                                  MergeMethod method);
[[nodiscard]] base::Result<void> update_branch(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                               std::uint64_t number, std::string_view expected_head_sha);

}  // namespace github
