/*
 * Finds the user's open pull requests, first with a GraphQL query that brings details and, if that
 * fails, with the plain REST search. Both ways use the same search text and end in `FoundPull`,
 * but only the GraphQL way fills `details`. GraphQL nodes are read leniently through `at`, `text`
 * and `count`, so an absent or mistyped member becomes an empty value instead of an error. Only a
 * node that cannot be tied to a repository and a number is dropped.
 */
#include "github/search.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "github/urls.h"

namespace github {
namespace {

// `at` returns references, so its "nothing there" result needs an object that outlives the call.
const base::Json null_json = nullptr;

// The result points into `value` or at `null_json`, so `value` must outlive it.
const base::Json& at(const base::Json& value, std::string_view key) {
    if (!value.is_object()) return null_json;
    auto found = value.find(key);
    return found == value.end() ? null_json : *found;
}
// Walks one key at a time: for "author", "login" it looks up `author`, then `login` in the result.
// If `author` is null, the second step meets a non-object and gives null again, so callers need no
// test in between.
template <class... Keys>
const base::Json& at(const base::Json& value, std::string_view key, Keys... rest) {
    return at(at(value, key), rest...);
}

std::string text(const base::Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }
// A negative number, a fraction or a string counts as 0.
std::uint64_t count(const base::Json& value) { return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0; }

bool same_login(std::string_view a, std::string_view b) { return base::ascii_iequals(a, b); }

}  // namespace

// `Reviewed` leaves out the user's own pull requests and those where a review is requested again,
// so that it does not repeat what the other two searches find.
std::string_view search_text(PullSearch search) {
    switch (search) {
        case PullSearch::ReviewRequested:
            return "is:pr is:open archived:false review-requested:@me";
        case PullSearch::Reviewed:
            return "is:pr is:open archived:false reviewed-by:@me -author:@me -review-requested:@me";
        case PullSearch::Authored:
            return "is:pr is:open archived:false author:@me";
    }
    return "";
}

// Any other word, null or a missing member means that no answer is known yet, not that there is a
// conflict.
Mergeable mergeable_of(const base::Json& value) {
    const std::string word = text(value);
    if (word == "CONFLICTING") return Mergeable::Conflicting;
    if (word == "MERGEABLE") return Mergeable::Mergeable;
    return Mergeable::Undecided;
}

ReviewDecision review_decision_of(const base::Json& value) {
    const std::string word = text(value);
    if (word == "APPROVED") return ReviewDecision::Approved;
    if (word == "CHANGES_REQUESTED") return ReviewDecision::ChangesRequested;
    if (word == "REVIEW_REQUIRED") return ReviewDecision::ReviewRequired;
    return ReviewDecision::NoDecision;
}

// Folds GitHub's five rollup states into three; a commit without a rollup has null here and so
// gives `NoChecks`.
ChecksState checks_state_of(const base::Json& value) {
    const std::string word = text(value);
    if (word == "SUCCESS") return ChecksState::Passing;
    if (word == "FAILURE" || word == "ERROR") return ChecksState::Failing;
    if (word == "PENDING" || word == "EXPECTED") return ChecksState::Pending;
    return ChecksState::NoChecks;
}

// `login` is the user whose review request and review are picked out. For "octo/app" the slash is
// at 4, which gives the owner "octo" and the name "app".
std::optional<FoundPull> found_pull_from_node(const base::Json& node, std::string_view login) {
    const base::Json& repository = at(node, "repository", "nameWithOwner");
    if (!repository.is_string()) return std::nullopt;
    const std::string full = repository.get<std::string>();
    const auto slash = full.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const base::Json& number = at(node, "number");
    if (!number.is_number_unsigned()) return std::nullopt;

    FoundPull pull;
    PullDetails details;
    pull.owner = full.substr(0, slash);
    pull.name = full.substr(slash + 1);
    pull.number = number.get<std::uint64_t>();
    if (const auto& requests = at(node, "reviewRequests", "nodes"); requests.is_array()) {
        for (const auto& request : requests) {
            const base::Json& reviewer = at(request, "requestedReviewer");
            const base::Json& type = at(reviewer, "__typename");
            if (!type.is_string()) continue;
            if (type.get<std::string>() == "User") {
                const base::Json& who = at(reviewer, "login");
                // A request made to a team does not set this flag, even if the user belongs to it;
                // the team's name is only listed.
                if (who.is_string() && same_login(who.get<std::string>(), login))
                    details.review_requested_from_me = true;
            } else if (type.get<std::string>() == "Team") {
                details.requested_teams.push_back(text(at(reviewer, "name")));
            }
        }
    }
    if (const auto& reviews = at(node, "latestReviews", "nodes"); reviews.is_array()) {
        for (const auto& review : reviews) {
            const base::Json& who = at(review, "author", "login");
            if (who.is_string() && same_login(who.get<std::string>(), login)) {
                details.my_review = MyReview{text(at(review, "state")), text(at(review, "commit", "oid"))};
                // The first review by the user decides, and later ones in the list are not looked
                // at.
                break;
            }
        }
    }
    // The test for an empty list must precede `front()`, which is undefined on an empty array.
    if (const auto& commits = at(node, "commits", "nodes"); commits.is_array() && !commits.empty())
        details.checks = checks_state_of(at(commits.front(), "commit", "statusCheckRollup", "state"));
    pull.title = text(at(node, "title"));
    pull.author.login = text(at(node, "author", "login"));
    pull.author.avatar_url = text(at(node, "author", "avatarUrl"));
    pull.author.type = text(at(node, "author", "__typename"));
    pull.url = text(at(node, "url"));
    pull.updated_at = text(at(node, "updatedAt"));
    if (const auto& draft = at(node, "isDraft"); draft.is_boolean()) pull.draft = draft.get<bool>();
    if (const auto& labels = at(node, "labels", "nodes"); labels.is_array())
        for (const auto& label : labels) pull.labels.push_back({text(at(label, "name")), text(at(label, "color"))});
    details.additions = count(at(node, "additions"));
    details.deletions = count(at(node, "deletions"));
    details.head_sha = text(at(node, "headRefOid"));
    details.mergeable = mergeable_of(at(node, "mergeable"));
    details.review_decision = review_decision_of(at(node, "reviewDecision"));
    if (const auto& files = at(node, "files", "nodes"); files.is_array())
        for (const auto& file : files) details.files.push_back(text(at(file, "path")));
    pull.details = std::move(details);
    return pull;
}

// `details` is not set here, as the plain search does not supply them.
FoundPull found_pull_from_plain(Plain item) {
    FoundPull pull;
    pull.title = std::move(item.title);
    pull.author = std::move(item.user);
    pull.url = std::move(item.html_url);
    pull.updated_at = std::move(item.updated_at);
    pull.labels = std::move(item.labels);
    pull.number = item.number;
    pull.draft = item.draft;
    // A view into `item.repository_url`, which is therefore not moved from above. For a URL ending
    // in "/repos/octo/app/" the last slash is dropped, then the pieces are cut from the back:
    // "app", "octo" and "repos".
    std::string_view rest = item.repository_url;
    while (rest.ends_with('/')) rest.remove_suffix(1);
    const auto last = rest.rfind('/');
    if (last != std::string_view::npos) {
        const std::string_view name = rest.substr(last + 1);
        const std::string_view before = rest.substr(0, last);
        const auto second = before.rfind('/');
        if (second != std::string_view::npos) {
            const std::string_view owner = before.substr(second + 1);
            const std::string_view third = before.substr(0, second);
            const auto third_start = third.rfind('/');
            const std::string_view repos =
                third_start == std::string_view::npos ? third : third.substr(third_start + 1);
            // Without "repos" in third place the owner and name are not assigned, but the pull
            // request is still returned.
            if (repos == "repos") {
                pull.owner = std::string(owner);
                pull.name = std::string(name);
            }
        }
    }
    return pull;
}

// The search text contains spaces, colons and "@", so it must be encoded. The order is given by
// parameters here, while the GraphQL search puts it into the text.
std::string plain_search_path(PullSearch search) {
    return fmt::format("search/issues?q={}&sort=updated&order=desc&per_page={}", form_encode(search_text(search)), 50);
}

base::Result<std::vector<FoundPull>> search_pulls(const GitHubClient& client, PullSearch search,
                                                  std::string_view login) {
    base::Json variables = base::Json::object();
    variables["q"] = fmt::format("{} sort:updated-desc", search_text(search));
    variables["n"] = 50;
    auto detailed = client.graphql(pull_search_query, variables);
    if (detailed) {
        std::vector<FoundPull> found;
        const base::Json& nodes = at(*detailed, "search", "nodes");
        // An answer without a list of nodes counts as an empty result and does not lead to the
        // plain search.
        if (!at(*detailed, "search").is_object() || !nodes.is_array()) return found;
        for (const auto& node : nodes)
            if (auto pull = found_pull_from_node(node, login)) found.push_back(std::move(*pull));
        return found;
    }
    QM_LOG_TO("qm_github::search", base::log::Level::Info, "the detailed search failed ({}); asking the plain one",
              detailed.error().with_causes());
    // There is no further fallback: an error from here on is returned to the caller.
    HttpReply reply = QM_TRY(client.get(plain_search_path(search), accept_github));
    reply = QM_TRY(reply_error(std::move(reply)));
    Reply items = QM_TRY(read_reply<Reply>(reply));
    std::vector<FoundPull> found;
    found.reserve(items.items.size());
    for (auto& item : items.items) found.push_back(found_pull_from_plain(std::move(item)));
    return found;
}

}  // namespace github
