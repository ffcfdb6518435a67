#pragma once

// The pull requests that concern the user of one account, across every
// repository it can see: the detailed search over GraphQL, or, when that
// fails, GitHub's plain issue search with the basic facts only.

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

enum class PullSearch { ReviewRequested, Reviewed, Authored };
std::string_view search_text(PullSearch search);

enum class Mergeable { Conflicting, Mergeable, Undecided };
enum class ReviewDecision { Approved, ChangesRequested, ReviewRequired, NoDecision };
enum class ChecksState { Passing, Failing, Pending, NoChecks };

struct MyReview {
    std::string state;
    std::string commit;
};

// What only the detailed search gives.
struct PullDetails {
    std::string head_sha;
    std::vector<std::string> requested_teams;
    std::vector<std::string> files;
    std::optional<MyReview> my_review;
    std::uint64_t additions = 0;
    std::uint64_t deletions = 0;
    bool review_requested_from_me = false;
    Mergeable mergeable = Mergeable::Undecided;
    ReviewDecision review_decision = ReviewDecision::NoDecision;
    ChecksState checks = ChecksState::NoChecks;
};

struct FoundPull {
    std::string title;
    User author;
    std::string url;
    std::string updated_at;
    std::vector<Label> labels;
    std::string owner;
    std::string name;
    std::optional<PullDetails> details;
    std::uint64_t number = 0;
    bool draft = false;

    // Its repository, or none when the owner or the name is empty.
    std::optional<RepoRef> repository() const {
        if (owner.empty() || name.empty()) return std::nullopt;
        return RepoRef{owner, name};
    }
};

inline constexpr std::string_view pull_search_query =
    "query($q: String!, $n: Int!) {\n"
    "  search(query: $q, type: ISSUE, first: $n) {\n"
    "    nodes {\n"
    "      ... on PullRequest {\n"
    "        number title url updatedAt isDraft\n"
    "        author { login __typename avatarUrl }\n"
    "        repository { nameWithOwner }\n"
    "        additions deletions headRefOid mergeable reviewDecision\n"
    "        labels(first: 10) { nodes { name color } }\n"
    "        commits(last: 1) { nodes { commit { statusCheckRollup { state } } } }\n"
    "        reviewRequests(first: 20) { nodes { requestedReviewer { __typename ... on User { login } ... on Team "
    "{ name } } } }\n"
    "        latestReviews(first: 30) { nodes { author { login } state commit { oid } } }\n"
    "        files(first: 100) { nodes { path } }\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}";

[[nodiscard]] base::Result<std::vector<FoundPull>> search_pulls(const GitHubClient& client, PullSearch search,
                                                                std::string_view login);

// One node of the detailed reply, or none for a node without a usable
// repository or number.
std::optional<FoundPull> found_pull_from_node(const base::Json& node, std::string_view login);
FoundPull found_pull_from_plain(Plain item);
std::string plain_search_path(PullSearch search);

Mergeable mergeable_of(const base::Json& value);
ReviewDecision review_decision_of(const base::Json& value);
ChecksState checks_state_of(const base::Json& value);

}  // namespace github
