#pragma once

// A judged review on its way to the pull request and back: the client of
// the pull request's host, the review with its findings as line comments
// (one by one when GitHub refuses the batch), the findings that sit on no
// changed line said in the text, the summary comment posted or edited, the
// threads of closed findings resolved, and what went where stored. A
// comment already standing on GitHub (an earlier send whose answer never
// came) is found there and never sent again.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "github/accounts.h"
#include "github/pulls.h"
#include "github/records.h"
#include "store/handle.h"
#include "store/reviews.h"

namespace review {

struct PullRef {
    std::string host = {};
    std::string owner = {};
    std::string repo = {};
    std::uint64_t number = 0;
    friend bool operator==(const PullRef&, const PullRef&) = default;
};
// "{host}/{owner}/{repo}#{number}", the key of the per-pull settings.
std::string pull_key(const PullRef& pull);
store::PullKey store_key(const PullRef& pull);

struct PullClient {
    github::GitHubClient client;
    github::RepoRef repo;
    // The saved account's login: the user as GitHub knows them.
    std::string login;
    // "{web address}/{owner}/{repo}", the account's web address as
    // `github::web_base_url` gives it.
    std::string address;
};
// Fails with "No GitHub account for {host} (Settings → GitHub)." first.
[[nodiscard]] base::Result<PullClient> client_for_pull(const store::StoreHandle& store, const PullRef& pull);
// The same lookup for a repository without a pull request.
[[nodiscard]] base::Result<github::RepoClient> repo_client(const store::StoreHandle& store, std::string_view host,
                                                           std::string_view owner, std::string_view name);

using NewLineComment = github::NewReviewComment;
// Changed files by path to the new-side lines their patches show.
using DiffLines = std::map<std::string, std::set<std::uint64_t>>;
DiffLines diff_lines(const std::vector<github::PullFile>& files);

struct PostOptions {
    std::string text = {};
    std::vector<std::string> labels = {};
    std::vector<NewLineComment> drafts = {};
    github::ReviewEvent event = github::ReviewEvent::Comment;
    bool summary_comment = false;
    bool finished_or_no_own_summary = false;
    // The account's login: only its comments count as already standing.
    std::string login = {};
};

struct PostOutcome {
    std::optional<std::int64_t> summary_comment_id = {};
    std::vector<std::pair<std::string, std::int64_t>> posted = {};
    std::vector<std::string> resolved = {};
    std::vector<std::string> in_text = {};
    std::size_t unmarked = 0;
    // The review failed after its comments went up one by one: the comments
    // in `posted` and the drafts at these places stand on GitHub, and
    // nothing else was sent.
    std::optional<base::Error> unfinished = {};
    // The drafts standing on GitHub now, by place among the options' drafts.
    std::vector<std::size_t> drafts_posted = {};
    // Drafts GitHub refused even alone, with its first reason, and their
    // places as the user reads them ("src/a.cpp:12").
    std::vector<std::size_t> drafts_refused = {};
    std::vector<std::string> refused_places = {};
    std::optional<base::Error> refusal = {};
    // No answer came to a post, which may still go up: what stands is in
    // `posted` and `drafts_posted`, nothing else was sent after it.
    std::optional<base::Error> uncertain = {};
    // The review itself (with its text and verdict) stands on GitHub.
    bool review_posted = false;
    // Failures after the review itself went up, which stands: its comments
    // could not be read back (the findings at `unlinked` are on the code
    // without their comments' ids, `not_read_back` comments in all), or its
    // summary comment was not posted.
    std::optional<base::Error> read_back_failed = {};
    std::vector<std::string> unlinked = {};
    std::size_t not_read_back = 0;
    std::optional<base::Error> summary_failed = {};

