#pragma once

// A judged review on its way to the pull request and back: the client of
// the pull request's host, the review with its findings as line comments
// (one by one when GitHub refuses the batch), the findings that sit on no
// changed line said in the text, the summary comment posted or edited, the
// threads of closed findings resolved, and what went where stored.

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
    std::vector<std::size_t> drafts_posted = {};
    // Failures after the review itself went up, which stands: its comments
    // could not be read back (the findings at `unlinked` are on the code
    // without their comments' ids, `not_read_back` comments in all), or its
    // summary comment was not posted.
    std::optional<base::Error> read_back_failed = {};
    std::vector<std::string> unlinked = {};
    std::size_t not_read_back = 0;
    std::optional<base::Error> summary_failed = {};
};

using SummaryWriter = std::function<std::string(const std::vector<store::PrFinding>&)>;

[[nodiscard]] base::Result<PostOutcome> post_review_with_comments(
    const github::GitHubClient& client, const github::RepoRef& repo, std::uint64_t number, std::string_view commit,
    const std::vector<store::PrFinding>& findings, const std::vector<github::PullFile>& files,
    const PostOptions& options, const SummaryWriter& summary, std::optional<std::int64_t> earlier_summary);

// The comments GitHub accepted, in order, with their places among
// `comments` when asked; refused ones are logged.
std::vector<github::ReviewComment> post_comments_singly(const github::GitHubClient& client, const github::RepoRef& repo,
                                                        std::uint64_t number, std::string_view commit,
                                                        const std::vector<NewLineComment>& comments,
                                                        std::vector<std::size_t>* accepted_at = nullptr);

// What the finish dialog hands over.
struct SendOptions {
    std::string text = {};
    std::vector<std::string> labels = {};
    std::vector<NewLineComment> drafts = {};
    github::ReviewEvent event = github::ReviewEvent::Comment;
    bool summary_comment = false;
};

inline constexpr std::string_view finished_key = "review.finished";

std::set<std::string> finished_pulls(const store::StoreHandle& store);
// What went up, then in a sentence of its own each step after the review
// that failed.
std::string posting_message(const PullRef& pull, const PostOutcome& outcome);
// The failure of an unfinished posting, saying which comments stand.
base::Error unfinished_error(const PullRef& pull, const PostOutcome& outcome);
// A failure after comments went up alone keeps the findings' comments
// with their findings and names the drafts that went (their places among
// the options' drafts) in `drafts_posted`, so that a retry sends the rest.
[[nodiscard]] base::Result<std::string> post_review_round(const store::StoreHandle& store, const PullRef& pull,
                                                          const SendOptions& options,
                                                          std::vector<std::size_t>* drafts_posted = nullptr);
[[nodiscard]] base::Result<std::string> send_review(const store::StoreHandle& store, const PullRef& pull,
                                                    const SendOptions& options,
                                                    std::vector<std::size_t>* drafts_posted = nullptr);

// Compact JSON arrays of texts kept in one setting each.
[[nodiscard]] base::Result<void> write_string_list(const store::StoreHandle& store, std::string_view key,
                                                   const std::vector<std::string>& items);
inline constexpr std::string_view watched_key = "review.watched";
bool is_watched(const store::StoreHandle& store, const PullRef& pull);
[[nodiscard]] base::Result<void> set_watched(const store::StoreHandle& store, const PullRef& pull, bool on);

}  // namespace review
