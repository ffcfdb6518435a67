/*
 * Resolves a folder or a host, owner and name to a `RepoLink`, or to a `RepoError` whose `text()`
 * gives the line to show. `folder_repo` takes host, owner and name from the folder's main remote,
 * `account_repo` gets them from its caller, and both end in `link_for`. Failures return as values
 * of the outcome variant, and the first failing test ends the search.
 */
#include "pulls/repo_link.h"

#include <fmt/format.h>

#include "git/branches.h"
#include "git/names.h"
#include "github/client.h"

namespace pulls {

std::string RepoLink::web_url() const { return fmt::format("{}/{}/{}", github::web_base_url(account), owner, name); }

std::string RepoError::text() const {
    switch (kind) {
        case Kind::NotGitRepository:
            return "Not a Git repository.";
        case Kind::NoGitHubRemote:
            return "No GitHub remote.";
        case Kind::NoAccount:
            return fmt::format("No GitHub account for {} (Settings \u2192 GitHub).", detail);
        // Leaves the switch for the return below, where `detail` already is the whole message.
        case Kind::Other:
            break;
    }
    return detail;
}

namespace {

RepoOutcome link_for(const store::StoreHandle& store, std::string_view host, std::string_view owner,
                     std::string_view name, std::string remote, std::shared_ptr<github::HttpAgent> agent) {
    // The account is looked up first so that a host without one is told
    // apart from the failures the shared lookup words as plain messages.
    if (!github::account_for_host(store, host)) return RepoError{RepoError::Kind::NoAccount, std::string(host)};
    // Runs before the client is looked up, so a refused name is answered with the check's own
    // message and never reaches that lookup.
    if (auto checked = github::check_repo_name(owner, name); !checked)
        return RepoError{RepoError::Kind::Other, checked.error().message()};
    auto found = github::client_for_repo(store, host, owner, name, std::move(agent));
    if (!found) return RepoError{RepoError::Kind::Other, github::error_text(found.error())};
    // Owner and name come from the lookup's own strings, not from the views passed in, so the link
    // doesn't depend on the caller's storage.
    return RepoLink{.account = std::move(found->account),
                    .owner = std::move(found->repo.owner),
                    .name = std::move(found->repo.name),
                    .remote = std::move(remote),
                    .client = std::make_shared<const github::GitHubClient>(std::move(found->client))};
}

}  // namespace

RepoOutcome folder_repo(const std::filesystem::path& folder, const store::StoreHandle& store,
                        std::shared_ptr<github::HttpAgent> agent) {
    // The detail stays empty because `text()` reads it only for `NoAccount` and `Other`.
    if (!git::in_repository(folder)) return RepoError{RepoError::Kind::NotGitRepository, {}};
    auto remote = git::main_remote(folder);
    if (!remote) return RepoError{RepoError::Kind::NoGitHubRemote, {}};
    return link_for(store, remote->host, remote->owner, remote->repo, remote->name, std::move(agent));
}

RepoOutcome account_repo(const store::StoreHandle& store, std::string_view host, std::string_view owner,
                         std::string_view name, std::shared_ptr<github::HttpAgent> agent) {
    return link_for(store, host, owner, name, "origin", std::move(agent));
}

}  // namespace pulls