    // Everything asked for went up.
    bool complete() const { return !unfinished && !uncertain && drafts_refused.empty(); }
};

using SummaryWriter = std::function<std::string(const std::vector<store::PrFinding>&)>;

[[nodiscard]] base::Result<PostOutcome> post_review_with_comments(
    const github::GitHubClient& client, const github::RepoRef& repo, std::uint64_t number, std::string_view commit,
    const std::vector<store::PrFinding>& findings, const std::vector<github::PullFile>& files,
    const PostOptions& options, const SummaryWriter& summary, std::optional<std::int64_t> earlier_summary);

struct SinglePosting {
    // The comments GitHub accepted, in order, with their places among the
    // comments sent.
    std::vector<github::ReviewComment> accepted = {};
    std::vector<std::size_t> accepted_at = {};
    // Each refused one's place with GitHub's reason.
    std::vector<std::pair<std::size_t, base::Error>> refused = {};
    // A post that got no answer stops the rest, which are not sent.
    std::optional<base::Error> unanswered = {};
    // So does GitHub's rate limit: the rest would only meet it again.
    std::optional<base::Error> limited = {};
};
SinglePosting post_comments_singly(const github::GitHubClient& client, const github::RepoRef& repo,
                                   std::uint64_t number, std::string_view commit,
                                   const std::vector<NewLineComment>& comments, std::string_view login);

// The account's comments among `comments` that already stand on the pull
// request (the same place and words), each matched once: by place among
// `comments`.
[[nodiscard]] base::Result<std::vector<std::optional<github::ReviewComment>>> standing_comments(
    const github::GitHubClient& client, const github::RepoRef& repo, std::uint64_t number,
    const std::vector<NewLineComment>& comments, std::string_view login);

// A post whose outcome is not known, `what` being "comment" or "reply":
// `github::unknown_outcome` on "#{number}".
base::Error unknown_outcome(std::string_view what, std::uint64_t number, const base::Error& why);

enum class PostingErrorKind {
    // The pull request's head is no longer the commit the user read.
    HeadMoved = 1,
    // The commit the user read is no longer on GitHub: the branch was
    // rewritten and nothing can be sent for it.
    ReadCommitGone,
};
constexpr std::string_view error_domain(PostingErrorKind) { return "review"; }

// What the finish dialog hands over.
struct SendOptions {
    std::string text = {};
    std::vector<std::string> labels = {};
    std::vector<NewLineComment> drafts = {};
    github::ReviewEvent event = github::ReviewEvent::Comment;
    bool summary_comment = false;
    // The head commit of the Files the user read, where the user's own
    // review goes; empty: the head as it is when sending.
    std::string read_commit = {};
    // Send for `read_commit` although the pull request moved on since: the
    // user was told and chose it.
    bool moved_on_ok = false;
};

inline constexpr std::string_view finished_key = "review.finished";
// "review.standing.{pull key}": {"commit": the read commit} of the review
// whose verdict and text stand on GitHub while some of its comments did not
// go up (empty: sent for the head as it was), kept until a send completes,
// so that no dialog sends that verdict twice.
std::string standing_key(const PullRef& pull);
// The read commit of the review that stands unfinished, if any.
std::optional<std::string> standing_review(const store::StoreHandle& store, const PullRef& pull);

std::set<std::string> finished_pulls(const store::StoreHandle& store);
// What went up, then in a sentence of its own each step after the review
// that failed.
std::string posting_message(const PullRef& pull, const PostOutcome& outcome);
// The failure of a posting that is not complete: what stands, which
// drafts did not go up and why, or that the outcome is not known.
base::Error unfinished_error(const PullRef& pull, const PostOutcome& outcome);
// The drafts standing on GitHub afterwards (their places among the
// options' drafts) are named in `drafts_posted`, also after a failure, so
// that a retry sends only the rest; a failure after comments went up keeps
// the findings' comments with their findings.
[[nodiscard]] base::Result<std::string> post_review_round(const store::StoreHandle& store, const PullRef& pull,
                                                          const SendOptions& options,
                                                          std::vector<std::size_t>* drafts_posted = nullptr);
// A verdict must not approve code the user never saw, nor comments land on
// lines they were not written for: when the head moved on from
// `read_commit`, nothing is sent and the failure is PostingErrorKind::
// HeadMoved, unless `moved_on_ok`.
// `review_posted` tells, also after a failure, whether the review itself
// (its verdict and text) stands on GitHub, so that a retry sends only what
// did not go up rather than a second verdict; it is kept in the store
// (`standing_review`), and a send for a commit whose review stands sends
// its comments alone whatever verdict and text it carries.
[[nodiscard]] base::Result<std::string> send_review(const store::StoreHandle& store, const PullRef& pull,
                                                    const SendOptions& options,
                                                    std::vector<std::size_t>* drafts_posted = nullptr,
                                                    bool* review_posted = nullptr);

// Compact JSON arrays of texts kept in one setting each.
[[nodiscard]] base::Result<void> write_string_list(const store::StoreHandle& store, std::string_view key,
                                                   const std::vector<std::string>& items);
inline constexpr std::string_view watched_key = "review.watched";
bool is_watched(const store::StoreHandle& store, const PullRef& pull);
[[nodiscard]] base::Result<void> set_watched(const store::StoreHandle& store, const PullRef& pull, bool on);

}  // namespace review
