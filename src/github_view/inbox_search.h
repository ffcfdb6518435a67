#pragma once

// The job behind every refresh of the GitHub view: for each saved account
// the three inbox searches at once, merged into three groups sorted by last
// update, and the GitHub repositories the workspaces' folders point at. It
// runs on a background thread and never touches the view; every failure
// becomes a group's message or a skipped entry.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "github/accounts.h"
#include "github/search.h"
#include "pulls/copies.h"
#include "store/handle.h"

namespace github_view {

using InboxGroup = github::PullSearch;
inline constexpr InboxGroup inbox_groups[] = {InboxGroup::ReviewRequested, InboxGroup::Reviewed, InboxGroup::Authored};

using RepoKey = pulls::RepoKey;
// "host/owner/name".
std::string repo_key_text(const RepoKey& key);
// None unless the text has exactly two "/", a host name and a valid
// repository name.
std::optional<RepoKey> parse_repo_key(std::string_view text);

struct PullKey {
    std::string host;
    std::string owner;
    std::string name;
    std::uint64_t number = 0;
    friend auto operator<=>(const PullKey&, const PullKey&) = default;
};

struct InboxPull {
    // The host of the account whose search found it.
    std::string host;
    github::FoundPull pull;
};
// None when the pull request's repository is unknown.
std::optional<PullKey> pull_key(const InboxPull& entry);

struct InboxGroupResult {
    std::vector<InboxPull> pulls;
    // The last failure any account met in this group.
    std::optional<std::string> error;
};

// What the detailed search says of a pull request against the user's own
// latest review; the plain search gives nothing to judge.
struct PullReviewInfo {
    std::string updated_at;
    bool new_commits = false;
};

struct WorkspaceRepo {
    RepoKey key;
    std::string workspace;
};

struct WorkspaceFolders {
    std::string name;
    std::vector<std::filesystem::path> folders;
};

struct InboxSearchInput {
    std::vector<github::Account> accounts;
    std::vector<WorkspaceFolders> workspaces;
    store::StoreHandle store;
    std::shared_ptr<github::HttpAgent> agent = github::shared_agent();
};

struct InboxSearchResult {
    std::vector<WorkspaceRepo> repos;
    std::map<InboxGroup, InboxGroupResult> groups;
    std::map<PullKey, PullReviewInfo> review_states;
};

// Blocks while each account's three searches run on threads of its own.
InboxSearchResult search_inbox(InboxSearchInput input);

}  // namespace github_view
