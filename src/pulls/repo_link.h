#pragma once

// The GitHub repository a pull-request screen works on, with the saved
// account that may speak for it: found from a project folder's main remote
// or from a repository named by host, owner and name. Both read git's
// configuration, the saved accounts and the keyring, so they run in the
// background.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "github/accounts.h"
#include "github/client.h"
#include "github/repo_ref.h"
#include "store/handle.h"

namespace pulls {

struct RepoLink {
    github::Account account;
    // As found, after the name check.
    std::string owner;
    std::string name;
    // The git remote through which the folder reaches the repository;
    // "origin" for a link made without a folder.
    std::string remote;
    // Copies of a link share one client.
    std::shared_ptr<const github::GitHubClient> client;

    const std::string& host() const { return account.host; }
    github::RepoRef repo() const { return {owner, name}; }
    // "https://{host}/{owner}/{name}", over http when the account's API is.
    std::string web_url() const;
};

// Why no link could be made, kinds in their stored order.
struct RepoError {
    enum class Kind : std::uint8_t { NotGitRepository = 0, NoGitHubRemote = 1, NoAccount = 2, Other = 3 };
    Kind kind = Kind::Other;
    // The host for `NoAccount`, the message for `Other`.
    std::string detail;

    // "Not a Git repository.", "No GitHub remote.", "No GitHub account for
    // {host} (Settings → GitHub)." or the message.
    std::string text() const;
    friend bool operator==(const RepoError&, const RepoError&) = default;
};

using RepoOutcome = std::variant<RepoLink, RepoError>;

// The tests in this order, so a folder that fails several gets the first:
// not in git, no readable main remote, no account for its host, a refused
// name (the check's message), a failing client (the error with its causes).
RepoOutcome folder_repo(const std::filesystem::path& folder, const store::StoreHandle& store,
                        std::shared_ptr<github::HttpAgent> agent = github::shared_agent());
// The same from the account lookup on, with the remote "origin".
RepoOutcome account_repo(const store::StoreHandle& store, std::string_view host, std::string_view owner,
                         std::string_view name, std::shared_ptr<github::HttpAgent> agent = github::shared_agent());

}  // namespace pulls
